// What the errors of one request must not show, and the step that finishes
// every such error. A proxy's error page or a venue's refusal may quote the
// request back (its URL with the signed query, its headers, its body): the
// credentials, and the signature and token values the request carried, are
// taken out of the error's text and code first, in every form a reply may
// write them in, and only then is what remains cut to an excerpt. Never the
// other way round: a cut through a secret would keep its start.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "core/secret.hpp"
#include "core/traits.hpp"
#include "core/exchanges/kit/rest.hpp"

namespace olvane::kit {

// What stands in an error text where a withheld text stood.
inline constexpr std::string_view kWithheldMark = "[withheld]";

class Withheld {
public:
    // A request value shorter than this is ordinary text ("2", "5000"), which
    // the texts of an error may well contain for other reasons. Credentials
    // are withheld whatever their length.
    static constexpr std::size_t kShortestValue = 8;

    Withheld() = default;
    explicit Withheld(const std::optional<Credentials>& credentials);

    // Every text of `credentials` (each line of a private key as well).
    void add_credentials(const Credentials& credentials);
    // A signature, token or other value a request or session carried; one
    // shorter than kShortestValue is left out. A value of several words
    // ("Bearer <token>") is withheld whole and word by word.
    void add_value(std::string_view value);
    // What a signing step added to a request: the value of every header
    // (the content type aside) and of every query parameter that
    // `query_before` did not hold, as sent and percent-decoded.
    void add_signed(std::string_view query_before, const RequestParts& signed_parts);

    // Everything `other` withholds (of its texts, those of `shortest`
    // characters or more).
    void add_all(const Withheld& other, std::size_t shortest = 0);

    // Whether any form of a withheld text occurs in `text`.
    bool found_in(std::string_view text) const;
    // `text` with each occurrence of a withheld text, in any of its forms
    // (as it is, percent-encoded in upper- or lower-case hex, escaped for
    // JSON however a writer escapes it: any character, plain ASCII included,
    // as a \u escape, mixed with the short forms; escaped for HTML, as
    // `quoted` writes it), replaced by kWithheldMark, a JSON escape covered
    // whole; overlapping occurrences become one mark.
    std::string scrub(std::string_view text) const;
    // The error with its text and code scrubbed, then cut to excerpts.
    ExchangeError finish(ExchangeError error) const;
    template <class T>
    Result<T> finish(Result<T> outcome) const {
        if (outcome) return outcome;
        return finish(std::move(outcome).error());
    }
    // The failed reading of a reply, finished. The reply as the venue sent
    // it (`reply`) decided the error (`as_sent`), and its kind stays: a
    // withheld text that happens to stand in the venue's words must not turn
    // a "not found" (which sends the caller on to another book) into another
    // error. Where the reply holds a withheld text, the words shown are those
    // of `reread`, given the reply with the withheld texts taken out (what the
    // first reading cut from the reply, a snippet or a quoted value, was cut
    // before they were out), and its code too where both readings agree on
    // the kind.
    template <class Reread>
    ExchangeError finish_reading(ExchangeError as_sent, std::string_view reply, Reread&& reread) const {
        if (found_in(reply)) {
            const auto again = reread(scrub(reply));
            if (!again) {
                const ExchangeError& shown = again.error();
                as_sent = as_sent.with_texts(shown.text(),
                                             shown.kind() == as_sent.kind() ? shown.code() : as_sent.code());
            }
        }
        return finish(std::move(as_sent));
    }

private:
    void add_text(std::string_view text);
    // The forms of every text, made when first needed: most requests end
    // without an error, and pay only for copying the texts.
    const std::vector<SecretString>& forms() const;

    std::vector<SecretString> texts_;          // wiped when released
    mutable std::vector<SecretString> forms_;  // empty until asked for
    mutable bool formed_ = false;
};

// What the last signed requests of one client withheld. A reply may quote
// an earlier request back (a proxy's page of recent traffic, a venue echoing
// what it saw), so an error withholds their signatures and tokens as well as
// its own request's. A signature goes stale with its timestamp within
// seconds (the venues' receive windows), so the last few dozen requests
// cover every one that could still be replayed. Safe to share between
// threads.
class RecentlySigned {
public:
    static constexpr std::size_t kKept = 64;

    // Known to withhold_known_secrets while it lives.
    RecentlySigned();
    ~RecentlySigned();
    RecentlySigned(const RecentlySigned&) = delete;
    RecentlySigned& operator=(const RecentlySigned&) = delete;

    // The client's credentials, withheld before any request is sent.
    void set_credentials(const Credentials& credentials);
    void remember(const Withheld& request);
    // Adds the credentials and what the kept requests withheld to `error`
    // (the texts of `shortest` characters or more).
    void add_to(Withheld& error, std::size_t shortest) const;

private:
    mutable std::mutex mutex_;
    Withheld credentials_;
    std::deque<Withheld> kept_;
};

// `error` withheld from (Withheld::finish) with what every live client of the
// process withholds. An error made after a request ended (a record of a
// reply that does not read, which may quote the request back) passes here on
// its way to the caller, so that it never shows a credential either. Texts
// shorter than Withheld::kShortestValue are left to each request's own step:
// one client's short test key ("key") must not blot another's "invalid key".
ExchangeError withhold_known_secrets(ExchangeError error);

}  // namespace olvane::kit
