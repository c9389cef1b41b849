/*
 * Builds, writes and checks the words that open a save. Writer and checker share make_save_header,
 * so the checker compares the stream with the very header this game would write. Once the length
 * is known to suffice, all eleven words are read even after a mismatch, which leaves the stream
 * just behind the header.
 */
#include "zolt/storage/save_header.h"

namespace zolt::storage {

namespace {

// Words 9 and 10, the save id and the time, differ from save to save and are not compared.
constexpr uint32_t checked_word_count = 9;
constexpr uint32_t format_word = 3;

// Indexed by word position, so the order must follow make_save_header.
const char* const mismatch_reasons[checked_word_count] = {
    "not a save of this game",          "not a save of this game",
    "not a save of this game",          "another save format",
    "not a save of this game",          "written by another engine version",
    "another script constants version", "written with other script code",
    "not a save of this game",
};

}  // namespace

void make_save_header(uint32_t code_crc, uint32_t save_id, uint32_t time, uint32_t (&words)[save_header_word_count]) {
    // The letters read from the lowest byte up: 0x5A is "Z", 0x54 is "T".
    words[0] = 0x544C4F5A;  // "ZOLT"
    words[1] = 0x12345678;
    words[2] = 0x45564153;  // "SAVE"
    words[format_word] = save_format;
    words[4] = 0x4E565251;  // "QRVN"
    words[5] = 0x10200000;
    words[6] = 0x4ABA5CE5;
    words[7] = code_crc;
    words[8] = 16382;
    words[9] = save_id;
    words[10] = time;
}

void write_save_header(SaveStream& stream, uint32_t code_crc, uint32_t save_id, uint32_t time) {
    uint32_t words[save_header_word_count];
    make_save_header(code_crc, save_id, time, words);
    for (const uint32_t word : words) {
        stream.write_u32(word);
    }
}

const char* check_save_header(LoadStream& stream, uint32_t code_crc, uint32_t* format) {
    // A stream this short leaves *format untouched.
    if (!stream.can_read(save_header_size)) {
        return "too short for a save";
    }
    uint32_t expected[save_header_word_count];
    make_save_header(code_crc, 0, 0, expected);
    const char* reason = nullptr;
    for (uint32_t index = 0; index < save_header_word_count; ++index) {
        const uint32_t word = stream.read_u32();
        if (index == format_word) {
            *format = word;
            // The older format skips the comparison with 8, which it would fail.
            if (word == save_format_before_server_order) {
                continue;
            }
        }
        // The first difference wins, so a foreign file is called that and not a save of another
        // version.
        if (index < checked_word_count && word != expected[index] && reason == nullptr) {
            reason = mismatch_reasons[index];
        }
    }
    return reason;
}

}  // namespace zolt::storage
