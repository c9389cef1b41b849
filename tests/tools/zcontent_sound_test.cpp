/*
 * Exercises the compiler that turns a JSON sound description and its WAV or Ogg Vorbis sources
 * into wave bank and sound bank resources. The fixture writes a small set of source files into a
 * temporary folder, then each test hands a description's text to the compiler and looks at the
 * banks or the error it gives back. Accepted output is read with the engine's own checks and
 * record readers, so the compiler and the engine's format have to agree. Refusals are matched on
 * message text: the path of the description comes first, then the place of the mistake.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "libs/io/temporary_folder.h"
#include "support/audio_capture.h"
#include "support/vorbis_encoder.h"
#include "zcontent/lib/sound_description.h"
#include "zcontent/lib/wav_reader.h"
#include "zolt/sound/resources/sound_bank_format.h"
#include "zolt/sound/resources/wave_bank_format.h"

namespace zolt::tools {
namespace {

// GoogleTest builds a new fixture and runs SetUp for each test, so every test has its own folder
// and may add or overwrite sources without touching another test's files.
class SoundDescriptionTest : public ::testing::Test {
protected:
    // Writes good sources beside ones that must be refused. The names matter, because the
    // descriptions in the tests refer to these files by them.
    void SetUp() override {
        // 4410 frames at 44100 Hz last 0.1 s, the duration the first test expects, and 4410 is
        // also the upper bound quoted when a loop start is out of range.
        tone_ = test::make_sine(4410, 44100, 441.0, 0.5);
        write("tone.wav", make_wav(tone_, 1, 44100));
        write("stereo.wav", make_wav(test::make_sine(2000, 22050, 441.0, 0.5, 2), 2, 22050));
        // 8820 samples at 44100 Hz give the 0.2 s that the Vorbis record must report.
        write("rain.ogg", test::encode_vorbis(test::make_sine(8820, 44100, 300.0, 0.3), 1, 44100));
        // Twelve bytes: a valid RIFF/WAVE opening with no chunk after it, so the reader recognises
        // the file and then finds neither format nor data.
        write("broken.wav", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
        // Three ways to end up without frames: an empty wave at an ordinary rate, an empty one at
        // 96000 Hz, and a single frame at 96000 Hz. The rate is above the 65535 Hz a wave may
        // have, and all three must be refused with the same message.
        write("empty.wav", make_wav({}, 1, 44100));
        write("empty_fast.wav", make_wav({}, 1, 96000));
        write("one_fast.wav", make_wav({1000}, 1, 96000));
    }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) {
        // The stream is a temporary, so it is flushed and closed at the end of the statement and
        // the file is complete before a compile reads it.
        std::ofstream(folder_.get_path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The description is passed as text and sounds.json is never written here. Its path still
    // counts: sources are found beside it, and messages begin with it.
    bool compile(const std::string& text, std::vector<SoundResource>* out, std::string* error) {
        return compile_sound_description(text, folder_.get_path("sounds.json"), out, error);
    }
    // Looks a resource up by id and answers a reference into the given list, so that list must
    // outlive the result and stay unchanged while it is used.
    static const std::vector<uint8_t>& find(const std::vector<SoundResource>& banks, uint32_t id) {
        for (const SoundResource& bank : banks) {
            if (bank.id == id) {
                return bank.data;
            }
        }
        // Static, because the function returns a reference; an id that is not found gives this
        // empty vector rather than a dangling one.
        static const std::vector<uint8_t> none;
        return none;
    }

    test::TemporaryFolder folder_;
    // The samples of tone.wav, kept so that the compiled bank's data can be compared with them
    // byte for byte.
    std::vector<int16_t> tone_;
};

// Covers both kinds of wave bank, every playlist field the first test reads, and a sound bank that
// draws on both wave banks. Loop points are given here in sample frames, and sound 1 mixes a wave
// of bank 2 with one of bank 1.
const char* const sample_description = R"({
  "wave_banks": [
    {"number": 1, "waves": [
      {"name": "tone", "source": "tone.wav", "loop": true, "loop_start": 441, "loop_length": 2205},
      {"name": "stereo", "source": "stereo.wav"}]},
    {"number": 2, "waves": [{"name": "rain", "source": "rain.ogg", "loop": true}]}
  ],
  "sound_banks": [
    {"number": 3,
     "sounds": [
       {"name": "hum", "waves": [{"wave": "tone"}], "volume": [-300, 0], "pitch": [-100, 100],
        "positional": true, "curve": [200, 100], "inner_distance": 2, "maximum_distance": 20,
        "cone": {"inner": 0.25, "outer": 0.5, "outside_level": -1200}, "reverb_send": -1000},
       {"name": "weather", "waves": [{"wave": "rain", "weight": 2}, {"wave": "stereo", "weight": 1}],
        "playlist": "random_no_repeat", "fade_in": 0.5, "fade_out": 1.5}],
     "cues": [
       {"id": 10, "category": 2, "priority": 7, "sounds": [{"sound": "hum"}]},
       {"id": 1000, "playlist": "sequence", "sounds": [{"sound": "weather"}, {"sound": "hum"}]}]}
  ]
})";

TEST_F(SoundDescriptionTest, BuildsWaveBanksFromWavAndOggAndASoundBankThatNamesThem) {
    std::vector<SoundResource> banks;
    std::string error;
    ASSERT_TRUE(compile(sample_description, &banks, &error)) << error;
    // Each of the two wave banks becomes a header resource and a data resource, and the sound bank
    // is one more: 2 x 2 + 1 = 5.
    ASSERT_EQ(banks.size(), 5u);

    // The last digits of an id carry the bank number: 0x4F002001 is the header of wave bank 1,
    // 0x4F003001 its data, and 0x4F001003 below is sound bank 3.
    const std::vector<uint8_t>& header = find(banks, 0x4F002001);
    const std::vector<uint8_t>& data = find(banks, 0x4F003001);
    ASSERT_TRUE(sound::check_wave_bank(0x4F002001, header.data(), static_cast<uint32_t>(header.size()),
                                       static_cast<uint32_t>(data.size()), &error))
        << error;
    const sound::WaveRecord tone = sound::read_wave_record(header.data(), 0);
    EXPECT_EQ(tone.format, sound::wave_format::pcm_16);
    EXPECT_EQ(tone.sample_rate, 44100u);
    // The record holds the loop in bytes, the description in frames. A mono 16-bit frame is 2
    // bytes, so start 441 becomes 882 and length 2205 becomes 4410.
    EXPECT_EQ(tone.loop_start, 882u);
    EXPECT_EQ(tone.loop_length, 4410u);
    EXPECT_NEAR(tone.duration, 0.1f, 1e-6f);
    // PCM samples must pass through unchanged, starting at the offset the record gives within the
    // data resource.
    EXPECT_EQ(std::memcmp(data.data() + tone.data_offset, tone_.data(), tone.data_size), 0);
    EXPECT_EQ(sound::read_wave_record(header.data(), 1).channels, 2);

    const std::vector<uint8_t>& vorbis_header = find(banks, 0x4F002002);
    const sound::WaveRecord rain = sound::read_wave_record(vorbis_header.data(), 0);
    EXPECT_EQ(sound::read_wave_bank_header(vorbis_header.data()).kind, 1);
    EXPECT_EQ(rain.format, sound::wave_format::vorbis);
    // The tolerance is wider than for the PCM wave above, whose length follows exactly from its
    // frame count.
    EXPECT_NEAR(rain.duration, 0.2f, 1e-3f);
    EXPECT_EQ(rain.flags & sound::wave_flag::loops, sound::wave_flag::loops);

    const std::vector<uint8_t>& bank = find(banks, 0x4F001003);
    ASSERT_TRUE(sound::check_sound_bank(0x4F001003, bank.data(), static_cast<uint32_t>(bank.size()), &error)) << error;
    const sound::SoundBankHeader sound_header = sound::read_sound_bank_header(bank.data());
    // The sounds use waves from banks 1 and 2, and the sound bank has to list both.
    EXPECT_EQ(sound_header.wave_bank_count, 2u);
    const sound::SoundBankCue cue = sound::read_sound_bank_cue(bank.data(), 1);
    EXPECT_EQ(cue.cue_id, 1000);
    // Type 2 is what "sequence" compiles to; the cue keeps its two sounds as two variations.
    EXPECT_EQ(cue.playlist_type, 2);
    EXPECT_EQ(cue.variation_count, 2);
    const sound::SoundBankSound hum = sound::read_sound_bank_sound(bank.data(), 0);
    EXPECT_EQ(hum.flags, sound::sound_flag_positional);
    // The description gives two curve levels, while the stored curve has four points; the second
    // given level, 100, must be found at index 1.
    EXPECT_EQ(hum.curve_point_count, 4);
    EXPECT_EQ(hum.curve_levels[1], 100);
    EXPECT_EQ(hum.cone_outside_level, -1200);
    const sound::SoundBankSound weather = sound::read_sound_bank_sound(bank.data(), 1);
    // The sum of the two wave weights, 2 for rain and 1 for stereo.
    EXPECT_EQ(weather.total_weight, 3);
    // Variations lie in one table shared by the bank, and a sound points at its first. Adding 1
    // reaches "stereo", the second wave of wave bank 1, hence index 1.
    const sound::PlaylistEntry second = sound::read_wave_variation(bank.data(), weather.first_variation + 1);
    EXPECT_EQ(second.wave_bank, 1u);
    EXPECT_EQ(second.index, 1);
}

TEST_F(SoundDescriptionTest, MistakesAreRefusedWithTheFileTheBankTheEntryAndTheKey) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Rows change one thing in an otherwise small description. Less obvious ones: loop start 5000
    // lies past the 4410 frames of tone.wav; number 5000 is above 4095, the most that three hex
    // digits of an id can hold; volume [0, -5] has its ends swapped. With random_no_repeat and
    // weights 3 and 0, nothing can be drawn once the first wave has just played, although the
    // total weight is not zero.
    const Case cases[] = {
        {R"({"wave_banks": [{"number": 1, "waves": [{"name": "a", "source": "missing.wav"}]}]})",
         "wave bank 1: wave \"a\": \"source\": "},
        {R"({"wave_banks": [{"number": 1, "waves": [{"name": "a", "source": "broken.wav"}]}]})",
         "broken.wav: the format or data chunk is missing"},
        {R"({"wave_banks": [{"number": 1, "waves": [{"name": "a", "source": "empty.wav"}]}]})",
         "empty.wav: the wave has no sample frames"},
        {R"({"wave_banks": [{"number": 1, "waves": [{"name": "a", "source": "empty_fast.wav"}]}]})",
         "empty_fast.wav: the wave has no sample frames"},
        {R"({"wave_banks": [{"number": 1, "waves": [{"name": "a", "source": "one_fast.wav"}]}]})",
         "one_fast.wav: the wave has no sample frames"},
        {R"({"wave_banks": [{"number": 1, "waves": [{"name": "a", "source": "tone.wav"},
            {"name": "b", "source": "rain.ogg"}]}]})",
         "a bank holds either WAV or Ogg Vorbis waves, not both"},
        {R"({"wave_banks": [{"number": 1, "waves": [{"name": "a", "source": "tone.wav"},
            {"name": "a", "source": "tone.wav"}]}]})",
         "the name is given to two waves"},
        {R"({"wave_banks": [{"number": 1, "waves": [{"name": "a", "source": "tone.wav", "loop": true,
            "loop_start": 5000}]}]})",
         "\"loop_start\": expected a whole number from 0 to 4410"},
        {R"({"wave_banks": [{"number": 5000, "waves": []}]})", "\"number\": expected a whole number from 1 to 4095"},
        {R"({"sound_banks": [{"number": 1, "sounds": [{"name": "s", "waves": [{"wave": "nothing"}]}], "cues": []}]})",
         "sound bank 1: sound \"s\": \"waves\": \"nothing\" names no wave of the description"},
        {R"({"wave_banks": [{"number": 1, "waves": [{"name": "a", "source": "tone.wav"}]}],
            "sound_banks": [{"number": 1, "sounds": [{"name": "s", "waves": [{"wave": "a"}]}],
            "cues": [{"id": 4, "sounds": [{"sound": "t"}]}]}]})",
         "sound bank 1: cue 0: \"sounds\": \"t\" names no sound of the bank"},
        {R"({"wave_banks": [{"number": 1, "waves": [{"name": "a", "source": "tone.wav"}]}],
            "sound_banks": [{"number": 1, "sounds": [{"name": "s", "waves": [{"wave": "a"}], "volume": [0, -5]}],
            "cues": []}]})",
         "\"volume\": expected [lowest, highest]"},
        {R"({"wave_banks": [{"number": 1, "waves": [{"name": "a", "source": "tone.wav"}]}],
            "sound_banks": [{"number": 1, "sounds": [{"name": "s", "waves": [{"wave": "a"}]}],
            "cues": [{"id": 4, "category": 4, "sounds": [{"sound": "s"}]}]}]})",
         "\"category\": expected a whole number from 0 to 3"},
        {R"({"wave_banks": [{"number": 1, "waves": [{"name": "a", "source": "tone.wav"}]}],
            "sound_banks": [{"number": 1, "sounds": [{"name": "s", "playlist": "shuffle", "waves": [{"wave": "a"}]}],
            "cues": []}]})",
         "\"playlist\": expected random, random_no_repeat or sequence"},
        {R"({"wave_banks": [{"number": 1, "waves": [{"name": "a", "source": "tone.wav"}]}],
            "sound_banks": [{"number": 1, "sounds": [{"name": "s", "playlist": "random_no_repeat",
            "waves": [{"wave": "a", "weight": 3}, {"wave": "a", "weight": 0}]}], "cues": []}]})",
         "sound 0: no weight to draw from"},
        {R"({"sound_banks": [{"number": 1, "sound": []}]})", "sound bank 0: \"sound\": unknown key"},
        {R"([1, 2])", "description: expected an object"},
    };
    for (const Case& row : cases) {
        std::vector<SoundResource> banks;
        std::string error;
        EXPECT_FALSE(compile(row.text, &banks, &error)) << row.text;
        // Position 0 means the message opens with the description's path; the row's own text may
        // follow anywhere after it.
        EXPECT_EQ(error.find(folder_.get_path("sounds.json") + ": "), 0u) << error;
        EXPECT_NE(error.find(row.message), std::string::npos) << error;
    }
}

// Ogg Vorbis waves are decoded whole once, every link of a chain checked,
// and a refusal names the file, or the bank by its number.
TEST_F(SoundDescriptionTest, VorbisWavesThatWouldFailInTheGameAreRefused) {
    // Encodes a fifth of a second of mono tone at the given rate. The serial is a parameter
    // because the links of a chained Ogg stream need different serial numbers.
    const auto mono = [](uint32_t rate, uint32_t serial) {
        return test::encode_vorbis(test::make_sine(rate / 5, rate, 300.0, 0.3), 1, rate, 0.4f, serial);
    };
    const std::vector<uint8_t> six =
        test::encode_vorbis(test::make_sine(4410, 22050, 300.0, 0.3, 6), 6, 22050, 0.4f, 2);
    // An Ogg chain is simply one complete stream after another, so joining the bytes is enough.
    // The first stream is taken by value and extended, which leaves the caller's copy alone.
    const auto chain = [](std::vector<uint8_t> first, const std::vector<uint8_t>& second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    // Each chain differs in one property only: here the channel count, 1 then 6 at the same 22050
    // Hz, and in the next the rate, 44100 then 192000 Hz, both mono.
    write("six_link.ogg", chain(mono(22050, 1), six));
    write("fast_link.ogg", chain(mono(44100, 1), mono(192000, 2)));
    write("six.ogg", six);
    write("fast.ogg", mono(192000, 1));
    write("twice.ogg", chain(mono(44100, 1), mono(44100, 2)));
    // A byte changed in the audio of a middle page: the page fails its
    // checksum, where the decoder would meet a hole.
    std::vector<uint8_t> holed = test::encode_vorbis(test::make_sine(3 * 44100, 44100, 300.0, 0.3), 1, 44100);
    // XOR with a value other than zero is certain to change the byte, and three seconds of sound
    // put the middle of the file well past the stream's header pages.
    holed[holed.size() / 2] ^= 0x55;
    write("holed.ogg", holed);
    // Held in a variable so that both iterators below come from the same vector. Dropping 20 bytes
    // leaves the last page's header promising more body than the file has.
    const std::vector<uint8_t> whole = mono(44100, 1);
    write("cut.ogg", std::vector<uint8_t>(whole.begin(), whole.end() - 20));
    struct Case {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"six_link.ogg", "six_link.ogg: not Ogg Vorbis data the decoder accepts: the links of the chain differ"},
        {"fast_link.ogg", "fast_link.ogg: not Ogg Vorbis data the decoder accepts: the links of the chain differ"},
        {"six.ogg", "six.ogg: 6 channels at 22050 Hz; a wave has 1 or 2 channels at up to 65535 Hz"},
        {"holed.ogg", "holed.ogg: not Ogg Vorbis data the decoder accepts: an Ogg page fails its checksum"},
        {"cut.ogg", "cut.ogg: not Ogg Vorbis data the decoder accepts: an Ogg page body runs past the data"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.source);
        const std::string text = std::string(R"({"wave_banks": [{"number": 9, "waves": [{"name": "a", "source": ")") +
                                 row.source + R"(", "loop": true}]}]})";
        std::vector<SoundResource> banks;
        std::string error;
        EXPECT_FALSE(compile(text, &banks, &error));
        EXPECT_EQ(error.find(folder_.get_path("sounds.json") + ": wave bank 9: "), 0u) << error;
        EXPECT_NE(error.find(row.message), std::string::npos) << error;
        // A resource id of zero in the text would tell the user nothing about which bank is at
        // fault.
        EXPECT_EQ(error.find("0x00000000"), std::string::npos) << error;
    }
    // A chain of links of one shape plays through.
    std::vector<SoundResource> banks;
    // Two mono links at 44100 Hz with serials 1 and 2. This guards against a check that refuses
    // every chain instead of only those whose links differ.
    std::string error;
    EXPECT_TRUE(
        compile(R"({"wave_banks": [{"number": 9, "waves": [{"name": "a", "source": "twice.ogg"}]}]})", &banks, &error))
        << error;
}

}  // namespace
}  // namespace zolt::tools
