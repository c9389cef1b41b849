/*
 * Loads the stream part of a save file into the shared load buffer and hands it to the base stream
 * once its size and CRC are right. open does all the file work, and later reads are served from
 * memory. Each failure goes to the save status, which keeps the first one, so the close at the end
 * cannot replace an earlier reason.
 */
#include "zolt/core/streams/load_stream_file.h"

#include "libs/io/request.h"
#include "libs/utility/crc32.h"
#include "zolt/core/streams/save_status.h"
#include "zolt/core/streams/save_stream_buffers.h"

namespace zolt::storage {
namespace {
constexpr uint32_t load_file_flags = io::open_read | io::quiet_failure;
constexpr uint32_t crc_size = 4;
}  // namespace

FileLoadStream::FileLoadStream(const SaveFileProvider& provider) : provider_(provider) {}

bool FileLoadStream::open(uint32_t save_id) {
    clear_save_status();
    char path[io::native_path_capacity];
    if (!provider_.make_save_file_path(save_id, path, sizeof path)) {
        record_save_status(save_status_file_error);
        return false;
    }
    io::Request request;
    request.do_open(path, load_file_flags);
    if (!request.handle_error(load_file_flags)) {
        record_save_status_from_error(request.error);
        return false;
    }
    bool loaded = false;
    const uint32_t file_size = request.get_file_size();
    // A file too large for get_file_size to report counts as a bad file, not as a file error. The
    // minimum is tested before the subtraction, which would otherwise wrap for a short file.
    if (request.error != 0 && request.error != io::error_file_too_large) {
        record_save_status_from_error(request.error);
    } else if (request.error != 0 || file_size < save_stream_offset + crc_size ||
               file_size - save_stream_offset > save_stream_capacity) {
        // A stream part shorter than its own CRC is refused as well: it would
        // leave the stream with less than nothing to read.
        record_save_status(save_status_bad_file);
    } else {
        // A file of 16492 bytes has a stream part of 104, of which 100 can be read and 4 are the
        // CRC.
        const uint32_t stream_part_size = file_size - save_stream_offset;
        uint8_t* const buffer = get_file_load_buffer();
        request.do_read(save_stream_offset, buffer, stream_part_size);
        if (!request.handle_error(load_file_flags)) {
            record_save_status_from_error(request.error);
        } else if (compute_crc32(buffer, stream_part_size) != 0) {
            record_save_status(save_status_bad_file);
        } else {
            set_buffer(buffer, stream_part_size - crc_size);
            loaded = true;
        }
    }
    // Refused files come through here too, so an opened file gets its close request whatever the
    // checks found.
    request.do_close();
    if (!request.handle_error(load_file_flags)) {
        record_save_status_from_error(request.error);
        // A failed close fails the load even when the data was good, so the stream gives up the
        // buffer it was just handed.
        set_buffer(nullptr, 0);
        return false;
    }
    return loaded;
}

}  // namespace zolt::storage
