/*
 * Builds and splits friend handles, and inspects names for characters that mislead the eye. Both
 * inspections read the name through code_points, which never fails: bytes that are not well-formed
 * come out as points of their own, so no part of a name escapes the checks. is_invisible then
 * judges one point at a time.
 */
#include "online_service/protocol/user_names.h"

#include <cstdio>
#include <vector>

namespace zolt::online_protocol {
namespace {

constexpr size_t most_account_digits = 10;

// The code points of well-formed UTF-8; a broken byte counts as itself.
std::vector<uint32_t> code_points(const std::string& text) {
    std::vector<uint32_t> points;
    for (size_t at = 0; at < text.size();) {
        const auto lead = static_cast<uint8_t>(text[at]);
        // The lead byte's top bits give the length. A stray continuation byte such as 0x85 falls
        // through to 1 and later counts as a control.
        const size_t length = lead < 0x80         ? 1
                              : (lead >> 5) == 6  ? 2
                              : (lead >> 4) == 14 ? 3
                              : (lead >> 3) == 30 ? 4
                                                  : 1;
        // The mask strips the length bits. U+0131 is the bytes C4 B1: C4 & 1F leaves 4, and 4 << 6
        // | 31 hex gives 131 hex.
        uint32_t point = length == 1 ? lead : lead & (0x7Fu >> length);
        size_t taken = 1;
        for (; taken < length && at + taken < text.size(); ++taken) {
            const auto next = static_cast<uint8_t>(text[at + taken]);
            if ((next & 0xC0u) != 0x80u) {
                break;
            }
            point = point << 6 | (next & 0x3Fu);
        }
        // A sequence cut short gives back the bytes after its lead, so the next round reads them
        // afresh and a valid character there is not swallowed.
        if (taken != length) {
            point = lead;
            taken = 1;
        }
        points.push_back(point);
        at += taken;
    }
    return points;
}

bool is_invisible(uint32_t point) {
    struct Range {
        uint32_t first;
        uint32_t last;
    };
    static constexpr Range invisible[] = {
        {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
        {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
        {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
        {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    };
    for (const Range& range : invisible) {
        if (point >= range.first && point <= range.last) {
            return true;
        }
    }
    // Other controls draw nothing either.
    return point < 0x20 || (point >= 0x7F && point < 0xA0);
}

}  // namespace

std::string friend_handle(const std::string& name, uint64_t user) {
    // Only the low 32 bits of the id are shown, the range split_friend_handle accepts.
    return name + "#" + std::to_string(static_cast<uint32_t>(user));
}

bool split_friend_handle(const std::string& text, std::string* name, uint32_t* account) {
    // The last mark counts because names may hold '#' themselves: "a#b#7" gives "a#b" and 7.
    const size_t mark = text.rfind('#');
    if (mark == std::string::npos || mark + 1 == text.size() || text.size() - mark - 1 > most_account_digits) {
        return false;
    }
    // Ten digits can reach 9999999999, more than 32 bits hold, so the sum is kept in 64 and its
    // range checked afterwards.
    uint64_t number = 0;
    for (size_t at = mark + 1; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') {
            return false;
        }
        number = number * 10 + static_cast<uint64_t>(text[at] - '0');
    }
    if (number == 0 || number > 0xFFFFFFFFu) {
        return false;
    }
    *name = text.substr(0, mark);
    *account = static_cast<uint32_t>(number);
    return true;
}

bool has_invisible_character(const std::string& name) {
    for (uint32_t point : code_points(name)) {
        if (is_invisible(point)) {
            return true;
        }
    }
    return false;
}

std::string describe_unusual_letters(const std::string& name) {
    std::string described;
    std::vector<uint32_t> seen;
    for (uint32_t point : code_points(name)) {
        if (point < 0x80) {
            continue;
        }
        bool again = false;
        for (uint32_t earlier : seen) {
            again = again || earlier == point;
        }
        if (again) {
            continue;
        }
        seen.push_back(point);
        // The longest piece, a space and "U+1FFFFF", takes 9 characters and a null.
        char text[16];
        std::snprintf(text, sizeof text, "%sU+%04X", described.empty() ? "" : " ", static_cast<unsigned>(point));
        described += text;
    }
    return described;
}

}  // namespace zolt::online_protocol
