/*
 * Keeps a code resource open by handle and turns its bytes into what the interpreter reads: an
 * entry table, a code range, a fusion table and blocks. Creating, loading and moving resources all
 * pass through check_versions, which derives these again and ends in rebuild_fusion_table. The
 * pointers lead into the resource's own memory, so they hold only until the resources move.
 * Linking into the code server's chain comes after that check, which is where the chain index is
 * read from the header. One counter shared by the code objects tells readers when derived data has
 * changed.
 */
#include "zolt/core/script/code_object.h"
#include "zolt/core/object_server/property_ids.h"

#include <cinttypes>
#include <cstdint>

#include "libs/utility/fatal_error.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/core/script/code_fusion.h"
#include "zolt/core/script/code_resource_format.h"
#include "zolt/core/script/code_server.h"

namespace zolt::core {
namespace {

// The id without its top byte; get_property answers to this form and to the full id, while
// set_property takes the full id only.
constexpr uint32_t selected_property_key = core::property_id::code::selected & 0xFFFFFFu;
constexpr uint32_t signed_integer_type_word = property_type::signed_integer << 24;
constexpr uint32_t check_message_capacity = 256;

}  // namespace

void CodeObject::initialize(uint32_t resource_id) {
    reference_count_ = 0;
    resource_handle_ = resource_server.create_object_internal(resource_id)->get_handle();
    check_versions();
    code_server.link_object(this);
    // The first object linked into a chain with no selection becomes the selected one; later ones
    // leave the selection as it is.
    if (code_server.get_selected_object(chain_index_) == nullptr) {
        code_server.set_selected_object(chain_index_, this);
    }
}

void CodeObject::finalize() {
    // False after a load that returned early, so such an object is not taken out of a chain it
    // never joined.
    if (is_linked_) {
        if (code_server.get_selected_object(chain_index_) == this) {
            code_server.set_selected_object(chain_index_, nullptr);
        }
        code_server.unlink_object(this);
    }
    if (ResourceObject* const resource = get_resource()) {
        resource_server.destroy_object_internal(resource);
    }
    resource_handle_ = 0;
    entry_table_ = nullptr;
    code_start_ = nullptr;
    entry_count_ = 0;
    code_size_ = 0;
    // Swapping with an empty temporary releases the memory, where clear() would keep the capacity.
    std::vector<uint16_t>().swap(fusion_table_);
    ++layout_generation_;
}

void CodeObject::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    write_u32(stream, reference_count_);
    write_u32(stream, resource_handle_);
}

bool CodeObject::load(storage::LoadStream& stream) {
    is_linked_ = false;
    if (!ServerObject::load(stream) || !read_u32(stream, reference_count_) || !read_u32(stream, resource_handle_)) {
        return false;
    }
    // Tested here so that a stale handle makes the load return false; check_versions would panic
    // on it.
    if (get_resource() == nullptr) {
        return false;
    }
    check_versions();
    // The server's own record restores the selected objects.
    code_server.link_object(this);
    return true;
}

void CodeObject::resources_moved() {
    check_versions();
}

bool CodeObject::get_property(uint32_t id, Property& out) const {
    if (id == selected_property_key || id == core::property_id::code::selected) {
        out.set_u32(signed_integer_type_word, is_selected() ? 1 : 0);
        return true;
    }
    return ServerObject::get_property(id, out);
}

bool CodeObject::set_property(uint32_t id, const Property& value) {
    if (id != core::property_id::code::selected) {
        return false;
    }
    if (value.get_u32() != 0) {
        code_server.set_selected_object(chain_index_, this);
    } else if (is_selected()) {
        // Reached only when this object holds the selection, so writing 0 to another object of the
        // chain changes nothing.
        code_server.set_selected_object(chain_index_, nullptr);
    }
    return true;
}

void CodeObject::check_versions() {
    const ResourceObject* const resource = get_resource();
    if (resource == nullptr) {
        ZOLT_PANIC("code object 0x%08" PRIx32 " has no resource", get_handle());
    }
    const auto* const bytes = static_cast<const uint8_t*>(resource->get_data());
    const uint32_t size = get_resource_size();
    const CodeResourceCheckResult result = check_code_resource(bytes, size);
    if (result.check != CodeResourceCheck::intact) {
        char message[check_message_capacity];
        describe_code_resource_check(result, get_resource_id(), message, sizeof message);
        ZOLT_ERROR("%s", message);
    }
    const CodeResourceHeader& header = result.header;
    chain_index_ = get_code_chain_index(header.identity);
    key_ = get_code_key(header.identity);
    entry_table_ = bytes + header.entry_table_offset;
    entry_count_ = header.entry_count;
    code_start_ = bytes + header.code_offset;
    code_size_ = header.code_end_offset - header.code_offset;
    // The operands' alignment counts from the code start.
    if (reinterpret_cast<uintptr_t>(code_start_) % code_alignment != 0) {
        ZOLT_PANIC("the code of resource 0x%08" PRIx32 " is not aligned to 4 bytes in memory", get_resource_id());
    }
    rebuild_fusion_table();
}

void CodeObject::rebuild_fusion_table() {
    ++layout_generation_;
    // For 10 code bytes, run entries take words 0 to 10, record numbers start at word 11 and
    // records at word 22, 16 words each. The blocks are built afterwards because they replace
    // entries of the finished table with their own marks.
    fusion::build_fusion_table(code_start_, code_size_, fusion_table_);
    std::vector<uint32_t> entries(entry_count_);
    for (uint32_t index = 0; index < entry_count_; ++index) {
        entries[index] = get_entry_offset(index);
    }
    blocks_.build(code_start_, code_size_, entries, fusion_table_);
}

uint32_t CodeObject::get_entry_offset(uint32_t entry_index) const {
    return entry_index < entry_count_ ? read_code_entry(entry_table_, entry_index) : 0xFFFFFFFFu;
}

ResourceObject* CodeObject::get_resource() const {
    // A handle of another server's type yields null here and never reaches the typed lookup.
    if (get_handle_server_type(resource_handle_) != server_type::resource) {
        return nullptr;
    }
    return resource_server.get_typed_object(resource_handle_);
}

uint32_t CodeObject::get_resource_id() const {
    const ResourceObject* const resource = get_resource();
    return resource != nullptr && resource->get_info() != nullptr ? resource->get_info()->id : 0;
}

const uint8_t* CodeObject::get_resource_bytes() const {
    const ResourceObject* const resource = get_resource();
    return resource != nullptr ? static_cast<const uint8_t*>(resource->get_data()) : nullptr;
}

uint32_t CodeObject::get_resource_size() const {
    const ResourceObject* const resource = get_resource();
    return resource != nullptr && resource->get_info() != nullptr ? resource->get_info()->unpacked_size : 0;
}

bool CodeObject::is_selected() const {
    // The link test comes first because chain_index_ is 0 until a header has been read, and that
    // would ask about chain 0.
    return is_linked_ && code_server.get_selected_object(chain_index_) == this;
}

}  // namespace zolt::core
