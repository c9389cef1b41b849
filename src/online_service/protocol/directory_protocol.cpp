/*
 * Turns a Message into a length-prefixed binary frame and a frame body back into a Message, driven
 * by one table of field lists per message type. encode_message and decode_message look up the
 * type's row, then walk its fields in table order, handing each member to write_value or
 * read_value, which recurse through lists and records down to integers and strings. Both
 * directions apply the same range, length and text checks, so a value refused on one side is
 * refused on the other. The remaining functions classify message types, vet user names and put
 * refusal codes into words.
 */
#include "online_service/protocol/directory_protocol.h"

#include <type_traits>

#include "online_service/protocol/directory_fields.h"
#include "online_service/protocol/user_names.h"

namespace zolt::online_protocol {
namespace {

// Bytes of an integer's wire form.
size_t wire_size(Wire wire) {
    // A wire kind other than u8, u16 or u64 counts as four bytes here.
    return wire == Wire::u8 ? 1 : wire == Wire::u16 ? 2 : wire == Wire::u64 ? 8 : 4;
}

// Appends to a vector it does not own, so that vector must outlive the Writer. It checks nothing;
// callers test ranges first.
class Writer {
public:
    explicit Writer(std::vector<uint8_t>* out) : out_(out) {}
    void integer(Wire wire, uint64_t value) {
        // Lowest byte first: 0x0102 as a u16 goes out as 02 01. Bytes above the wire size are
        // dropped without notice.
        for (size_t i = 0; i < wire_size(wire); ++i) {
            out_->push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }
    void raw(const std::string& value) { out_->insert(out_->end(), value.begin(), value.end()); }

private:
    std::vector<uint8_t>* out_;
};

// A cursor over borrowed bytes. A read that does not fit returns false and leaves both the cursor
// and the output as they were.
class Reader {
public:
    Reader(const uint8_t* at, size_t size) : at_(at), end_(at + size) {}
    bool integer(Wire wire, uint64_t* value) {
        const size_t size = wire_size(wire);
        // Compares against the bytes left instead of moving at_ first, so a size larger than the
        // buffer cannot carry the pointer past end_.
        if (static_cast<size_t>(end_ - at_) < size) {
            return false;
        }
        *value = 0;
        // Each byte is widened to 64 bits before the shift; as a plain int, shifts of 32 and more
        // for a u64 would be undefined.
        for (size_t i = 0; i < size; ++i) {
            *value |= static_cast<uint64_t>(at_[i]) << (8 * i);
        }
        at_ += size;
        return true;
    }
    bool raw(size_t size, std::string* value) {
        if (static_cast<size_t>(end_ - at_) < size) {
            return false;
        }
        value->assign(reinterpret_cast<const char*>(at_), size);
        at_ += size;
        return true;
    }
    bool at_end() const { return at_ == end_; }

private:
    const uint8_t* at_;
    const uint8_t* end_;
};

// Lets the if constexpr chains below pick out vectors; std::string is matched before this test and
// does not count as a list.
template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<std::vector<T>> : std::true_type {};

bool in_range(const Form& form, uint64_t value) {
    // A most of 0 switches the whole check off, least included. Otherwise both bounds are
    // inclusive.
    return form.most == 0 || (value >= form.least && value <= form.most);
}

// Strings carry their length in a u8 (text) or a u16 (bytes).
Wire length_wire(const Form& form) {
    return form.wire == Wire::text ? Wire::u8 : Wire::u16;
}

bool fits(const Form& form, const std::string& value) {
    // Unlike in_range, a most of 0 is a real bound here and admits only the empty string. Sizes
    // are in bytes, not characters.
    return value.size() >= form.least && value.size() <= form.most && (form.wire != Wire::text || is_clean_text(value));
}

template <class T>
bool write_value(Writer& out, const Form& form, const T& value) {
    // The branches must be if constexpr: each one compiles only for its own kind of T.
    if constexpr (std::is_integral_v<T>) {
        // Signed words travel as their two's complement.
        const uint64_t word = static_cast<std::make_unsigned_t<T>>(value);
        // The range is tested on the unsigned word, at the member's own width: an int32_t of -1 is
        // tested as 0xFFFFFFFF, not as a 64-bit value with all bits set.
        if (!in_range(form, word)) {
            return false;
        }
        out.integer(form.wire, word);
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!fits(form, value)) {
            return false;
        }
        out.integer(length_wire(form), value.size());
        out.raw(value);
        return true;
    } else if constexpr (IsList<T>::value) {
        // Only most is tested for a list, not least. Since the count travels in one byte, most
        // must stay at or below 255; a count of 256 would go out as 0.
        if (value.size() > form.most) {
            return false;
        }
        out.integer(Wire::u8, value.size());
        for (const auto& item : value) {
            // Items get a form made from form.item alone, so the list's own bounds are not applied
            // to them.
            if (!write_value(out, Form{form.item}, item)) {
                return false;
            }
        }
        return true;
    } else {
        // The record as a whole is checked before any of its fields is written; a null from
        // check_record means no fault.
        return check_record(value) == nullptr &&
               visit_fields(value, [&](const char*, const Form& field_form, const char*, const auto& member) {
                   return write_value(out, field_form, member);
               });
    }
}

// A refusal's place: `lobbies[2].members`, built from the inside out.
void prefix(std::string* where, const std::string& outer) {
    *where = where->empty() ? outer : (*where)[0] == '[' ? outer + *where : outer + "." + *where;
}

// On a refusal, *where names the field and *why the fault.
template <class T>
bool read_value(Reader& in, const Form& form, T* value, std::string* where, const char** why) {
    if constexpr (std::is_integral_v<T>) {
        uint64_t word = 0;
        if (!in.integer(form.wire, &word)) {
            *why = "cut short";
            return false;
        }
        if (!in_range(form, word)) {
            *why = "out of range";
            return false;
        }
        *value = static_cast<T>(word);
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        uint64_t size = 0;
        // The length prefix limits the copy to 255 bytes for text or 65535 for bytes, and raw
        // refuses a length beyond the remaining input before copying. fits then applies the
        // field's own bounds.
        if (!in.integer(length_wire(form), &size) || !in.raw(size, value)) {
            *why = "cut short";
            return false;
        }
        if (!fits(form, *value)) {
            *why = form.wire == Wire::text ? "a length out of range or not UTF-8 text" : "a length out of range";
            return false;
        }
        return true;
    } else if constexpr (IsList<T>::value) {
        uint64_t count = 0;
        if (!in.integer(Wire::u8, &count)) {
            *why = "cut short";
            return false;
        }
        if (count > form.most) {
            *why = "too many items";
            return false;
        }
        // Runs after the count check, so a hostile or damaged count cannot make the list larger
        // than form.most.
        value->resize(count);
        for (size_t i = 0; i < count; ++i) {
            if (!read_value(in, Form{form.item}, &(*value)[i], where, why)) {
                // Each level puts its own part in front as the recursion unwinds: "members"
                // becomes "[2].members" here, and the caller holding the list's name makes it
                // "lobbies[2].members".
                prefix(where, "[" + std::to_string(i) + "]");
                return false;
            }
        }
        return true;
    } else {
        const bool read =
            visit_fields(*value, [&](const char* name, const Form& field_form, const char*, auto& member) {
                if (read_value(in, field_form, &member, where, why)) {
                    return true;
                }
                prefix(where, name);
                return false;
            });
        // Cross-field rules can be tested only once all fields are in. A failure here adds no
        // field name, so the place reported is the record itself. A record that passes leaves *why
        // null, and the failing branches set it anew before returning false.
        if (read && (*why = check_record(*value)) != nullptr) {
            return false;
        }
        return read;
    }
}

}  // namespace

// The rows come from the same macro list as the MessageType enum, so a message added there gets
// both its number and its layout. The array is static, so the span and pointers into it stay
// valid.
std::span<const MessageLayout> message_layouts() {
    using enum Field;
    static const MessageLayout layouts[] = {
#define ZOLT_MESSAGE_LAYOUT(message, number, ...) {MessageType::message, #message, {__VA_ARGS__}},
        ZOLT_DIRECTORY_MESSAGES(ZOLT_MESSAGE_LAYOUT)
#undef ZOLT_MESSAGE_LAYOUT
    };
    return layouts;
}

// Returns null for a number with no row; callers must test for it.
const MessageLayout* find_layout(uint16_t type) {
    for (const MessageLayout& layout : message_layouts()) {
        if (static_cast<uint16_t>(layout.type) == type) {
            return &layout;
        }
    }
    return nullptr;
}

// Only the type and the request number are filled in; the other fields keep their defaults for the
// caller to set.
Message answer_to(const Message& request, MessageType type) {
    Message answer;
    answer.type = type;
    answer.request = request.request;
    return answer;
}

bool is_known_type(uint16_t type) {
    return find_layout(type) != nullptr;
}

bool is_request_type(uint16_t type) {
    // Requests are the known types numbered below 64, so a new message's number decides its
    // direction and, in encode_message, its size limit.
    return is_known_type(type) && type < 64;
}

const char* message_type_name(MessageType type) {
    const MessageLayout* layout = find_layout(static_cast<uint16_t>(type));
    return layout ? layout->name : "unknown";
}

bool encode_message(const Message& message, std::vector<uint8_t>* frame) {
    const MessageLayout* layout = find_layout(static_cast<uint16_t>(message.type));
    if (!layout) {
        return false;
    }
    // Fields go to a scratch body first, because a refusal may come after several are written;
    // frame is touched only once everything has passed.
    std::vector<uint8_t> body;
    Writer out(&body);
    out.integer(Wire::u16, static_cast<uint16_t>(message.type));
    for (Field field : layout->fields) {
        const bool written =
            visit_field(field, message, [&](const char*, const Form& form, const char*, const auto& member) {
                return write_value(out, form, member);
            });
        if (!written) {
            return false;
        }
    }
    const uint32_t limit = is_request_type(static_cast<uint16_t>(message.type)) ? max_request_frame : max_service_frame;
    if (body.size() > limit) {
        return false;
    }
    // The prefix counts the body, including its two type bytes, but not its own four: a 6-byte
    // body adds 10 bytes to frame. Appending lets several frames share one buffer.
    Writer(frame).integer(Wire::u32, body.size());
    frame->insert(frame->end(), body.begin(), body.end());
    return true;
}

bool decode_message(const uint8_t* body, size_t size, Message* message, std::string* why) {
    Reader in(body, size);
    uint64_t type = 0;
    if (!in.integer(Wire::u16, &type)) {
        *why = "message shorter than its type";
        return false;
    }
    // The narrowing loses nothing, as the value was read from two bytes. An unknown type returns
    // before *message is reset; a later failure leaves it partly filled.
    const MessageLayout* layout = find_layout(static_cast<uint16_t>(type));
    if (!layout) {
        *why = "unknown message type " + std::to_string(type);
        return false;
    }
    *message = Message{};
    message->type = layout->type;
    for (Field field : layout->fields) {
        std::string where;
        const char* fault = "";
        const bool read =
            visit_field(field, *message, [&](const char* name, const Form& form, const char*, auto& member) {
                if (read_value(in, form, &member, &where, &fault)) {
                    return true;
                }
                prefix(&where, name);
                return false;
            });
        if (!read) {
            *why = std::string(layout->name) + ": " + where + ": " + fault;
            return false;
        }
    }
    // Leftover bytes mean the sender's field list differs from this one, so the message is refused
    // even though each field was readable.
    if (!in.at_end()) {
        *why = std::string(layout->name) + ": bytes left after the last field";
        return false;
    }
    return true;
}

// The tests run in order and the first failure is reported, so has_invisible_character sees only
// valid UTF-8. The limit is in bytes: 21 three-byte characters make 63 and fit, 22 make 66 and do
// not.
NameRefusal check_user_name(const std::string& name) {
    if (name.empty()) {
        return name_empty;
    }
    if (name.size() > max_name_size) {
        return name_too_long;
    }
    if (!is_clean_text(name)) {
        return name_not_utf8;
    }
    return has_invisible_character(name) ? name_invisible : name_accepted;
}

// Takes a raw byte, so unlisted values fall to the default; name_accepted does too, so call this
// only for a refusal. The 63 in the text repeats max_name_size and must change with it.
const char* describe_name_refusal(uint8_t refusal) {
    switch (refusal) {
    case name_empty:
        return "the name is empty";
    case name_too_long:
        return "the name is longer than 63 bytes";
    case name_not_utf8:
        return "the name is not UTF-8 text (or holds a NUL byte)";
    case name_invisible:
        return "the name holds a character drawn as nothing (a zero-width space, a joiner, a direction mark or a "
               "control)";
    default:
        return "the name was refused";
    }
}

// Success has its own wording here, so the result can be shown for any reason code. The strings
// are literals and must not be freed.
const char* describe_invite_refusal(uint8_t refusal) {
    switch (refusal) {
    case invite_sent:
        return "invited";
    case invite_unknown_user:
        return "no such user";
    case invite_not_a_friend:
        return "not on your friends list";
    case invite_not_added_back:
        return "has not added you as a friend";
    case invite_self:
        return "you cannot invite yourself";
    case invite_nothing_to_join:
        return "you are in no lobby or game to invite to";
    case invite_friend_offline:
        return "offline";
    case invite_too_many:
        return "too many invitations; wait a minute";
    case invite_store_unavailable:
        return "the service cannot take it now";
    default:
        return "refused";
    }
}

const char* describe_friend_refusal(uint8_t refusal) {
    switch (refusal) {
    case friend_added:
        return "added";
    case friend_name_unknown:
        return "nobody has that name or handle";
    case friend_is_self:
        return "that is your own name";
    case friend_list_full:
        return "your friends list is full";
    case friend_name_ambiguous:
        return "several players have that name: add the friend by handle (name#number, shown in their overlay)";
    case friend_store_unavailable:
        return "the service cannot take it now";
    default:
        return "refused";
    }
}

// Walks the text one code point at a time. Empty text passes, and so do ASCII control characters
// other than NUL.
bool is_clean_text(const std::string& text) {
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = at + text.size();
    while (at < end) {
        const unsigned char lead = *at;
        if (lead == 0) {
            return false;
        }
        if (lead < 0x80) {
            ++at;
            continue;
        }
        int extra = 0;
        uint32_t code = 0;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            code = lead & 0x07;
        } else {
            // Reached by a continuation byte (0x80 to 0xBF) standing where a character should
            // start, and by 0xF8 and above.
            return false;
        }
        // end - at includes the lead byte, so it must exceed extra: a three-byte character with
        // two bytes left is refused before at[2] is read.
        if (end - at <= extra) {
            return false;
        }
        for (int i = 1; i <= extra; ++i) {
            if ((at[i] & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 =
            // 0xE9.
            code = code << 6 | (at[i] & 0x3F);
        }
        // Overlong forms, surrogates and values past the last code point.
        static constexpr uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        // least is indexed by the number of extra bytes. C0 80 decodes to 0, below 0x80, so NUL
        // cannot slip in as two bytes; ED A0 80 decodes to 0xD800, a surrogate.
        if (code < least[extra] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            return false;
        }
        at += extra + 1;
    }
    return true;
}

}  // namespace zolt::online_protocol
