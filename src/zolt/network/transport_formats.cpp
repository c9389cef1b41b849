/*
 * Packs object properties and whole messages into a bit stream and unpacks them again. A message
 * format, defined by begin_format, add_pair and end_format, lists property ids with the way each
 * travels; its pairs form one run in an array shared by all formats. serialize_object and
 * deserialize_object walk that run in the same order, one property at a time. Neither ids nor
 * field widths are sent, so both ends need the same formats and server capacities. The generic
 * form sends the object's dictionary block instead. Malformed input makes the readers return
 * false, while a property that cannot be fetched for sending panics.
 */
#include "zolt/network/transport_formats.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "libs/utility/fatal_error.h"
#include "zolt/core/events/message.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/core/script_objects/dictionary_server.h"
#include "zolt/core/script_objects/string_object.h"
#include "zolt/core/script_objects/string_server.h"
#include "zolt/network/game_server.h"

namespace zolt::network {

TransportFormatManager transport_formats;

namespace {

constexpr uint32_t handle_type_bits = 6;
constexpr uint32_t handle_generation_bits = 6;

uint32_t count_components(uint32_t mask) {
    // Bits above the fourth are ignored; mask 0b0101 counts as two components.
    return static_cast<uint32_t>(__builtin_popcount(mask & 15u));
}

uint32_t low_mask(uint32_t n) {
    // Shifting a 32-bit value by 32 is undefined in C++, so full width is answered separately.
    return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u;
}

// The smallest w with 2^w >= capacity.
uint32_t index_bits_for(uint32_t capacity) {
    uint32_t bits = 0;
    // Capacity 1000 gives 10 bits and capacity 1 gives none. The limit of 20 is the width of the
    // index field in a handle.
    while (bits < 20 && (1u << bits) < capacity) {
        ++bits;
    }
    return bits;
}

// Turns the magnitude into an n-bit fixed-point number with p fraction bits, cutting off the rest.
// With n = 8 and p = 4, 1.53 becomes 24 (24.48 cut) and is read back as 1.5; 20.0 would be 320 and
// is held at 255, read back as 15.9375.
uint32_t quantise(float value, uint32_t n, uint32_t p) {
    const uint32_t largest = low_mask(n % 32);
    const double scaled = std::fabs(static_cast<double>(value)) * std::ldexp(1.0, static_cast<int>(p % 32));
    // NaN fails every comparison and would reach the integer conversion below, which is undefined
    // for it; it travels as 0.
    if (std::isnan(scaled)) {
        return 0;
    }
    // Comparing before converting also catches infinity and values too large for 32 bits.
    return scaled >= static_cast<double>(largest) ? largest : static_cast<uint32_t>(scaled);
}

bool write_quantised(NetworkStream& stream, float value, uint32_t n, uint32_t p) {
    // The sign travels as its own bit ahead of the magnitude, so a quantised number takes n + 1
    // bits.
    return stream.write_bits(1, value < 0.0f ? 1 : 0) && stream.write_bits(n % 32, quantise(value, n, p));
}

bool read_quantised(NetworkStream& stream, uint32_t n, uint32_t p, float* value) {
    uint32_t sign = 0;
    uint32_t magnitude = 0;
    if (!stream.read_checked(1, &sign) || !stream.read_checked(n % 32, &magnitude)) {
        return false;
    }
    // Undoes the scaling of quantise(): magnitude 24 with p = 4 gives 1.5.
    const float number = static_cast<float>(std::ldexp(static_cast<double>(magnitude), -static_cast<int>(p % 32)));
    *value = sign != 0 ? -number : number;
    return true;
}

// Zero means the type is no vector; callers use that as their test.
uint32_t vector_component_count(uint32_t value_type) {
    switch (value_type) {
    case core::property_type::vector2:
        return 2;
    case core::property_type::vector3:
        return 3;
    case core::property_type::vector4:
    case core::property_type::quaternion:
    case core::property_type::vector4_other:
        return 4;
    default:
        return 0;
    }
}

core::Dictionary* find_dictionary(ObjectHandle handle) {
    if (handle == 0 || !core::dictionary_server.is_registered()) {
        return nullptr;
    }
    return core::dictionary_server.get_typed_object(handle);
}

// The dictionary the generic form carries: a game object's or a message's own.
ObjectHandle get_object_dictionary(const ServerObject& object) {
    switch (core::get_handle_server_type(object.get_handle())) {
    case core::server_type::game:
        return static_cast<const servers::GameObject&>(object).get_dictionary();
    case core::server_type::message:
        return static_cast<const core::Message&>(object).get_dictionary();
    default:
        return 0;
    }
}

bool write_generic_form(NetworkStream& stream, const ServerObject& object) {
    const core::Dictionary* const dictionary = find_dictionary(get_object_dictionary(object));
    if (dictionary == nullptr) {
        // A single 0 bit stands for an object without a dictionary; read_generic_form then clears
        // the receiver's.
        return stream.write_bits(1, 0);
    }
    // These four bytes must keep their order: the reader works out the block's length from the
    // first and third, and passes all four to assign_block.
    const uint8_t shape[4] = {
        static_cast<uint8_t>(dictionary->get_bucket_count()), static_cast<uint8_t>(dictionary->get_free_head()),
        static_cast<uint8_t>(dictionary->get_extra_capacity()), static_cast<uint8_t>(dictionary->get_extra_used())};
    if (!stream.write_bits(1, 1) || !stream.align_to_byte() || !stream.write_bytes(4, shape)) {
        return false;
    }
    const uint32_t word_count = dictionary->get_block_size() / 4;
    for (uint32_t i = 0; i < word_count; ++i) {
        if (!stream.write_bits(32, dictionary->get_block()[i])) {
            return false;
        }
    }
    return true;
}

// A peer's dictionary block is checked like a saved one before it is used:
// its links and indices would otherwise steer reads and writes.
bool read_generic_form(NetworkStream& stream, ServerObject& object) {
    // Only messages are filled from the generic form, although write_generic_form also takes game
    // objects.
    if (core::get_handle_server_type(object.get_handle()) != core::server_type::message) {
        return false;
    }
    auto& message = static_cast<core::Message&>(object);
    uint32_t has_properties = 0;
    if (!stream.read_checked(1, &has_properties)) {
        return false;
    }
    if (has_properties == 0) {
        // Clearing removes properties the message held before, so it ends up as empty as the
        // sender's.
        if (core::Dictionary* const dictionary = find_dictionary(message.get_dictionary())) {
            dictionary->clear();
        }
        return true;
    }
    uint8_t shape[4];
    if (!stream.align_read() || !stream.read_bytes(4, shape)) {
        return false;
    }
    // The block's length is not sent but derived: two words per bucket and one per extra entry. A
    // shape with 8 buckets and an extra capacity of 4 means 20 words.
    const uint32_t word_count = shape[0] * 2u + shape[2];
    // Must come before the loop: read_bits returns just the value and cannot report that the
    // stream ran out.
    if (stream.get_bit_count() / 32 < word_count || !core::dictionary_server.is_registered()) {
        return false;
    }
    uint32_t words[core::dictionary_block_word_limit];
    for (uint32_t i = 0; i < word_count; ++i) {
        words[i] = stream.read_bits(32);
    }
    core::Dictionary* dictionary = find_dictionary(message.get_dictionary());
    // Remembers who owns the dictionary on failure: one made here has no owner yet and must be
    // destroyed, while the message's own has to stay.
    const bool created = dictionary == nullptr;
    if (created) {
        dictionary = core::dictionary_server.create_dictionary(1);
    }
    if (!dictionary->assign_block(shape, words)) {
        if (created) {
            core::destroy_object(dictionary);
        }
        return false;
    }
    message.replace_dictionary(dictionary->get_handle());
    return true;
}

}  // namespace

void TransportFormatManager::begin_format(uint32_t format, uint32_t implied_type) {
    if (format >= message_format_count) {
        return;
    }
    // The old pairs go first, because the new record takes the current end of the shared array as
    // its start. Removing them later would leave first_pair pointing past the run.
    if (formats_[format].active) {
        remove_pairs(format);
    }
    formats_[format] = {true, implied_type, pair_count_, 0, 0, 0};
    current_format_ = format;
}

void TransportFormatManager::add_pair(uint32_t property_id, uint32_t transport_format) {
    // current_format_ equal to message_format_count means that no format is open; a pair added
    // then, or with the array full, is ignored.
    if (current_format_ >= message_format_count || pair_count_ >= format_pair_capacity) {
        return;
    }
    MessageFormat& format = formats_[current_format_];
    // Pairs of one format stay contiguous: another format defined since
    // this one began would sit between them.
    if (format.first_pair + format.pair_count != pair_count_) {
        return;
    }
    pairs_[pair_count_++] = {property_id, transport_format};
    ++format.pair_count;
    // The format's size limits grow with each pair. A boolean and a 10-bit quantised vector3 with
    // all components give 1 + 33 = 34 bits for both minimum and maximum.
    const SizeRange range = get_property_format_size_range(transport_format);
    format.minimum_bits += range.minimum;
    format.maximum_bits += range.maximum;
}

void TransportFormatManager::end_format() {
    // A format that received no pairs becomes inactive again, so deserialize_object refuses it.
    if (current_format_ < message_format_count && formats_[current_format_].pair_count == 0) {
        formats_[current_format_] = {};
    }
    current_format_ = message_format_count;
}

void TransportFormatManager::release_format(uint32_t format) {
    if (format >= message_format_count) {
        return;
    }
    remove_pairs(format);
    formats_[format] = {};
    // Closes the format if it was still open, so that later add_pair calls do not write to a
    // released record.
    if (current_format_ == format) {
        current_format_ = message_format_count;
    }
}

void TransportFormatManager::clear_formats() {
    for (MessageFormat& format : formats_) {
        format = {};
    }
    pair_count_ = 0;
    current_format_ = message_format_count;
}

// Closes the gap a format leaves in the shared array. With runs 0-2, 3-4 and 5-8, removing the
// second moves pairs 5-8 down to 3-6, changes the third format's first_pair from 5 to 3 and leaves
// 7 pairs.
void TransportFormatManager::remove_pairs(uint32_t format) {
    const uint32_t start = formats_[format].first_pair;
    const uint32_t count = formats_[format].pair_count;
    if (count == 0) {
        return;
    }
    // The ranges may overlap, which memmove allows and memcpy does not. The length needs the old
    // pair_count_, so that is lowered afterwards.
    std::memmove(&pairs_[start], &pairs_[start + count], (pair_count_ - start - count) * sizeof(FormatPair));
    pair_count_ -= count;
    // Set to zero before the loop so that the removed format is not shifted itself.
    formats_[format].pair_count = 0;
    for (MessageFormat& other : formats_) {
        if (other.pair_count > 0 && other.first_pair >= start) {
            other.first_pair -= count;
        }
    }
}

// When the format implies the type, serialize_message leaves out the 32-bit type field.
bool TransportFormatManager::is_type_implied(uint32_t format, uint32_t message_type) const {
    return format < message_format_count && formats_[format].active && formats_[format].implied_type == message_type;
}

SizeRange TransportFormatManager::get_property_format_size_range(uint32_t transport_format) {
    const uint32_t n = get_transport_bits(transport_format);
    const uint32_t components = count_components(get_transport_component_mask(transport_format));
    switch (static_cast<TransportKind>(get_transport_kind(transport_format))) {
    case TransportKind::boolean:
        return {1, 1};
    case TransportKind::unsigned_integer:
    case TransportKind::signed_integer:
        return {n, n};
    case TransportKind::floating:
        return {32, 32};
    case TransportKind::quantised_float:
        // The extra bit is the sign, here and for each component of a quantised vector.
        return {n + 1, n + 1};
    case TransportKind::float_vector:
        return {32 * components, 32 * components};
    case TransportKind::quantised_vector:
        return {(n + 1) * components, (n + 1) * components};
    case TransportKind::object_handle:
        // A null handle is just the 6 type bits; the longest is 6 type, 6 generation and 20 index
        // bits.
        return {6, 32};
    case TransportKind::string:
        return {16, 8191};
    }
    return {0, 0};
}

// Fills all four components, with 0 beyond the type's own count, so callers may index by mask bit
// without looking at the type. A property that is no vector panics, so readers test the type
// first.
uint32_t TransportFormatManager::store_multicomponent_property(const Property& property, float components[4]) {
    const uint32_t value_type = core::get_property_value_type(property.id);
    const uint32_t count = vector_component_count(value_type);
    if (count == 0) {
        ZOLT_PANIC("Property type %u is not valid multicomponent source", value_type);
    }
    for (uint32_t i = 0; i < 4; ++i) {
        components[i] = i < count ? property.get_float(static_cast<int>(i)) : 0.0f;
    }
    return count;
}

Property TransportFormatManager::retrieve_multicomponent_property(const float components[4], uint32_t value_type) {
    Property property;
    // The value type sits in the top 8 bits of a property id. The key below is left 0 here;
    // deserialize_property fills it in when it sets the property.
    property.set_floats(value_type << 24, components, vector_component_count(value_type));
    return property;
}

// Sends type, generation and index in that order, the type first because the reader needs it to
// find the server whose capacity sets the index width. A null handle, or one whose type has no
// server, goes as type 0 alone.
bool TransportFormatManager::write_handle(NetworkStream& stream, ObjectHandle handle) {
    const uint32_t type = core::get_handle_server_type(handle);
    const core::ServerBase* const server = type != 0 ? core::get_server(type) : nullptr;
    if (handle == 0 || server == nullptr) {
        return stream.write_bits(handle_type_bits, 0);
    }
    const uint32_t index_bits = index_bits_for(server->get_capacity());
    return stream.write_bits(handle_type_bits, type) &&
           stream.write_bits(handle_generation_bits, core::get_handle_generation(handle)) &&
           stream.write_bits(index_bits, core::get_handle_index(handle) & low_mask(index_bits));
}

bool TransportFormatManager::read_handle(NetworkStream& stream, ObjectHandle* handle) {
    uint32_t type = 0;
    if (!stream.read_checked(handle_type_bits, &type)) {
        return false;
    }
    if (type == 0) {
        *handle = 0;
        return true;
    }
    // Six bits can hold type numbers beyond the server table, so the range is checked before
    // get_server is asked.
    const core::ServerBase* const server = type < core::first_invalid_server_type ? core::get_server(type) : nullptr;
    if (server == nullptr || !server->is_registered()) {
        return false;
    }
    uint32_t generation = 0;
    uint32_t index = 0;
    const uint32_t index_bits = index_bits_for(server->get_capacity());
    // The index field can hold more than the capacity: 1000 slots take 10 bits, which reach 1023,
    // so 1000-1023 are refused here. The output handle is left untouched on failure.
    if (!stream.read_checked(handle_generation_bits, &generation) || !stream.read_checked(index_bits, &index) ||
        index >= server->get_capacity()) {
        return false;
    }
    *handle = generation << 26 | type << 20 | index;
    return true;
}

// Writes one property the way its transport format says. Numbers that do not fit are held at the
// nearest limit rather than wrapped. False means the stream did not take the bits, and part of the
// property may already be written; serialize_message rewinds in that case.
bool TransportFormatManager::serialize_property(NetworkStream& stream, uint32_t transport_format,
                                                const Property& property) {
    const uint32_t kind = get_transport_kind(transport_format);
    const uint32_t n = get_transport_bits(transport_format);
    const uint32_t p = get_transport_fraction_bits(transport_format);
    const uint32_t mask = get_transport_component_mask(transport_format);
    switch (static_cast<TransportKind>(kind)) {
    case TransportKind::boolean:
        return stream.write_bits(1, property.get_u32() != 0 ? 1 : 0);
    case TransportKind::unsigned_integer: {
        const uint32_t value = property.get_u32();
        // With n = 8 a value of 300 is sent as 255.
        return stream.write_bits(n, n >= 32 || value <= low_mask(n) ? value : low_mask(n));
    }
    case TransportKind::signed_integer: {
        int64_t value = property.get_s32();
        // Zero width is handled apart because the limits below shift by n - 1.
        if (n == 0) {
            value = 0;
        } else if (n < 32) {
            const int64_t high = (int64_t{1} << (n - 1)) - 1;
            const int64_t low = -(int64_t{1} << (n - 1));
            // With n = 4 the range is -8 to 7, so 100 is sent as 7. Masking then keeps the low
            // bits of the two's complement: -3 becomes 13.
            value = value > high ? high : value < low ? low : value;
        }
        return stream.write_bits(n, static_cast<uint32_t>(value) & low_mask(n));
    }
    case TransportKind::floating:
        return stream.write_bits(32, property.get_u32());
    case TransportKind::quantised_float:
        return write_quantised(stream, property.get_float(), n, p);
    case TransportKind::float_vector:
    case TransportKind::quantised_vector: {
        float components[4];
        store_multicomponent_property(property, components);
        for (uint32_t i = 0; i < 4; ++i) {
            // Only components named in the mask are sent, lowest first: mask 0b0101 sends the
            // first and third. The reader needs the same mask to put them back.
            if ((mask & (1u << i)) == 0) {
                continue;
            }
            const bool written = kind == static_cast<uint32_t>(TransportKind::float_vector)
                                     ? stream.write_bits(32, std::bit_cast<uint32_t>(components[i]))
                                     : write_quantised(stream, components[i], n, p);
            if (!written) {
                return false;
            }
        }
        return true;
    }
    case TransportKind::object_handle:
        return write_handle(stream, property.get_u32());
    case TransportKind::string: {
        const core::String* const string =
            core::string_server.is_registered() ? core::string_server.get_typed_object(property.get_u32()) : nullptr;
        if (string == nullptr) {
            ZOLT_PANIC("Resolve of string object for handle 0x%08x failed", property.get_u32());
        }
        // The reader takes at most 254 units; a longer string would fail the
        // receiver's link, so it is cut here, never inside a surrogate pair.
        uint32_t length =
            string->get_length() < transport_string_length_limit ? string->get_length() : transport_string_length_limit;
        // If the last kept unit is the first half of a surrogate pair, its second half was cut
        // off, so it is dropped too and 253 units are sent.
        if (length < string->get_length() && length > 0 && string->get_text()[length - 1] >= 0xD800 &&
            string->get_text()[length - 1] <= 0xDBFF) {
            --length;
        }
        if (!stream.align_to_byte() || !stream.write_bits(16, length)) {
            return false;
        }
        for (uint32_t i = 0; i < length; ++i) {
            if (!stream.write_bits(16, string->get_text()[i])) {
                return false;
            }
        }
        return true;
    }
    }
    ZOLT_PANIC("Unsupported property transport format %u", kind);
}

// Writes the body of a message without its header. Pairs go out in the order they were added; a
// property the object cannot supply panics, since the reader would misread everything after a gap.
bool TransportFormatManager::serialize_object(NetworkStream& stream, uint32_t format,
                                              const ServerObject& object) const {
    if (format == generic_message_format) {
        return write_generic_form(stream, object);
    }
    if (format >= message_format_count || !formats_[format].active) {
        return true;
    }
    const MessageFormat& record = formats_[format];
    Property property;
    uint32_t fetched_id = 0;
    for (uint32_t i = 0; i < record.pair_count; ++i) {
        const FormatPair& pair = pairs_[record.first_pair + i];
        // Consecutive pairs may send parts of one property: it is fetched once.
        if (i == 0 || pair.property_id != fetched_id) {
            if (!object.get_property(pair.property_id, property)) {
                ZOLT_PANIC("Fetch of property 0x%08x from object 0x%08x failed", pair.property_id, object.get_handle());
            }
            fetched_id = pair.property_id;
        }
        if (!serialize_property(stream, pair.transport_format, property)) {
            return false;
        }
    }
    return true;
}

// Writes a whole message or none of it: the stream's positions are saved first and restored if any
// part does not fit, so the caller may try again elsewhere. The order of the conditions is the
// order on the wire: target handle, type unless implied, body, then padding to a byte.
bool TransportFormatManager::serialize_message(NetworkStream& stream, uint32_t format, uint32_t message_type,
                                               ObjectHandle target, const ServerObject& source) const {
    stream.save_positions();
    const bool written = write_handle(stream, target) &&
                         (is_type_implied(format, message_type) || stream.write_bits(32, message_type)) &&
                         serialize_object(stream, format, source) && stream.align_to_byte();
    if (!written) {
        stream.restore_positions();
    }
    return written;
}

// Reads one property and sets it on the object. Except for vectors, the value type follows from
// the transport kind and not from property_id, which supplies just the 24-bit key; a boolean, for
// instance, is stored as a signed integer. False means unreadable input or a property the object
// refused.
bool TransportFormatManager::deserialize_property(ServerObject& object, NetworkStream& stream, uint32_t property_id,
                                                  uint32_t transport_format) {
    const uint32_t kind = get_transport_kind(transport_format);
    const uint32_t n = get_transport_bits(transport_format);
    const uint32_t p = get_transport_fraction_bits(transport_format);
    const uint32_t mask = get_transport_component_mask(transport_format);
    const uint32_t key = property_id & 0xFFFFFFu;
    auto set = [&](uint32_t value_type, const Property& value) {
        Property typed = value;
        typed.id = core::make_property_id(value_type, key);
        return object.set_property(typed.id, typed);
    };
    Property value;
    uint32_t word = 0;
    switch (static_cast<TransportKind>(kind)) {
    case TransportKind::boolean:
        if (!stream.read_checked(1, &word)) {
            return false;
        }
        value.set_u32(0, word);
        return set(core::property_type::signed_integer, value);
    case TransportKind::unsigned_integer:
        if (!stream.read_checked(n, &word)) {
            return false;
        }
        value.set_u32(0, word);
        return set(core::property_type::unsigned_integer, value);
    case TransportKind::signed_integer:
        if (!stream.read_checked(n, &word)) {
            return false;
        }
        // Extends the sign over the upper bits: with n = 4, 13 has its top bit set and becomes
        // 0xFFFFFFFD, which is -3. At full width there is nothing to extend.
        if (n > 0 && n < 32 && (word & (1u << (n - 1))) != 0) {
            word |= ~low_mask(n);
        }
        value.set_u32(0, word);
        return set(core::property_type::signed_integer, value);
    case TransportKind::floating:
        if (!stream.read_checked(32, &word)) {
            return false;
        }
        value.set_u32(0, word);
        return set(core::property_type::floating, value);
    case TransportKind::quantised_float: {
        float number = 0.0f;
        if (!read_quantised(stream, n, p, &number)) {
            return false;
        }
        value.set_float(0, number);
        return set(core::property_type::floating, value);
    }
    case TransportKind::float_vector:
    case TransportKind::quantised_vector: {
        const uint32_t value_type = core::get_property_value_type(property_id);
        const uint32_t count = vector_component_count(value_type);
        if (count == 0) {
            return false;
        }
        // Components that do not travel keep the receiver's values.
        float components[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        Property current;
        // The current value is fetched just when some component is missing: a vector3 needs mask
        // bits 0b111, so mask 0b0101 takes the second from the object. A stored value with another
        // component count is not used, and missing components are then 0.
        if ((mask & low_mask(count)) != low_mask(count) && object.get_property(property_id, current) &&
            vector_component_count(core::get_property_value_type(current.id)) == count) {
            store_multicomponent_property(current, components);
        }
        // All four mask bits are walked, even for shorter vectors, because the sender wrote one
        // component per set bit; a component beyond the type's count is read and then left out.
        for (uint32_t i = 0; i < 4; ++i) {
            if ((mask & (1u << i)) == 0) {
                continue;
            }
            float component = 0.0f;
            if (kind == static_cast<uint32_t>(TransportKind::float_vector)) {
                if (!stream.read_checked(32, &word)) {
                    return false;
                }
                component = std::bit_cast<float>(word);
            } else if (!read_quantised(stream, n, p, &component)) {
                return false;
            }
            components[i] = component;
        }
        return set(value_type, retrieve_multicomponent_property(components, value_type));
    }
    case TransportKind::object_handle: {
        ObjectHandle handle = 0;
        if (!read_handle(stream, &handle)) {
            return false;
        }
        value.set_u32(0, handle);
        return set(core::property_type::unsigned_integer, value);
    }
    case TransportKind::string: {
        uint32_t length = 0;
        // The sender aligned to a byte before the length, so the reader must as well. The length
        // is checked against both the limit and the bits left, because it sizes the loop that
        // fills the fixed array.
        if (!stream.align_read() || !stream.read_checked(16, &length) || length > transport_string_length_limit ||
            stream.get_bit_count() < length * 16 || !core::string_server.is_registered()) {
            return false;
        }
        char16_t units[transport_string_length_limit];
        for (uint32_t i = 0; i < length; ++i) {
            units[i] = static_cast<char16_t>(stream.read_bits(16));
        }
        core::String* const string = core::string_server.create_string();
        if (!string->append_utf16(units, length)) {
            core::destroy_object(string);
            return false;
        }
        // The string is tied to the object before its handle is stored as a property. If the
        // object refuses the property, the string is destroyed below, as nothing would refer to
        // it.
        ServerObject::attach_to_owner(string, &object);
        value.set_u32(0, string->get_handle());
        if (!set(core::property_type::unsigned_integer, value)) {
            core::destroy_object(string);
            return false;
        }
        return true;
    }
    }
    return false;
}

// Reads the body written by serialize_object, pair by pair. It stops at the first failure, and
// properties set before that stay on the object.
bool TransportFormatManager::deserialize_object(uint32_t format, ServerObject& object, NetworkStream& stream) const {
    if (format == generic_message_format) {
        return read_generic_form(stream, object);
    }
    // A peer naming a format this machine has not defined is out of step.
    if (format >= message_format_count || !formats_[format].active) {
        return false;
    }
    const MessageFormat& record = formats_[format];
    for (uint32_t i = 0; i < record.pair_count; ++i) {
        const FormatPair& pair = pairs_[record.first_pair + i];
        if (!deserialize_property(object, stream, pair.property_id, pair.transport_format)) {
            return false;
        }
    }
    return true;
}

}  // namespace zolt::network
