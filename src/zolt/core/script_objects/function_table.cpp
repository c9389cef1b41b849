/*
 * Ties a table to its resource and reads the curve in place, without copying the samples. Creation
 * and loading both end in bind, which checks the data and derives the header, sample pointer and
 * end input from it. Because the pointer leads into the resource's data, bind must run again
 * whenever resources move. Evaluation and the sample properties then read through that pointer.
 */
#include "zolt/core/script_objects/function_table.h"

#include <cstring>

#include "libs/utility/fatal_error.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/resources/resource_info.h"
#include "zolt/core/resources/resource_server.h"

namespace zolt::core {

void FunctionTable::initialize(uint32_t resource_id) {
    // Starts at zero, so the creator must add its own reference; load refuses a record with a
    // count of 0.
    reference_count_ = 0;
    resource_id_ = resource_id;
    ResourceObject* const resource = resource_server.open_resource(resource_id);
    resource_handle_ = resource->get_handle();
    resource->set_context_handle(get_handle());
    bind();
}

void FunctionTable::finalize() {
    // From here on evaluate returns 0 instead of reading data the table no longer holds.
    samples_ = nullptr;
    auto* const resource = static_cast<ResourceObject*>(resource_server.get_object_internal(resource_handle_));
    if (resource != nullptr) {
        // Points the context back at the resource itself, so that it stops naming this table
        // before the resource is given up.
        resource->set_context_handle(resource->get_handle());
        resource_server.destroy_object_internal(resource);
    }
    resource_handle_ = 0;
}

void FunctionTable::bind() {
    const auto* const resource = static_cast<const ResourceObject*>(get_object(resource_handle_));
    const void* const data = resource != nullptr ? resource->get_data() : nullptr;
    const uint32_t size = data != nullptr ? resource->get_info()->unpacked_size : 0;
    const char* error = nullptr;
    // A missing resource arrives here as null data of size 0. The check has to refuse it, since
    // the lines below read through the pointer.
    if (!check_function_table_resource(data, size, &error)) {
        ZOLT_PANIC("function table resource 0x%08x is broken: %s", resource_id_, error);
    }
    header_ = read_function_table_header(data);
    samples_ = static_cast<const uint8_t*>(data) + function_table_header_size;
    // The input of the last sample, one step fewer than there are samples: x0 0, step 0.5 and
    // count 5 give 2.0.
    end_input_ = header_.x0 + header_.step * static_cast<float>(header_.count - 1);
}

float FunctionTable::evaluate(float x) const {
    // The evaluator wants the start of the resource, which lies one header before the samples.
    return samples_ != nullptr ? evaluate_function_table_resource(samples_ - function_table_header_size, x) : 0.0f;
}

void FunctionTable::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    write_u32(stream, reference_count_);
    write_u32(stream, resource_id_);
    write_u32(stream, resource_handle_);
}

bool FunctionTable::load(storage::LoadStream& stream) {
    // Read into locals first, so a refused record leaves the table's own fields unchanged.
    uint32_t reference_count = 0;
    uint32_t resource_id = 0;
    uint32_t resource_handle = 0;
    if (!ServerObject::load(stream) || !read_u32(stream, reference_count) || !read_u32(stream, resource_id) ||
        !read_u32(stream, resource_handle)) {
        return false;
    }
    // The type in the handle is tested before the cast, which checks nothing itself.
    const auto* const resource = static_cast<const ResourceObject*>(
        get_handle_server_type(resource_handle) == server_type::resource ? get_object(resource_handle) : nullptr);
    if (resource == nullptr || resource->get_info() == nullptr || resource->get_info()->id != resource_id ||
        reference_count == 0) {
        return false;
    }
    reference_count_ = reference_count;
    resource_id_ = resource_id;
    resource_handle_ = resource_handle;
    // Data that fails the check here is fatal; it does not make load return false.
    bind();
    return true;
}

bool FunctionTable::get_property(uint32_t id, Property& out) const {
    constexpr uint32_t floating = property_type::floating << 24;
    constexpr uint32_t unsigned_integer = property_type::unsigned_integer << 24;
    if (names_property(id, function_table_property::first_input)) {
        out.set_float(floating, header_.x0);
        return true;
    }
    if (names_property(id, function_table_property::end_input)) {
        out.set_float(floating, end_input_);
        return true;
    }
    if (names_property(id, function_table_property::before_mode)) {
        out.set_u32(unsigned_integer, header_.before_mode);
        return true;
    }
    if (names_property(id, function_table_property::after_mode)) {
        out.set_u32(unsigned_integer, header_.after_mode);
        return true;
    }
    const bool wants_smallest = names_property(id, function_table_property::smallest_sample);
    // Both extremes come from one scan of all samples, repeated on each read: 3, 1, 4 give 1 and
    // 4. Without samples the id goes on to the base class.
    if ((wants_smallest || names_property(id, function_table_property::largest_sample)) && samples_ != nullptr) {
        float smallest;
        std::memcpy(&smallest, samples_, sizeof smallest);
        float largest = smallest;
        for (uint32_t index = 0; index < header_.count; ++index) {
            float value;
            std::memcpy(&value, samples_ + 4 * size_t{index}, sizeof value);
            if (value < smallest) {
                smallest = value;
            }
            if (!(value < largest)) {
                largest = value;
            }
        }
        out.set_float(floating, wants_smallest ? smallest : largest);
        return true;
    }
    return ServerObject::get_property(id, out);
}

}  // namespace zolt::core
