/*
 * Builds wave banks and sound banks in temporary packs, opens them through their servers and
 * checks what comes back: wave bytes, cue lookups and the draws of playlists. Banks are added to
 * the packs first, then the packs are started, and only then is a bank opened by its number. Each
 * open adds a holder that a release must give back; a wave bank goes with its last holder, while a
 * sound bank stays cached until unused banks are released. Bad data ends the process, so those
 * cases run in a child process and are recognised by its error output.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "support/child_process.h"
#include "zolt/sound/sound_test_world.h"

namespace zolt::sound {
namespace {

using test::Bytes;

// Neighbouring samples always differ, so data that is shifted or cut shows up in a comparison.
// Past 32767 the cast wraps to negative values, which the 44100 sample wave reaches.
std::vector<int16_t> ramp(uint32_t count) {
    std::vector<int16_t> samples(count);
    for (uint32_t i = 0; i < count; ++i) {
        samples[i] = static_cast<int16_t>(i);
    }
    return samples;
}

TEST(WaveBankServer, OpensABankWithItsWavesAndKeepsItWhileHeld) {
    test::SoundPacks packs;
    WaveDescription second = test::make_pcm_wave(ramp(44100), 44100);
    WaveDescription missing;
    missing.external_path = "waves\\missing.raw";
    missing.external_size = 600;
    WaveDescription outside;
    outside.external_path = "outside.raw";
    // The offset skips the four bytes of "head", so the wave starts at "ABCDEF".
    outside.external_offset = 4;
    outside.external_size = 1000;
    packs.add_wave_bank(1, false, {second, missing, outside});
    packs.start();
    // Six bytes after the offset: the rest of the wave is silence.
    std::ofstream(packs.get_folder() / "outside.raw", std::ios::binary) << "headABCDEF";
    // The external paths are relative and outside.raw lies in the packs' folder, so this scope has
    // to be in place before the bank is opened.
    test::FolderScope inside(packs.get_folder());

    WaveBank* const bank = wave_bank_server.open(1);
    EXPECT_EQ(wave_bank_server.open(1), bank);
    EXPECT_FALSE(bank->is_vorbis_bank());
    WaveBuffer buffer{};
    ASSERT_TRUE(bank->get_wave_buffer(0, buffer));
    // 88200 bytes of 16-bit mono at 44100 Hz: exactly one second.
    EXPECT_EQ(buffer.byte_count, 88200u);
    EXPECT_FLOAT_EQ(buffer.seconds, 1.0f);
    EXPECT_EQ(std::memcmp(buffer.data, second.data.data(), 88200), 0);
    // A wave whose file is missing does not stop the bank from opening; it reads as silence of its
    // declared size, 600 bytes.
    const uint8_t* const silent = bank->get_wave_data(1);
    EXPECT_EQ(std::count(silent, silent + 600, 0), 600);
    const uint8_t* const read = bank->get_wave_data(2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read), 6), "ABCDEF");
    EXPECT_EQ(std::count(read + 6, read + 1000, 0), 994);
    // The bank has waves 0 to 2, so index 3 is the first one past the end: a null pointer from one
    // call, false from the other.
    EXPECT_EQ(bank->get_wave_data(3), nullptr);
    EXPECT_FALSE(bank->get_wave_buffer(3, buffer));

    // The bank was opened twice, so the first release leaves it alive and only the second one
    // frees it.
    wave_bank_server.release(bank);
    EXPECT_EQ(wave_bank_server.get_live_count(), 1u);
    wave_bank_server.release(bank);
    EXPECT_EQ(wave_bank_server.get_live_count(), 0u);
}

TEST(BankServers, ABrokenBankIsRefusedWhenItOpensWithItsId) {
    struct Case {
        const char* name;
        void (*add)(test::SoundPacks&);
        void (*open)();
        const char* report;
    };
    const Case cases[] = {
        {"wave data past the resource",
         [](test::SoundPacks& packs) {
             Bytes header, data;
             std::string error;
             build_wave_bank(get_wave_bank_header_id(2), false, {test::make_pcm_wave(ramp(100), 22050)}, &header, &data,
                             &error);
             // 100 samples of 16 bits take 200 bytes, so cutting the data to 150 leaves the header
             // describing more than is there.
             data.resize(150);
             packs.add_wave_bank_bytes(2, header, data);
         },
         [] { wave_bank_server.open(2); }, "wave bank 0x4f002002: wave 0: the data runs past the data resource"},
        {"cue table past the resource",
         [](test::SoundPacks& packs) {
             Bytes bank;
             std::string error;
             build_sound_bank({}, {{5, 0, 0, 0, {{0, 0, 1}}}}, {test::make_sound(1, 0)}, &bank, &error);
             // The bank is built whole and then damaged in its first byte alone, so the refusal
             // can come from nothing else.
             bank[0] = 200;
             packs.add_sound_bank_bytes(3, bank);
         },
         [] { sound_bank_server.open(3); }, "sound bank 0x4f001003: the cue table runs past the resource"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const test::ChildResult result = test::run_in_child([&] {
            test::SoundPacks packs;
            row.add(packs);
            packs.start();
            row.open();
        });
        // Either a crash or a non-zero exit code counts as a refusal; the text below makes sure it
        // was for the expected reason.
        EXPECT_FALSE(result.exited && result.exit_code == 0);
        EXPECT_NE(result.standard_error.find(row.report), std::string::npos) << result.standard_error;
    }
}

class SoundBankTest : public ::testing::Test {
protected:
    void SetUp() override {
        packs_.add_wave_bank(1, false, {test::make_pcm_wave(ramp(10), 22050), test::make_pcm_wave(ramp(20), 22050)});
        // Cue 7: three sounds in sequence; cue 8: weighted without repeat;
        // cue 1000: a single sound; an empty slot between them.
        std::vector<CueDescription> cues = {
            {7, 1, 9, 2, {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}}},
            {0, 0, 0, 0, {}},
            {8, 2, 3, 1, {{0, 0, 1}, {0, 1, 3}}},
            {1000, 0, 0, 0, {{0, 2, 5}}},
        };
        std::vector<SoundDescription> sounds = {test::make_sound(1, 0), test::make_sound(1, 1), test::make_sound(1, 0)};
        // Sound 2 is the only one with two waves, both from wave bank 1, so that the choice of a
        // wave can be tested as well as the choice of a sound.
        sounds[2].waves = {{1, 0, 1}, {1, 1, 1}};
        sounds[2].sound.playlist_type = 2;
        packs_.add_sound_bank(4, {1}, cues, sounds);
        packs_.start();
    }
    test::SoundPacks packs_;
};

TEST_F(SoundBankTest, CueReferencesResolveByIdIndexAndDefaultBank) {
    SoundBank* const bank = sound_bank_server.open(4);
    // A plain id has nothing in its upper 16 bits. The lookup rewrites it in place as bank number
    // and slot index: id 8 is in slot 2 of bank 4.
    CueReference reference = 8;
    EXPECT_TRUE(bank->find_cue(reference));
    EXPECT_EQ(reference, (4u << 16) | 2u);
    // Already resolved: taken as an index without a search.
    reference = (3u << 16) | 42u;
    // This bank is number 4 and has four slots, yet the reference passes unchanged, so true does
    // not mean that the cue was looked up.
    EXPECT_TRUE(bank->find_cue(reference));
    EXPECT_EQ(reference, (3u << 16) | 42u);
    // Unknown: the first empty slot.
    reference = 77;
    // The reference is overwritten even on failure, so a caller has to look at the result and not
    // at the reference.
    EXPECT_FALSE(bank->find_cue(reference));
    EXPECT_EQ(reference, (4u << 16) | 1u);

    sound_bank_server.default_bank_a = 4;
    sound_bank_server.default_bank_b = 9;
    // Ids without a bank number are split between the two defaults: 999 still goes to the first
    // and 1000 already to the second. A bank number in the upper bits overrides both.
    EXPECT_EQ(sound_bank_server.get_bank_number(999), 4u);
    EXPECT_EQ(sound_bank_server.get_bank_number(1000), 9u);
    EXPECT_EQ(sound_bank_server.get_bank_number((6u << 16) | 1000u), 6u);
    sound_bank_server.release(bank);
}

TEST_F(SoundBankTest, PlaylistsDrawInSequenceWithoutRepeatsAndAlone) {
    SoundBank* const bank = sound_bank_server.open(4);
    std::vector<uint32_t> sequence;
    for (int i = 0; i < 5; ++i) {
        // The argument is the slot, not the cue's id: slot 0 holds cue 7, slot 2 cue 8 and slot 3
        // cue 1000. After its third sound the sequence wraps to the first.
        sequence.push_back(bank->choose_sound(0));
    }
    EXPECT_EQ(sequence, (std::vector<uint32_t>{0, 1, 2, 0, 1}));
    uint32_t previous = bank->choose_sound(2);
    for (int i = 0; i < 50; ++i) {
        const uint32_t next = bank->choose_sound(2);
        // Cue 8 has two sounds, so never repeating means strict alternation, even though one
        // weighs three times the other.
        EXPECT_NE(next, previous);
        previous = next;
    }
    EXPECT_EQ(bank->choose_sound(3), 2u);
    uint32_t wave_bank = 0;
    EXPECT_EQ(bank->choose_wave(2, wave_bank), 0u);
    // After wave 0 the other wave of the sound must follow; its bank number comes back through the
    // second argument.
    EXPECT_EQ(bank->choose_wave(2, wave_bank), 1u);
    EXPECT_EQ(wave_bank, 1u);
    sound_bank_server.release(bank);
}

TEST_F(SoundBankTest, ABankStaysCachedAfterItsLastHolderUntilUnusedBanksAreReleased) {
    SoundBank* const bank = sound_bank_server.open(4);
    EXPECT_EQ(sound_bank_server.open(4), bank);
    // Opening the sound bank also opened the wave bank it lists.
    EXPECT_EQ(wave_bank_server.get_live_count(), 1u);
    sound_bank_server.release(bank);
    sound_bank_server.release(bank);
    EXPECT_EQ(sound_bank_server.get_live_count(), 1u);
    sound_bank_server.release_unused_banks();
    EXPECT_EQ(sound_bank_server.get_live_count(), 0u);
    // The wave banks it listed go with it.
    EXPECT_EQ(wave_bank_server.get_live_count(), 0u);
}

TEST(PlaylistChoice, TheWeightedDrawFollowsTheWeightsAndBadDataIsFatal) {
    const uint16_t weights[3] = {1, 0, 3};
    std::map<uint32_t, uint32_t> counts;
    uint8_t state = no_previous_choice;
    for (int i = 0; i < 4000; ++i) {
        ++counts[choose_variation(0, weights, 3, 4, state)];
    }
    // A variation of weight 0 is never drawn. Indexing the map adds a zero count for it, so the
    // read works without an entry.
    EXPECT_EQ(counts[1], 0u);
    // Weight 3 of a total of 4 gives 0.75. Over 4000 draws the standard deviation is about 0.007,
    // so chance alone will hardly ever leave the tolerance.
    EXPECT_NEAR(counts[2] / 4000.0, 0.75, 0.05);
    state = 2;
    // Excluding the heaviest leaves only the first.
    EXPECT_EQ(choose_random_variation(4, weights, 3, 2), 0u);

    const test::ChildResult bad_type = test::run_in_child([&] { choose_variation(5, weights, 3, 4, state); });
    EXPECT_NE(bad_type.standard_error.find("Unexpected playlist type."), std::string::npos);
    // The weights add up to 4, so a stated total of 900 contradicts them.
    const test::ChildResult heavy =
        test::run_in_child([&] { choose_random_variation(900, weights, 3, no_previous_choice); });
    EXPECT_NE(heavy.standard_error.find("Playlist total weight is greater than sum of variation weights."),
              std::string::npos);
}

}  // namespace
}  // namespace zolt::sound
