/*
 * Reads, checks and builds the header of a wave bank: a 12-byte head, a table of fixed-size wave
 * records and the zero-terminated file paths that records refer to by offset. The two readers test
 * no bounds, so check_wave_bank has to accept a header before other code walks its records.
 * build_wave_bank writes the same layout and ends by running that check on its own result.
 */
#include "zolt/sound/resources/wave_bank_format.h"

#include <cinttypes>
#include <cstdio>

#include "libs/io/little_endian_fields.h"

namespace zolt::sound {
namespace {

// Returns false in every case, so a caller can report and refuse in one statement. The default
// index stands for a fault of the bank as a whole and leaves the wave number out. Text beyond 159
// characters is cut.
bool fail_wave_bank(std::string* error, uint32_t header_id, const char* what, uint32_t index = UINT32_MAX) {
    char text[160];
    if (index == UINT32_MAX) {
        std::snprintf(text, sizeof text, "wave bank 0x%08" PRIx32 ": %s", header_id, what);
    } else {
        std::snprintf(text, sizeof text, "wave bank 0x%08" PRIx32 ": wave %" PRIu32 ": %s", header_id, index, what);
    }
    if (error != nullptr) {
        *error = text;
    }
    return false;
}

// An empty path is refused as well: with offset 5, a zero at byte 8 passes and a zero at byte 5
// does not. An offset at or past the header's end never enters the loop.
bool has_terminated_path(const uint8_t* header, uint32_t header_size, uint32_t offset) {
    for (uint32_t at = offset; at < header_size; ++at) {
        if (header[at] == 0) {
            return at > offset;
        }
    }
    return false;
}

}  // namespace

// The offsets 0, 2, 4 and 8 must stay the same as those build_wave_bank writes.
WaveBankHeader read_wave_bank_header(const uint8_t* header) {
    return {read_field<uint16_t>(header, 0), read_field<uint8_t>(header, 2), read_field<uint32_t>(header, 4),
            read_field<uint32_t>(header, 8)};
}

WaveRecord read_wave_record(const uint8_t* header, uint32_t index) {
    const uint32_t table = read_field<uint32_t>(header, 8);
    // The index is widened before the multiplication, so on a 64-bit platform a large one does not
    // wrap at 32 bits. The caller must keep it below the wave count.
    const uint8_t* const record = header + table + size_t{index} * wave_record_size;
    WaveRecord wave;
    wave.format = read_field<uint16_t>(record, 0);
    wave.channels = read_field<uint16_t>(record, 2);
    wave.flags = read_field<uint8_t>(record, 4);
    wave.sample_rate = read_field<uint16_t>(record, 6);
    wave.path_offset = read_field<uint32_t>(record, 8);
    // For an external wave this is an offset into its own file, otherwise one into the data
    // resource.
    wave.data_offset = read_field<uint32_t>(record, 16);
    wave.data_size = read_field<uint32_t>(record, 20);
    wave.loop_start = read_field<uint32_t>(record, 24);
    wave.loop_length = read_field<uint32_t>(record, 28);
    wave.duration = read_field<float>(record, 32);
    return wave;
}

bool check_wave_bank(uint32_t header_id, const uint8_t* header, uint32_t header_size, uint32_t data_size,
                     std::string* error) {
    // Comes before any read of the header, which may be null when its size is 0.
    if (header_size < wave_bank_header_size) {
        return fail_wave_bank(error, header_id, "the header is shorter than 12 bytes");
    }
    const WaveBankHeader bank = read_wave_bank_header(header);
    // Proves that the whole table lies inside the header, so the loop below can read each record.
    if (!fits_within(bank.wave_table_offset, bank.wave_count, wave_record_size, header_size)) {
        return fail_wave_bank(error, header_id, "the wave count and table offset run past the header");
    }
    for (uint32_t index = 0; index < bank.wave_count; ++index) {
        const WaveRecord wave = read_wave_record(header, index);
        const bool is_vorbis_wave = wave.format == wave_format::vorbis;
        if (wave.format > wave_format::xma) {
            return fail_wave_bank(error, header_id, "unknown format", index);
        }
        // Vorbis waves need a bank of nonzero kind and the others a bank of kind 0; only xma
        // passes in either.
        if (wave.format != wave_format::xma && is_vorbis_wave != (bank.kind != 0)) {
            return fail_wave_bank(error, header_id, "the format does not match the bank's kind", index);
        }
        if (wave.channels == 0 || wave.channels > 2 || wave.sample_rate == 0) {
            return fail_wave_bank(error, header_id, "channels or sample rate out of range", index);
        }
        const bool is_external = (wave.flags & wave_flag::external_file) != 0;
        // The size of an external wave is not compared with its file, which is not opened here;
        // read_external_waves leaves zeros for whatever the file lacks.
        if (is_external) {
            if ((bank.flags & wave_bank_flag_external_files) == 0) {
                return fail_wave_bank(error, header_id, "an external wave in a bank without external files", index);
            }
            if (!has_terminated_path(header, header_size, wave.path_offset)) {
                return fail_wave_bank(error, header_id, "the file path is not a terminated text inside the header",
                                      index);
            }
        } else if (!fits_within(wave.data_offset, 1, wave.data_size, data_size)) {
            return fail_wave_bank(error, header_id, "the data runs past the data resource", index);
        }
        // Vorbis data is compressed and has no fixed bytes per frame, so the block tests apply
        // only to the other formats. With a block of 4, a size of 4098 leaves 2 bytes over and is
        // refused.
        if (!is_vorbis_wave) {
            const uint32_t block = get_wave_block_size(wave);
            if (wave.data_size % block != 0) {
                return fail_wave_bank(error, header_id, "the data size is not a whole number of sample frames", index);
            }
            // The loop fields count bytes, and are looked at only when the wave loops. In 4000
            // bytes with a block of 4, a start of 1000 allows a length of 3000, while 3004 runs
            // past the end.
            if ((wave.flags & wave_flag::loops) != 0 &&
                (wave.loop_start % block != 0 || wave.loop_length % block != 0 ||
                 !fits_within(wave.loop_start, 1, wave.loop_length, wave.data_size))) {
                return fail_wave_bank(error, header_id, "the loop region lies outside the data", index);
            }
        }
    }
    return true;
}

// header and data must not be null, though error may be. When the result is false both can hold a
// half-built bank, which must not be used.
bool build_wave_bank(uint32_t header_id, bool is_vorbis, const std::vector<WaveDescription>& waves,
                     std::vector<uint8_t>* header, std::vector<uint8_t>* data, std::string* error) {
    bool has_external = false;
    for (const WaveDescription& wave : waves) {
        // One external wave is enough to set the bank's flag, without which the final check would
        // refuse that wave.
        has_external = has_external || !wave.external_path.empty();
    }
    const uint32_t table_offset = wave_bank_header_size;
    const uint32_t count = static_cast<uint32_t>(waves.size());
    // Room for the full table is made first, so paths added later follow it and no record moves.
    // Fields not written below stay 0, such as the path offset of a wave without a file.
    header->assign(table_offset + size_t{count} * wave_record_size, 0);
    data->clear();
    write_field<uint16_t>(*header, 0, is_vorbis ? 1 : 0);
    write_field<uint8_t>(*header, 2, has_external ? wave_bank_flag_external_files : 0);
    write_field<uint32_t>(*header, 4, count);
    write_field<uint32_t>(*header, 8, table_offset);
    for (uint32_t index = 0; index < count; ++index) {
        const WaveDescription& wave = waves[index];
        const uint32_t record = table_offset + index * wave_record_size;
        // The record keeps the rate in 16 bits: 48000 fits, while 96000 would be cut to 30464.
        if (wave.sample_rate == 0 || wave.sample_rate > 0xFFFF) {
            return fail_wave_bank(error, header_id, "the sample rate does not fit 16 bits", index);
        }
        if ((wave.format == wave_format::vorbis) != is_vorbis) {
            return fail_wave_bank(error, header_id, "the format does not match the bank's kind", index);
        }
        uint8_t flags = wave.loops ? wave_flag::loops : 0;
        write_field<uint16_t>(*header, record + 0, wave.format);
        write_field<uint16_t>(*header, record + 2, wave.channels);
        write_field<uint16_t>(*header, record + 6, static_cast<uint16_t>(wave.sample_rate));
        write_field<uint32_t>(*header, record + 24, wave.loop_start);
        write_field<uint32_t>(*header, record + 28, wave.loop_length);
        write_field<float>(*header, record + 32, wave.duration);
        if (!wave.external_path.empty()) {
            flags |= wave_flag::external_file;
            // Taken before the path is added: with a header of 300 bytes, a path of 9 characters
            // starts at 300 and the header grows to 310. Growing can move the vector's memory, so
            // records are addressed by offset, not by pointer.
            const uint32_t path_offset = static_cast<uint32_t>(header->size());
            header->insert(header->end(), wave.external_path.begin(), wave.external_path.end());
            header->push_back(0);
            write_field<uint32_t>(*header, record + 8, path_offset);
            write_field<uint32_t>(*header, record + 16, wave.external_offset);
            write_field<uint32_t>(*header, record + 20, wave.external_size);
        } else {
            if (data->size() + wave.data.size() > UINT32_MAX) {
                return fail_wave_bank(error, header_id, "the data resource would exceed 4 GiB", index);
            }
            // The data's size before the insert is the wave's offset: waves of 100 and 50 bytes
            // start at 0 and 100.
            write_field<uint32_t>(*header, record + 16, static_cast<uint32_t>(data->size()));
            write_field<uint32_t>(*header, record + 20, static_cast<uint32_t>(wave.data.size()));
            data->insert(data->end(), wave.data.begin(), wave.data.end());
        }
        // Written last, because the external branch may have added its bit.
        write_field<uint8_t>(*header, record + 4, flags);
    }
    // Covers what the loop above did not test, such as the channel count, whole sample frames and
    // loop regions.
    return check_wave_bank(header_id, header->data(), static_cast<uint32_t>(header->size()),
                           static_cast<uint32_t>(data->size()), error);
}

}  // namespace zolt::sound
