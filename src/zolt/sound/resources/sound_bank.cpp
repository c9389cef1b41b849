/*
 * Opens a sound bank by number, keeps its wave banks open and makes the playlist draws. Playing
 * takes two steps: choose_sound turns a cue index into a sound index, and choose_wave turns that
 * into a wave index and a wave bank number. Records are decoded from the resource at each call,
 * through a handle looked up anew. The only thing a draw changes in the bank is the state byte of
 * its cue or sound, so initialize must have sized those arrays first.
 */
#include "zolt/sound/resources/sound_bank.h"

#include <string>

#include "libs/utility/fatal_error.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/resources/resource_info.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/core/script_objects/random_generator.h"
#include "zolt/sound/resources/sound_bank_server.h"
#include "zolt/sound/resources/wave_bank_server.h"

namespace zolt::sound {
namespace {}  // namespace

// Walks the weights until their running sum passes the draw. With weights 10, 30 and 60 a draw of
// 35 gives sums 10 and 40 and picks index 1; with index 1 excluded the total falls to 70 and the
// same draw picks index 2. An entry of weight 0 is never picked.
uint32_t choose_random_variation(uint32_t total_weight, const uint16_t* weights, uint32_t count, uint8_t excluded) {
    if (excluded != no_previous_choice && excluded < count) {
        total_weight -= weights[excluded];
    }
    // Without this test, total_weight - 1 would wrap to the largest 32-bit value.
    if (total_weight == 0) {
        ZOLT_PANIC("Playlist total weight is greater than sum of variation weights.");
    }
    const uint32_t draw = core::random_integer(0, total_weight - 1);
    uint32_t sum = 0;
    for (uint32_t index = 0; index < count; ++index) {
        if (index == excluded) {
            continue;
        }
        sum += weights[index];
        if (sum > draw) {
            return index;
        }
    }
    ZOLT_PANIC("Playlist total weight is greater than sum of variation weights.");
}

uint32_t choose_variation(uint16_t type, const uint16_t* weights, uint32_t count, uint32_t total_weight,
                          uint8_t& state) {
    // A single entry needs no draw. Its weights are not compared by check_playlist, and type 1
    // would have nothing left after excluding it.
    if (count == 1) {
        state = 0;
        return 0;
    }
    uint32_t choice = 0;
    switch (type) {
    case 0:
        choice = choose_random_variation(total_weight, weights, count, no_previous_choice);
        break;
    case 1:
        choice = choose_random_variation(total_weight, weights, count, state);
        break;
    case 2:
        // The sum is made in 32 bits, so 255 does not wrap to 0. Three entries play as 0, 1, 2, 0.
        choice = state == no_previous_choice || state + 1u >= count ? 0 : state + 1u;
        break;
    default:
        ZOLT_PANIC("Unexpected playlist type.");
    }
    // Playlists hold at most 255 entries, so the choice is at most 254 and cannot be mistaken for
    // no_previous_choice.
    state = static_cast<uint8_t>(choice);
    return choice;
}

void SoundBank::initialize(uint32_t number) {
    number_ = number & sound_bank_number_mask;
    use_count = 0;
    const uint32_t id = get_sound_bank_id(number_);
    core::ResourceObject* const resource = core::resource_server.open_resource(id);
    // Stored before the check, because get_data finds the resource through this handle.
    resource_ = resource->get_handle();
    std::string error;
    // Without info the size is 0, which check_sound_bank refuses before it reads a byte.
    const uint32_t size = resource->get_info() != nullptr ? resource->get_info()->unpacked_size : 0;
    if (!check_sound_bank(id, get_data(), size, &error)) {
        ZOLT_ERROR("%s", error.c_str());
    }
    const SoundBankHeader header = read_sound_bank_header(get_data());
    for (uint32_t slot = 0; slot < header.wave_bank_count; ++slot) {
        wave_banks_[slot] = wave_bank_server.open(read_sound_bank_wave_bank(get_data(), slot));
    }
    // With no previous choice, a first draw of type 1 excludes nothing and type 2 starts at entry
    // 0.
    cue_states_.assign(header.cue_count, no_previous_choice);
    sound_states_.assign(header.sound_count, no_previous_choice);
}

void SoundBank::finalize() {
    cue_states_ = {};
    sound_states_ = {};
    // Slots past the bank's own count are null and are skipped.
    for (WaveBank*& wave_bank : wave_banks_) {
        if (wave_bank != nullptr) {
            wave_bank_server.release(wave_bank);
            wave_bank = nullptr;
        }
    }
    if (core::ResourceObject* const resource = core::find_resource_object(resource_)) {
        core::resource_server.destroy_object_internal(resource);
    }
    resource_ = 0;
    number_ = 0;
    use_count = 0;
}

bool SoundBank::load(storage::LoadStream& stream) {
    if (!ServerObject::load(stream)) {
        return false;
    }
    // The handle and pointers are cleared without a release, so finalize would find no wave banks
    // to give back.
    resource_ = 0;
    for (WaveBank*& wave_bank : wave_banks_) {
        wave_bank = nullptr;
    }
    // The qualified name calls PooledServer's own version, not an override. The object must not be
    // touched afterwards.
    sound_bank_server.PooledServer::destroy_object_internal(this);
    return true;
}

const uint8_t* SoundBank::get_data() const {
    core::ResourceObject* const resource = core::find_resource_object(resource_);
    return resource != nullptr ? static_cast<const uint8_t*>(resource->get_data()) : nullptr;
}

uint32_t SoundBank::get_cue_count() const {
    return read_sound_bank_header(get_data()).cue_count;
}

uint32_t SoundBank::get_sound_count() const {
    return read_sound_bank_header(get_data()).sound_count;
}

// In bank 5, id 1200 found at index 3 turns 0x000004B0 into 0x00050003. A reference that already
// has a bank number is returned as it is, without comparing it with this bank's.
bool SoundBank::find_cue(CueReference& reference) const {
    if (get_cue_bank_number(reference) != 0) {
        return true;
    }
    const uint32_t wanted = reference & cue_low_mask;
    const uint32_t count = get_cue_count();
    uint32_t empty = count;
    for (uint32_t index = 0; index < count; ++index) {
        const uint16_t id = read_sound_bank_cue(get_data(), index).cue_id;
        // Id 0 marks an empty slot, so a request for id 0 matches nothing.
        if (id == wanted && id != 0) {
            reference = (number_ << cue_bank_shift) | index;
            return true;
        }
        if (id == 0 && empty == count) {
            empty = index;
        }
    }
    reference = (number_ << cue_bank_shift) | (empty & cue_low_mask);
    return false;
}

SoundBankCue SoundBank::get_cue(uint32_t index) const {
    return read_sound_bank_cue(get_data(), index);
}

SoundBankSound SoundBank::get_sound(uint32_t index) const {
    return read_sound_bank_sound(get_data(), index);
}

uint32_t SoundBank::choose_sound(uint32_t cue_index) {
    const SoundBankCue cue = get_cue(cue_index);
    // Large enough for a checked playlist. The cue must be a filled slot, since the check passes
    // over those with id 0.
    uint16_t weights[maximum_playlist_length];
    const uint32_t count = cue.variation_count;
    for (uint32_t i = 0; i < count; ++i) {
        weights[i] = read_sound_variation(get_data(), cue.first_variation + i).weight;
    }
    const uint32_t choice =
        choose_variation(cue.playlist_type, weights, count, cue.total_weight, cue_states_[cue_index]);
    return read_sound_variation(get_data(), cue.first_variation + choice).index;
}

uint32_t SoundBank::choose_wave(uint32_t sound_index, uint32_t& wave_bank_number) {
    const SoundBankSound sound = get_sound(sound_index);
    uint16_t weights[maximum_playlist_length];
    const uint32_t count = sound.variation_count;
    for (uint32_t i = 0; i < count; ++i) {
        weights[i] = read_wave_variation(get_data(), sound.first_variation + i).weight;
    }
    const uint32_t choice =
        choose_variation(sound.playlist_type, weights, count, sound.total_weight, sound_states_[sound_index]);
    // The choice counts from the playlist's start: first_variation 12 and choice 2 read entry 14.
    const PlaylistEntry entry = read_wave_variation(get_data(), sound.first_variation + choice);
    wave_bank_number = entry.wave_bank;
    return entry.index;
}

}  // namespace zolt::sound
