/*
 * Tests that a wave bank made by build_wave_bank reads back as described, that check_wave_bank
 * refuses damaged headers, and that the builder rejects waves it cannot store. A bank comes as two
 * buffers, a header with records and paths and a separate block of wave data. The checker gets the
 * header bytes but only the size of the data. make_pcm_waves feeds all three tests, and the sizes
 * and offsets they expect are derived from its three waves.
 */
#include "zolt/sound/resources/wave_bank_format.h"

#include <gtest/gtest.h>

#include <functional>

#include "libs/io/little_endian_fields.h"

namespace zolt::sound {
namespace {

std::vector<WaveDescription> make_pcm_waves() {
    WaveDescription tone;
    tone.format = wave_format::pcm_16;
    tone.channels = 1;
    tone.sample_rate = 44100;
    // 88200 bytes of 16-bit mono are 44100 samples, one second at this rate.
    tone.data.assign(88200, 1);
    tone.duration = 1.0f;
    // Copied from the finished tone, so the format, channels and rate set above carry over and
    // only the loop fields and data change.
    WaveDescription loop = tone;
    loop.loops = true;
    loop.loop_start = 200;
    loop.loop_length = 800;
    loop.data.assign(2000, 2);
    WaveDescription outside;
    // This wave brings a path and a range in a file but no data of its own, so it adds nothing to
    // the bank's data block.
    outside.external_path = "waves/outside.raw";
    outside.external_offset = 44;
    outside.external_size = 4000;
    return {tone, loop, outside};
}

TEST(WaveBankFormat, ABuiltBankReadsBackWaveForWave) {
    std::vector<uint8_t> header, data;
    std::string error;
    ASSERT_TRUE(build_wave_bank(0x4f002007, false, make_pcm_waves(), &header, &data, &error)) << error;
    const WaveBankHeader bank = read_wave_bank_header(header.data());
    EXPECT_EQ(bank.kind, 0);
    // No caller passes this flag. The builder sets it because one of the waves lies in an external
    // file.
    EXPECT_EQ(bank.flags, wave_bank_flag_external_files);
    // Must stop the test on failure, since records 0 to 2 are read below.
    ASSERT_EQ(bank.wave_count, 3u);
    const WaveRecord tone = read_wave_record(header.data(), 0);
    EXPECT_EQ(tone.data_offset, 0u);
    EXPECT_EQ(tone.data_size, 88200u);
    EXPECT_EQ(get_wave_block_size(tone), 2u);
    // A 16-bit mono wave of 88200 bytes at 44100 Hz lasts exactly 1.0 s.
    EXPECT_EQ(tone.data_size / get_wave_block_size(tone), tone.sample_rate);
    const WaveRecord loop = read_wave_record(header.data(), 1);
    EXPECT_EQ(loop.flags, wave_flag::loops);
    // The loop's data follows the tone's 88200 bytes directly, without padding.
    EXPECT_EQ(loop.data_offset, 88200u);
    EXPECT_EQ(loop.loop_start, 200u);
    const WaveRecord outside = read_wave_record(header.data(), 2);
    EXPECT_EQ(outside.flags, wave_flag::external_file);
    // The path offset counts from the start of the header, and the path is stored with a closing
    // zero.
    EXPECT_STREQ(reinterpret_cast<const char*>(header.data() + outside.path_offset), "waves/outside.raw");
    // 88200 + 2000 bytes. The external wave's 4000 bytes are not part of the block.
    EXPECT_EQ(data.size(), 90200u);
}

TEST(WaveBankFormat, BrokenBanksAreRefusedWithTheBanksIdAndTheFault) {
    std::vector<uint8_t> good_header, data;
    std::string error;
    ASSERT_TRUE(build_wave_bank(0x4f002007, false, make_pcm_waves(), &good_header, &data, &error)) << error;
    const uint32_t record1 = wave_bank_header_size + wave_record_size;
    const uint32_t record2 = wave_bank_header_size + 2 * wave_record_size;
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* message;
    };
    // In the size row, 88200 + 4000 = 92200 lies past the 90200 bytes of data. An offset of
    // 0xFFFFFF00 plus 2000 wraps in 32 bits to 1744, which would look valid if the sum were not
    // widened. The loop row gives 200 + 1802 = 2002, past a wave of 2000 bytes even when counted
    // in bytes. The "unterminated path" row overwrites the last header byte, which is the closing
    // zero of wave 2's path.
    const Case cases[] = {
        {"short header", [](std::vector<uint8_t>& h) { h.resize(8); }, "shorter than 12 bytes"},
        {"count past the header", [](std::vector<uint8_t>& h) { write_field<uint32_t>(h, 4, 4); }, "wave count"},
        {"huge count", [](std::vector<uint8_t>& h) { write_field<uint32_t>(h, 4, 0x7FFFFFFF); }, "wave count"},
        {"table offset wraps", [](std::vector<uint8_t>& h) { write_field<uint32_t>(h, 8, 0xFFFFFFF0); }, "wave count"},
        {"data past the resource", [&](std::vector<uint8_t>& h) { write_field<uint32_t>(h, record1 + 20, 4000); },
         "wave 1: the data runs past"},
        {"data offset wraps", [&](std::vector<uint8_t>& h) { write_field<uint32_t>(h, record1 + 16, 0xFFFFFF00); },
         "wave 1: the data"},
        {"odd 16-bit size", [&](std::vector<uint8_t>& h) { write_field<uint32_t>(h, record1 + 20, 1999); },
         "whole number"},
        {"loop past the data", [&](std::vector<uint8_t>& h) { write_field<uint32_t>(h, record1 + 28, 1802); },
         "loop region"},
        {"no channels", [&](std::vector<uint8_t>& h) { write_field<uint16_t>(h, record1 + 2, 0); }, "channels"},
        {"five channels", [&](std::vector<uint8_t>& h) { write_field<uint16_t>(h, record1 + 2, 5); }, "channels"},
        {"no sample rate", [&](std::vector<uint8_t>& h) { write_field<uint16_t>(h, record1 + 6, 0); }, "sample rate"},
        {"Vorbis wave in a PCM bank",
         [&](std::vector<uint8_t>& h) { write_field<uint16_t>(h, record1, wave_format::vorbis); }, "kind"},
        {"unknown format", [&](std::vector<uint8_t>& h) { write_field<uint16_t>(h, record1, 9); }, "unknown format"},
        {"unterminated path", [&](std::vector<uint8_t>& h) { h.back() = 'x'; }, "wave 2: the file path"},
        {"path outside the header", [&](std::vector<uint8_t>& h) { write_field<uint32_t>(h, record2 + 8, 0x10000); },
         "wave 2: the file path"},
        {"external wave without the bank flag", [](std::vector<uint8_t>& h) { write_field<uint8_t>(h, 2, 0); },
         "without external files"},
    };
    for (const Case& row : cases) {
        std::vector<uint8_t> header = good_header;
        row.damage(header);
        std::string message;
        // The size is taken after the damage, because the first row shortens the header. The data
        // size stays that of the good bank.
        EXPECT_FALSE(check_wave_bank(0x4F002007, header.data(), static_cast<uint32_t>(header.size()),
                                     static_cast<uint32_t>(data.size()), &message))
            << row.name;
        EXPECT_NE(message.find("wave bank 0x4f002007"), std::string::npos) << row.name << ": " << message;
        EXPECT_NE(message.find(row.message), std::string::npos) << row.name << ": " << message;
    }
}

TEST(WaveBankFormat, TheBuilderRefusesWavesTheFormatCannotHold) {
    std::vector<uint8_t> header, data;
    std::string error;
    std::vector<WaveDescription> waves = make_pcm_waves();
    // The rate is stored in 16 bits, so the largest possible value is 65535.
    waves[0].sample_rate = 96000;
    EXPECT_FALSE(build_wave_bank(0x4f002007, false, waves, &header, &data, &error));
    EXPECT_NE(error.find("wave bank 0x4f002007: wave 0: the sample rate does not fit 16 bits"), std::string::npos)
        << error;
    // Starts again from good waves. Otherwise wave 0 would still be refused for its rate and wave
    // 1 would never be reported.
    waves = make_pcm_waves();
    waves[1].loop_length = 4000;
    EXPECT_FALSE(build_wave_bank(0x4f002007, false, waves, &header, &data, &error));
    EXPECT_NE(error.find("wave bank 0x4f002007: wave 1: the loop region"), std::string::npos) << error;
    // The same waves are accepted when the second argument is false, so the refusal is due to that
    // argument alone.
    EXPECT_FALSE(build_wave_bank(0x4f002007, true, make_pcm_waves(), &header, &data, &error));
}

}  // namespace
}  // namespace zolt::sound
