#pragma once
// The eleven words at the start of every save stream, file or memory slot:
//   "ZOLT", 0x12345678, "SAVE", format 8, "QRVN", engine version 0x10200000,
//   code constants version 0x4ABA5CE5, the CRC of the loaded code, 16382,
//   the id of the save, the time of writing in ticks.
// A save is loaded only when the first nine words are those of this running
// game, but for the format: format 7 holds the servers in the ring order of
// the builds before (format_7_server_order) and still loads. Main thread only.
#include <cstdint>

#include "zolt/core/streams/load_stream.h"
#include "zolt/core/streams/save_stream.h"

namespace zolt::storage {

constexpr uint32_t save_header_word_count = 11;
constexpr uint32_t save_header_size = save_header_word_count * 4;
constexpr uint32_t save_format = 8;
constexpr uint32_t save_format_before_server_order = 7;

// The first nine words as this game writes them, with its code CRC.
void make_save_header(uint32_t code_crc, uint32_t save_id, uint32_t time, uint32_t (&words)[save_header_word_count]);
void write_save_header(SaveStream& stream, uint32_t code_crc, uint32_t save_id, uint32_t time);
// Reads the header; null when it is this game's, with its format, else what
// differs, for the message that refuses the save.
const char* check_save_header(LoadStream& stream, uint32_t code_crc, uint32_t* format);

}  // namespace zolt::storage
