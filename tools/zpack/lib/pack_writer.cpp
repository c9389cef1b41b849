/*
 * Lays a pack out in memory and computes its checksums. build_pack first converts the resources to
 * stored bytes and directory entries while adding up offsets, then allocates the pack and fills it
 * through the io writers. It ends with seal_pack, which works on the finished bytes alone and can
 * be run again after a field is edited. format_pack_list is independent of both and produces the
 * text of a list.
 */
#include "pack_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "libs/utility/crc32.h"
#include "lz_packer.h"

namespace zolt::tools {

// Both size checks come before the pack is assigned, so on failure the caller's vector is
// unchanged.
bool build_pack(const PackDescription& description, std::vector<uint8_t>* pack, std::string* error) {
    const uint64_t directory_offset = io::pack_data_block_offset + io::pack_data_block_size;
    const uint64_t directory_size = uint64_t{io::resource_entry_size} * description.resources.size();
    std::vector<core::ResourceEntry> entries;
    std::vector<StoredBytes> stored;
    entries.reserve(description.resources.size());
    stored.reserve(description.resources.size());
    // Kept in 64 bits so the sum below cannot wrap before it is compared with the 32-bit limit.
    uint64_t offset = directory_offset + directory_size;
    for (const PackResource& resource : description.resources) {
        if (resource.data.size() > std::numeric_limits<uint32_t>::max()) {
            *error = "a resource larger than 4 GiB";
            return false;
        }
        const uint32_t size = static_cast<uint32_t>(resource.data.size());
        stored.push_back(make_stored_bytes(resource.data.data(), size, resource.allow_packing));
        const std::vector<uint8_t>& bytes = stored.back().bytes;
        if (offset + bytes.size() > std::numeric_limits<uint32_t>::max()) {
            *error = "the pack would be larger than 4 GiB";
            return false;
        }
        core::ResourceEntry entry{};
        entry.id = resource.id;
        entry.flags = resource.flags;
        // Covers the bytes as stored, so for a packed resource it includes the leading CRC word
        // and the stream.
        entry.stored_crc = compute_crc32(bytes.data(), bytes.size());
        entry.unpacked_size = size;
        // Equal to unpacked_size exactly when the data is stored as is, since packing is kept only
        // if it saves a byte: 100 bytes with a stream of 60 are stored as 64.
        entry.stored_size = static_cast<uint32_t>(bytes.size());
        entry.offset = static_cast<uint32_t>(offset);
        entries.push_back(entry);
        offset += bytes.size();
    }

    // Sized before any writer runs, because they write straight into this memory.
    pack->assign(offset, 0);
    io::PackHeader header{};
    header.magic = io::pack_magic;
    header.endian_marker = io::pack_endian_marker;
    header.file_type = io::pack_file_type;
    header.version = description.version;
    header.data_size = io::pack_data_block_size;
    io::write_pack_header(header, pack->data());
    io::PackDataBlock data_block{};
    data_block.entry_count = static_cast<uint32_t>(entries.size());
    data_block.directory_offset = static_cast<uint32_t>(directory_offset);
    data_block.pack_key = description.key;
    io::write_pack_data_block(data_block, pack->data() + io::pack_data_block_offset);
    for (size_t index = 0; index < entries.size(); ++index) {
        io::write_resource_entry(entries[index], pack->data() + directory_offset + index * io::resource_entry_size);
        std::copy(stored[index].bytes.begin(), stored[index].bytes.end(), pack->begin() + entries[index].offset);
    }
    seal_pack(pack);
    return true;
}

// The order matters because each checksum lies inside what the next one covers: the directory CRC
// is a field of the data block, and the data CRC a field of the header. A pack too short for both
// blocks is left as it is.
void seal_pack(std::vector<uint8_t>* pack) {
    uint8_t* bytes = pack->data();
    if (pack->size() < io::pack_data_block_offset + io::pack_data_block_size) {
        return;
    }
    io::PackDataBlock data_block = io::read_pack_data_block(bytes + io::pack_data_block_offset);
    const uint64_t directory_size = uint64_t{data_block.entry_count} * io::resource_entry_size;
    // A directory that reaches past the end keeps its old CRC, while the other two are still
    // renewed.
    if (data_block.directory_offset + directory_size <= pack->size()) {
        data_block.directory_crc = compute_crc32(bytes + data_block.directory_offset, directory_size);
        io::write_pack_data_block(data_block, bytes + io::pack_data_block_offset);
    }
    io::PackHeader header = io::read_pack_header(bytes);
    header.data_crc = compute_crc32(bytes + io::pack_data_block_offset, io::pack_data_block_size);
    // compute_pack_header_crc works on the bytes, so the new data CRC has to be written there
    // first.
    io::write_pack_header(header, bytes);
    header.header_crc = io::compute_pack_header_crc(bytes);
    io::write_pack_header(header, bytes);
}

// Each name, the last included, ends with a newline. On failure text still holds the names before
// the refused one.
bool format_pack_list(const std::vector<std::string>& names, std::string* text, std::string* error) {
    text->clear();
    for (const std::string& name : names) {
        if (name.empty() || name.find_first_of(" \t\r\n") != std::string::npos) {
            *error = "the pack name \"" + name + "\" cannot stand in a pack list";
            return false;
        }
        *text += name;
        *text += '\n';
    }
    return true;
}

}  // namespace zolt::tools
