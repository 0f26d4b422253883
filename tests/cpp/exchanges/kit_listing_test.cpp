// Listings followed to their last page, and the routing of an order id to
// the plain or the stop book.
#include "core/exchanges/kit/pages.hpp"
#include "core/exchanges/kit/stop_orders.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace olvane::kit {
namespace {

TEST(FollowPages, ReadsEveryPageUntilTheVenueSaysNoMore) {
    std::vector<int> seen;
    const Status s = follow_pages("open orders", 10, [&](int index) -> Result<More> {
        seen.push_back(index);
        // Indices 0, 1 and 2 answer Yes and index 3 answers No, so the page that ends the listing
        // is itself read: four calls, well inside the limit of 10.
        return index < 3 ? More::Yes : More::No;
    });
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
}

TEST(FollowPages, APageFailureIsReturnedAndEndsTheListing) {
    int calls = 0;
    const Status s = follow_pages("open orders", 10, [&](int index) -> Result<More> {
        ++calls;
        if (index == 1) return ExchangeError::timeout();
        return More::Yes;
    });
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().kind(), ExchangeError::Kind::Timeout);
    // Index 0 succeeds and index 1 times out. Two calls show that the failed page is not asked
    // again and that index 2 is not tried, though the limit would allow both.
    EXPECT_EQ(calls, 2);
}

TEST(FollowPages, AListingThatNeverEndsFailsInsteadOfBeingCut) {
    int calls = 0;
    // The limit counts pages: with 5, indices 0 to 4 are asked, and the fifth Yes becomes an error
    // instead of a sixth call. A caller therefore cannot take a partial listing for a complete
    // one.
    const Status s = follow_pages("open orders", 5, [&](int) -> Result<More> {
        ++calls;
        return More::Yes;
    });
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().kind(), ExchangeError::Kind::Deserialization);
    EXPECT_EQ(s.error().text(), "open orders goes on past 5 pages");
    EXPECT_EQ(calls, 5);
}

struct Calls {
    std::vector<std::string> books;
};

// Logs the request before handing back the prepared reply, so a request that fails is counted like
// one that succeeds.
Result<std::string> answer(Calls& calls, const char* book, Result<std::string> reply) {
    calls.books.push_back(book);
    return reply;
}

TEST(StopOrderBook, RoutesAnIdToTheBookThatHoldsIt) {
    const auto found = [](const char* book) { return Result<std::string>(std::string(book)); };
    const auto missing = [] { return Result<std::string>(ExchangeError::not_found("order not found")); };
    const auto refused = [] { return Result<std::string>(ExchangeError::venue("500", "busy")); };
    struct Case {
        const char* name;
        bool remembered;
        // Both replies are filled in even where one book must not be asked, so a needless request
        // shows up in the books list.
        Result<std::string> plain, stop;
        std::vector<std::string> books;  // asked, in order
        std::optional<std::string> value;
        // Each case sets either value or error; the check below dereferences error without testing
        // it whenever value is empty.
        std::optional<ExchangeError::Kind> error;
    };
    const Case cases[] = {
        {"plain order: one request", false, found("plain"), found("stop"), {"plain"}, "plain", {}},
        {"known stop: straight to the stop book", true, found("plain"), found("stop"), {"stop"}, "stop", {}},
        {"unknown stop: plain says not found", false, missing(), found("stop"), {"plain", "stop"}, "stop", {}},
        {"neither book: the plain book's answer", false, missing(), missing(), {"plain", "stop"}, {},
         ExchangeError::Kind::NotFound},
        {"plain failure other than not found: no second request", false, refused(), found("stop"), {"plain"}, {},
         ExchangeError::Kind::Venue},
        {"stop book fails otherwise: its error", false, missing(), refused(), {"plain", "stop"}, {},
         ExchangeError::Kind::Venue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh set for each case, so an id remembered in one cannot change the routing of the
        // next.
        StopOrderIds ids;
        if (c.remembered) ids.remember("42");
        Calls calls;
        const Result<std::string> r =
            in_order_book(ids, "42", [&] { return answer(calls, "plain", c.plain); },
                          [&] { return answer(calls, "stop", c.stop); });
        EXPECT_EQ(calls.books, c.books);
        if (c.value) {
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(r.value(), *c.value);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().kind(), *c.error);
        }
    }
}

TEST(StopOrderBook, RemembersABoundedNumberOfIdsOldestForgottenFirst) {
    StopOrderIds ids;
    // Ten more ids than fit, so 0 to 9 are dropped and 10 is the oldest one left.
    for (std::size_t i = 0; i < StopOrderIds::kCapacity + 10; ++i) ids.remember(std::to_string(i));
    EXPECT_EQ(ids.size(), StopOrderIds::kCapacity);
    EXPECT_FALSE(ids.contains("0"));
    EXPECT_FALSE(ids.contains("9"));
    EXPECT_TRUE(ids.contains("10"));
    EXPECT_TRUE(ids.contains(std::to_string(StopOrderIds::kCapacity + 9)));

    // Forgetting 10 frees one place and remembering it again fills that place at the newest end.
    // The set is full once more, so "new" pushes out 11. Had 10 kept its old position, it would
    // have gone instead.
    ids.forget("10");
    EXPECT_FALSE(ids.contains("10"));
    ids.remember("10");  // remembered again, now the newest
    ids.remember("new");
    EXPECT_TRUE(ids.contains("10"));
    EXPECT_FALSE(ids.contains("11"));  // the oldest left when "new" came
    EXPECT_EQ(ids.size(), StopOrderIds::kCapacity);
    ids.remember("");
    EXPECT_FALSE(ids.contains(""));
}

}  // namespace
}  // namespace olvane::kit
