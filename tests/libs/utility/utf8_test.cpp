/*
 * Checks UTF-8 encoding, decoding and validation, conversion to and from UTF-16 units, and cutting
 * text to a byte limit. Encoding and decoding turn bad input into the replacement character U+FFFD
 * and carry on, while validation reports it. Decoding is tested through a helper that calls
 * decode_utf8 until the index reaches the end of the text.
 */
#include "libs/utility/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zolt {
namespace {

std::vector<uint32_t> decode_all(std::string_view text) {
    std::vector<uint32_t> code_points;
    for (size_t index = 0; index < text.size();) {
        const size_t before = index;
        code_points.push_back(decode_utf8(text, &index));
        // A decoder that did not advance would keep this loop running forever, so the helper
        // records a failure and stops.
        if (index <= before || index > text.size()) {
            ADD_FAILURE() << "the decoder must move forward inside the text";
            break;
        }
    }
    return code_points;
}

constexpr uint32_t bad = replacement_character;

TEST(Utf8, EachLengthEncodesAndDecodesAtItsBounds) {
    // The rows sit where the encoded length changes, such as 0x7F with one byte and 0x80 with two,
    // and on both sides of the surrogate range, 0xD7FF and 0xE000. The NUL row builds its string
    // by count, since a plain literal would give an empty string.
    const struct {
        uint32_t code_point;
        std::string bytes;
    } rows[] = {
        {0x00, std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xEB, "\xC3\xAB"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD7FF, "\xED\x9F\xBF"},
        {0xE000, "\xEE\x80\x80"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& row : rows) {
        // The leading character shows that encoding appends to the string and does not replace it.
        std::string encoded = "<";
        append_utf8(encoded, row.code_point);
        EXPECT_EQ(encoded, "<" + row.bytes) << std::hex << row.code_point;
        EXPECT_EQ(decode_all(row.bytes), std::vector<uint32_t>{row.code_point}) << std::hex << row.code_point;
    }
}

TEST(Utf8, SurrogatesAndValuesPastTheLastAreEncodedAsTheReplacement) {
    for (const uint32_t code_point : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu}) {
        std::string encoded;
        append_utf8(encoded, code_point);
        EXPECT_EQ(encoded, "\xEF\xBF\xBD") << std::hex << code_point;
    }
}

// Each malformed sequence is one replacement, and what follows it decodes.
TEST(Utf8, MalformedInputDecodesAsOneReplacementEachAndResumes) {
    // A lead byte and the continuation bytes consumed with it count as one fault, so E0 80 AF
    // gives a single replacement. F8 and FF cannot start a sequence and give one each. In E2 82 C3
    // AB the new lead C3 ends the first sequence and must still decode, to 0xEB.
    const struct {
        const char* name;
        std::string bytes;
        std::vector<uint32_t> code_points;
    } rows[] = {
        {"truncated at the end", "Zo\xC3", {'Z', 'o', bad}},
        {"truncated three-byte form", "\xE2\x82", {bad}},
        {"truncated four-byte form", "\xF0\x9F\x98", {bad}},
        {"missing continuation", "\xC3Z", {bad, 'Z'}},
        {"stray continuation", "a\x80z", {'a', bad, 'z'}},
        {"overlong two-byte NUL", "\xC0\x80", {bad}},
        {"overlong slash", "\xC1\xAF/", {bad, '/'}},
        {"overlong three-byte", "\xE0\x80\xAF", {bad}},
        {"overlong four-byte", "\xF0\x80\x80\xAF", {bad}},
        {"encoded surrogate", "\xED\xA0\x80", {bad}},
        {"past U+10FFFF", "\xF4\x90\x80\x80", {bad}},
        {"lead bytes that start nothing", "\xF8\xFF", {bad, bad}},
        {"a sequence cut by the next one", "\xE2\x82\xC3\xAB", {bad, 0xEB}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(decode_all(row.bytes), row.code_points) << row.name;
        EXPECT_FALSE(is_valid_utf8(row.bytes)) << row.name;
    }
    // A replacement the text spells out is no fault of the text.
    EXPECT_TRUE(is_valid_utf8("Zo\xC3\xAB \xEF\xBF\xBD \xF0\x9F\x98\x80"));
    EXPECT_TRUE(is_valid_utf8(""));
}

TEST(Utf8, Utf16JoinsPairsAndReplacesUnpairedHalves) {
    EXPECT_EQ(convert_utf16_to_utf8(u"Zo\u00EB \u20AC"), "Zo\xC3\xAB \xE2\x82\xAC");
    EXPECT_EQ(convert_utf16_to_utf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    const char16_t lone_high[] = {u'a', 0xD83D, u'b'};
    // The array has no terminator, so its length is passed along. The expected literal is split
    // because 'b' is a hex digit and would otherwise be read as part of the \xBD escape.
    EXPECT_EQ(convert_utf16_to_utf8({lone_high, 3}),
              "a\xEF\xBF\xBD"
              "b");
    const char16_t lone_low[] = {0xDE00};
    EXPECT_EQ(convert_utf16_to_utf8({lone_low, 1}), "\xEF\xBF\xBD");
    const char16_t high_at_end[] = {0xD83D};
    EXPECT_EQ(convert_utf16_to_utf8({high_at_end, 1}), "\xEF\xBF\xBD");

    std::u16string units;
    for (const uint32_t code_point : {uint32_t{'Z'}, uint32_t{0xEB}, uint32_t{0x1F600}, uint32_t{0xD800}, uint32_t{0x110000}}) {
        append_utf16(units, code_point);
    }
    // 0x1F600 takes two units, a surrogate pair, while the lone surrogate and the value past
    // 0x10FFFF each become one U+FFFD.
    EXPECT_EQ(units, u"Z\u00EB\U0001F600\uFFFD\uFFFD");
}

TEST(Utf8, ACutFitsTheRoomWithoutSplittingACharacter) {
    // Limits and results count bytes. The 30 letters plus one 2-byte letter make 32 bytes, so a
    // limit of 31 would keep half of the last letter and the cut falls back to 30. With only stray
    // continuations, a limit of 5 goes back three bytes to 2.
    const struct {
        std::string text;
        size_t limit;
        size_t fitted;
    } rows[] = {
        {"short", 31, 5},
        {"exactly", 7, 7},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCD\xC3\xA9", 31, 30},  // a 2-byte letter at the edge
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCD\xC3\xA9", 32, 32},
        {"ab\xE2\x82\xAC", 4, 2},      // a 3-byte sign cut after its second byte
        {"ab\xF0\x9F\x98\x80", 5, 2},  // a 4-byte one after its third
        {"ab\xF0\x9F\x98\x80z", 6, 6},
        {std::string("ab\0cdef", 7), 5, 2},  // the text ends at a NUL
        {"\x80\x80\x80\x80\x80\x80", 5, 2},  // stray continuations: at most three back
        {"abc", 0, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(fit_utf8(row.text, row.limit), row.fitted) << row.text << " in " << row.limit;
    }
    char field[32];
    // The terminator takes one of the 32 bytes, leaving 31 for text, so the 2-byte letter at the
    // end is dropped whole.
    copy_utf8(field, sizeof field, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD\xC3\xA9");
    EXPECT_EQ(std::string(field), "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD");
    EXPECT_TRUE(is_valid_utf8(field));
}

}  // namespace
}  // namespace zolt
