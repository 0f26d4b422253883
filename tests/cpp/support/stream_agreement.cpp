/*
 * Builds a large set of frames lying close to given samples and holds a fast scanner to the
 * document reader's result on them. The sweep renders each frame through the scanner first and
 * asks the document reader only about frames the scanner took, so declining never counts as a
 * disagreement. A second check runs hand-picked frames and also fixes whether the scanner should
 * take them. Failure messages pass frames through the escaper, since many hold control bytes.
 */
#include "support/stream_agreement.hpp"

namespace olvane::testing {

std::string printable(std::string_view frame) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char ch : frame) {
        // Without the cast, bytes from 0x80 up are negative where char is signed and would index
        // before kHex. 0xc3 gives indexes 12 and 3, written "\xc3".
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7f) {
            out += ch;
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::vector<std::string> nearby_frames(const std::vector<std::string>& samples) {
    // Bytes that change the grammar: structure, number and literal starts,
    // escapes, controls, non-ASCII and NUL.
    const std::string bytes = std::string(" \t\n\r\",:{}[]019-+.eExtfnu/\\\x01\x7f\x80\xc3\xff") + std::string(1, '\0');
    std::vector<std::string> frames;
    for (const std::string& seed : samples) {
        // The bound includes seed.size(), so the empty frame and the unchanged sample are both
        // tried.
        for (std::size_t cut = 0; cut <= seed.size(); ++cut) frames.push_back(seed.substr(0, cut));
        for (std::size_t at = 0; at < seed.size(); ++at) {
            frames.push_back(seed.substr(0, at) + seed.substr(at + 1));
            // With 32 bytes in the list, a sample of n bytes yields n + 1 prefixes and 65 changes
            // per position: 661 frames for 10 bytes.
            for (const char b : bytes) {
                std::string replaced = seed;
                replaced[at] = b;
                frames.push_back(std::move(replaced));
                std::string inserted = seed;
                inserted.insert(at, 1, b);
                frames.push_back(std::move(inserted));
            }
        }
    }
    return frames;
}

void expect_hot_cases(const std::vector<HotCase>& cases, const FrameScan& scan, const FrameReading& document) {
    for (const HotCase& c : cases) {
        SCOPED_TRACE(printable(c.frame));
        const std::optional<std::string> hot = scan(c.frame);
        EXPECT_EQ(hot.has_value(), c.taken);
        if (hot) {
            EXPECT_EQ(*hot, document(c.frame));
        }
    }
}

AgreementFigures expect_readers_agree(const std::vector<std::string>& samples, const FrameScan& scan,
                                      const FrameReading& document) {
    AgreementFigures figures;
    std::size_t failures = 0;
    for (const std::string& frame : nearby_frames(samples)) {
        ++figures.frames;
        const std::optional<std::string> fast = scan(frame);
        if (!fast) continue;
        ++figures.taken;
        const std::string slow = document(frame);
        // The count rises only on a mismatch, and it keeps rising after the tenth message, so the
        // final check reports the full total.
        if (*fast != slow && ++failures <= 10) {
            ADD_FAILURE() << "scanner gives\n" << *fast << "document reader gives\n" << slow << "for " << printable(frame);
        }
    }
    EXPECT_EQ(failures, 0u);
    return figures;
}

}  // namespace olvane::testing
