/*
 * Lets scripts query data tables by resource handle. Each call builds a fresh DataTableView with
 * get_table, runs one lookup on it and turns a failed lookup into a plain value, since the
 * functions answer bare numbers, vectors or bools rather than optionals. No view is kept between
 * calls, so nothing here holds on to a resource's bytes. The 28-byte record getters share two
 * helpers that differ only in what they read from the record, and bind_data_table_builtins ties
 * the functions to their builtin ids.
 */
#include "zolt/core/resources/data_table_builtins.h"

#include "zolt/core/builtins/builtin_binding.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/core/resources/data_table.h"
#include "zolt/core/resources/resource_info.h"
#include "zolt/core/resources/resource_object.h"

namespace zolt::core {
namespace {

// Only a resource object has resource data; any other object answers an
// empty view, whose reads all fail.
DataTableView get_table(ObjectHandle handle) {
    const ServerObject* const object = resolve_handle(handle);
    // The server type has to be checked before the downcast below, which does no check of its own.
    if (object == nullptr || get_handle_server_type(object->get_handle()) != server_type::resource) {
        return {nullptr, 0};
    }
    const auto* const resource = static_cast<const ResourceObject*>(object);
    // Both are needed: the object gives the bytes, its info gives the size that bounds the reads.
    if (resource->get_data() == nullptr || resource->get_info() == nullptr) {
        return {nullptr, 0};
    }
    return {resource->get_data(), resource->get_info()->unpacked_size};
}

float word_as_float(uint32_t word) {
    return word_to_float(word);
}

// The byte offsets count from the record's start, and their order is the order of the lanes. The
// record number is checked once for all four, and a record that is not found gives four zeros.
geometry::Vector4 read_record28_floats(AnyHandle table, uint32_t record, const uint32_t (&byte_offsets)[4]) {
    const DataTableView view = get_table(table);
    const std::optional<uint64_t> offset = view.find_record28(record);
    if (!offset) {
        return {0.0f, 0.0f, 0.0f, 0.0f};
    }
    float lanes[4];
    for (uint32_t lane = 0; lane < 4; ++lane) {
        // find_record28 has already made sure of 28 bytes, so the largest offset passed here, 24,
        // still has its 4 bytes.
        lanes[lane] = view.read_f32(*offset + byte_offsets[lane]).value_or(0.0f);
    }
    return {lanes[0], lanes[1], lanes[2], lanes[3]};
}

// A record that is not found and a stored 0 both answer 0; get_table_count gives the range of
// valid record numbers.
uint32_t read_record28_u16(AnyHandle table, uint32_t record, uint32_t byte_offset) {
    const DataTableView view = get_table(table);
    const std::optional<uint64_t> offset = view.find_record28(record);
    return offset ? view.read_u16(*offset + byte_offset).value_or(0) : 0;
}

}  // namespace

// Row and column are both keys of the table's single key index, and this and the next two getters
// differ in the header word that locates their run table.
uint32_t get_table_run_value_a(AnyHandle table, uint32_t row_key, uint32_t column_key) {
    return get_table(table).find_run_value(data_table_header::run_table_a, row_key, column_key).value_or(0);
}

uint32_t get_table_run_value_b(AnyHandle table, uint32_t row_key, uint32_t column_key) {
    return get_table(table).find_run_value(data_table_header::run_table_b, row_key, column_key).value_or(0);
}

// Found just as in the a and b tables; only the final step turns the word into a float.
float get_table_run_float(AnyHandle table, uint32_t row_key, uint32_t column_key) {
    return word_as_float(
        get_table(table).find_run_value(data_table_header::run_table_c, row_key, column_key).value_or(0));
}

uint32_t find_table_record_word0(AnyHandle table, uint32_t key) {
    return get_table(table).find_record_word(key, 0).value_or(0);
}

uint32_t find_table_record_word1(AnyHandle table, uint32_t key) {
    return get_table(table).find_record_word(key, 1).value_or(0);
}

uint32_t find_table_record_word2(AnyHandle table, uint32_t key) {
    return get_table(table).find_record_word(key, 2).value_or(0);
}

// Tells a missing key from one whose record words are 0, which the record getters cannot do.
bool has_table_key(AnyHandle table, uint32_t key) {
    return get_table(table).find_key_index(key).has_value();
}

// Answers presence only, and the offset is dropped. A section at offset 0 would still count as
// found, because has_value is tested and not the number.
bool find_table_section(AnyHandle table, uint32_t key) {
    return get_table(table).find_section(key).has_value();
}

float get_table_section_value(AnyHandle table, uint32_t section_key, uint32_t key) {
    return word_as_float(get_table(table).find_section_value(section_key, key).value_or(0));
}

// The key is checked against the byte block's own range, so has_table_key says nothing about
// whether a byte exists for it.
uint32_t get_table_byte(AnyHandle table, uint32_t key) {
    return get_table(table).get_byte(key);
}

// Header word 0 is a count only in tables of 28-byte records. In key-indexed tables the same word
// is the offset of the key index, and this would answer that offset.
uint32_t get_table_count(AnyHandle table) {
    return get_table(table).read_u32(data_table_header::key_index_or_count).value_or(0);
}

uint32_t get_table_record28_u16_0(AnyHandle table, uint32_t record) {
    return read_record28_u16(table, record, 0);
}

uint32_t get_table_record28_u16_2(AnyHandle table, uint32_t record) {
    return read_record28_u16(table, record, 2);
}

// Shares two floats with vector b: byte 12 is the third lane here and the last there, byte 16 the
// last lane here and the first there.
geometry::Vector4 get_table_record28_vector_a(AnyHandle table, uint32_t record) {
    return read_record28_floats(table, record, {4, 8, 12, 16});
}

geometry::Vector4 get_table_record28_vector_b(AnyHandle table, uint32_t record) {
    return read_record28_floats(table, record, {16, 20, 24, 12});
}

// Id and function are both template arguments, so each pairing is fixed at compile time; the table
// passed in is what receives them.
void bind_data_table_builtins(BuiltinTable& table) {
    bind_builtin<BuiltinId::get_table_run_value_a, &get_table_run_value_a>(table);
    bind_builtin<BuiltinId::get_table_run_value_b, &get_table_run_value_b>(table);
    bind_builtin<BuiltinId::get_table_run_float, &get_table_run_float>(table);
    bind_builtin<BuiltinId::find_table_record_word0, &find_table_record_word0>(table);
    bind_builtin<BuiltinId::find_table_record_word1, &find_table_record_word1>(table);
    bind_builtin<BuiltinId::find_table_record_word2, &find_table_record_word2>(table);
    bind_builtin<BuiltinId::has_table_key, &has_table_key>(table);
    bind_builtin<BuiltinId::find_table_section, &find_table_section>(table);
    bind_builtin<BuiltinId::get_table_section_value, &get_table_section_value>(table);
    bind_builtin<BuiltinId::get_table_byte, &get_table_byte>(table);
    bind_builtin<BuiltinId::get_table_count, &get_table_count>(table);
    bind_builtin<BuiltinId::get_table_record28_u16_0, &get_table_record28_u16_0>(table);
    bind_builtin<BuiltinId::get_table_record28_u16_2, &get_table_record28_u16_2>(table);
    bind_builtin<BuiltinId::get_table_record28_vector_a, &get_table_record28_vector_a>(table);
    bind_builtin<BuiltinId::get_table_record28_vector_b, &get_table_record28_vector_b>(table);
}

}  // namespace zolt::core
