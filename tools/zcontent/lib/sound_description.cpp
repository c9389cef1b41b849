/*
 * Turns a JSON description of wave banks and sound banks into numbered binary resources, two for a
 * wave bank and one for a sound bank. Wave banks are built first, whatever the key order in the
 * text, because each wave they accept enters a shared name table that sounds later look up; cues
 * then refer to the sounds of their own bank by name. Names serve only to make these links and
 * become bank numbers and indices. The first fault stops the work with one message, and a last
 * pass refuses resources that share an id.
 */
#include "sound_description.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "json_document.h"
#include "wav_reader.h"
#include "wave_source.h"
#include "zolt/sound/resources/sound_bank_format.h"
#include "zolt/sound/resources/vorbis_memory_stream.h"
#include "zolt/sound/resources/wave_bank_format.h"
#include "zpack/lib/pack_writer.h"

namespace zolt::tools {
namespace {

using Json = nlohmann::json;

// Where a named wave ended up: the number of its bank and its zero-based position in that bank's
// "waves" array.
struct WaveName {
    uint32_t bank;
    uint16_t index;
};

// State shared by one compilation. The wave bank builder takes it non-const because it adds to the
// name table; the other readers take it const and use it for lookups and fault messages. Wave
// names are therefore unique over the whole description, not just within one bank.
struct SoundContext : DescriptionFaults {
    std::filesystem::path folder;
    std::map<std::string, WaveName> waves;
};

// Reads an optional whole number; both bounds are inclusive. A missing key counts as success and
// leaves the target untouched, so callers store the default there beforehand and test for required
// keys themselves. The readers below follow the same rule.
bool read_integer(const Json& object, const char* key, int64_t low, int64_t high, int64_t* value,
                  const SoundContext& context, const std::string& where) {
    // This test has to come first: operator[] on a const JSON object must not be given a key that
    // is absent.
    if (!object.contains(key)) {
        return true;
    }
    const Json& item = object[key];
    // The type test guards the conversions after it. A value written as 3.0 is a floating-point
    // number to the JSON library and is refused here.
    if (!item.is_number_integer() || item.get<int64_t>() < low || item.get<int64_t>() > high) {
        return context.fail(where, "\"" + std::string(key) + "\": expected a whole number from " + std::to_string(low) +
                                       " to " + std::to_string(high) + ", not " + quote_json_value(item));
    }
    *value = item.get<int64_t>();
    return true;
}

bool read_float(const Json& object, const char* key, float low, float high, float* value, const SoundContext& context,
                const std::string& where) {
    if (!object.contains(key)) {
        return true;
    }
    const Json& item = object[key];
    // Whole numbers are accepted too. The range is tested on the double before narrowing, and the
    // negated form would also turn away a NaN, for which both comparisons are false.
    if (!item.is_number() || !(item.get<double>() >= low && item.get<double>() <= high)) {
        return context.fail(where, "\"" + std::string(key) + "\": expected a number from " + std::to_string(low) +
                                       " to " + std::to_string(high) + ", not " + quote_json_value(item));
    }
    *value = static_cast<float>(item.get<double>());
    return true;
}

// Reads an optional [lowest, highest] pair. Both outputs are written together or not at all, so a
// refused pair never leaves half a range behind.
bool read_range(const Json& object, const char* key, int16_t* low, int16_t* high, const SoundContext& context,
                const std::string& where) {
    if (!object.contains(key)) {
        return true;
    }
    const Json& item = object[key];
    // Three comparisons bound both ends: the low end is at least -10000, the high end at most
    // 10000, and low may not exceed high. [-300, 200] passes, [200, -300] fails on order, and [5,
    // 5] is a valid fixed value. The limits also make the casts to 16 bits lossless.
    if (!item.is_array() || item.size() != 2 || !item[0].is_number_integer() || !item[1].is_number_integer() ||
        item[0].get<int64_t>() < -10000 || item[1].get<int64_t>() > 10000 ||
        item[0].get<int64_t>() > item[1].get<int64_t>()) {
        return context.fail(where, "\"" + std::string(key) +
                                       "\": expected [lowest, highest] whole numbers from -10000 to 10000, not " +
                                       quote_json_value(item));
    }
    *low = static_cast<int16_t>(item[0].get<int64_t>());
    *high = static_cast<int16_t>(item[1].get<int64_t>());
    return true;
}

// Shared by sounds and cues. The stored type is the position of the matching word in the table, so
// "sequence" gives 2; reordering the words would change the compiled data.
bool read_playlist_type(const Json& object, uint16_t* type, const SoundContext& context, const std::string& where) {
    if (!object.contains("playlist")) {
        return true;
    }
    const Json& item = object["playlist"];
    static const char* const names[] = {"random", "random_no_repeat", "sequence"};
    for (uint16_t index = 0; index < 3; ++index) {
        if (item.is_string() && item.get<std::string>() == names[index]) {
            *type = index;
            return true;
        }
    }
    return context.fail(where,
                        "\"playlist\": expected random, random_no_repeat or sequence, not " + quote_json_value(item));
}

// Loads a source file and decodes it into the wave, reporting whether it is Vorbis. Faults from
// either step are folded into one message under "source". The bytes are moved into the decoder, so
// they can't be used here afterwards.
bool read_source(const std::filesystem::path& file, bool* is_vorbis, zolt::sound::WaveDescription* wave,
                 const SoundContext& context, const std::string& where) {
    std::vector<uint8_t> bytes;
    std::string problem;
    if (!read_file(file.string(), &bytes, &problem) ||
        !read_wave_source(std::move(bytes), file.string(), wave, is_vorbis, &problem)) {
        return context.fail(where, "\"source\": " + problem);
    }
    return true;
}

// Checks one wave bank, reads its waves in order, and appends a header resource and a data
// resource. Each accepted wave is also registered in the context, which is why this must run
// before any sound bank is read.
bool build_wave_bank(const Json& bank, uint32_t position, SoundContext& context, std::vector<SoundResource>* out) {
    // Messages use the position in the array until the bank's number has been read, then switch to
    // the number.
    std::string where = "wave bank " + std::to_string(position);
    if (!check_json_keys(bank, {"number", "waves"}, context, where)) {
        return false;
    }
    int64_t number = 0;
    if (!bank.contains("number") || !read_integer(bank, "number", 1, 4095, &number, context, where)) {
        // Both outcomes are failures. Only a missing key still needs a message here; an
        // unacceptable number has already been reported by read_integer.
        return number == 0 && !bank.contains("number") ? context.fail(where, "\"number\": missing") : false;
    }
    where = "wave bank " + std::to_string(number);
    if (!bank.contains("waves") || !bank["waves"].is_array() || bank["waves"].empty()) {
        return context.fail(where, "\"waves\": expected a non-empty array of waves");
    }
    std::vector<sound::WaveDescription> waves;
    bool bank_is_vorbis = false;
    for (uint32_t index = 0; index < bank["waves"].size(); ++index) {
        const Json& item = bank["waves"][index];
        std::string wave_where = where + ": wave " + std::to_string(index);
        if (!check_json_keys(item, {"name", "source", "loop", "loop_start", "loop_length"}, context, wave_where)) {
            return false;
        }
        if (!item.contains("name") || !item["name"].is_string() || item["name"].get<std::string>().empty()) {
            return context.fail(wave_where, "\"name\": expected a name");
        }
        const std::string name = item["name"].get<std::string>();
        wave_where = where + ": wave \"" + name + "\"";
        // The table covers earlier banks as well as this one, so a name repeated in a different
        // bank is refused too; otherwise a sound's reference would be ambiguous.
        if (context.waves.count(name) != 0) {
            return context.fail(wave_where, "\"name\": the name is given to two waves");
        }
        if (!item.contains("source") || !item["source"].is_string()) {
            return context.fail(wave_where, "\"source\": expected a file name");
        }
        sound::WaveDescription wave;
        bool is_vorbis = false;
        // Sources are relative to the folder of the description, not to the working directory. An
        // absolute source replaces that folder, as path joining does.
        if (!read_source(context.folder / item["source"].get<std::string>(), &is_vorbis, &wave, context, wave_where)) {
            return false;
        }
        // The first wave fixes the kind of the bank, and every later one must match, since the
        // builder takes a single Vorbis flag for the whole bank.
        if (index == 0) {
            bank_is_vorbis = is_vorbis;
        } else if (is_vorbis != bank_is_vorbis) {
            return context.fail(wave_where, "\"source\": a bank holds either WAV or Ogg Vorbis waves, not both");
        }
        if (item.contains("loop") && !item["loop"].is_boolean()) {
            return context.fail(wave_where, "\"loop\": expected true or false");
        }
        // The type was checked just above because value() throws when the key exists with a type
        // that can't be converted.
        wave.loops = item.value("loop", false);
        // A scratch record holding just the format and channel count, filled in to ask for the
        // block size and then dropped.
        sound::WaveRecord shape{};
        shape.format = wave.format;
        shape.channels = wave.channels;
        const uint32_t block = sound::get_wave_block_size(shape);
        // Loop points in the description count blocks, so the data size is divided by the block
        // size. Vorbis waves get 0, as they take no loop points.
        const int64_t frames = is_vorbis ? 0 : static_cast<int64_t>(wave.data.size() / block);
        int64_t loop_start = 0;
        int64_t loop_length = frames;
        // Refused rather than ignored: loop points on a Vorbis wave, or on a wave without "loop":
        // true, would have no effect on the result.
        if ((item.contains("loop_start") || item.contains("loop_length")) && (is_vorbis || !wave.loops)) {
            return context.fail(wave_where, "loop points belong to looping WAV waves only");
        }
        if (!read_integer(item, "loop_start", 0, frames, &loop_start, context, wave_where)) {
            return false;
        }
        // The default length runs from the chosen start to the end, so it must be worked out after
        // the start is read. With 1000 frames and a start of 200, the default and the largest
        // accepted length are both 800.
        loop_length = frames - loop_start;
        if (!read_integer(item, "loop_length", 1, frames - loop_start, &loop_length, context, wave_where)) {
            return false;
        }
        if (wave.loops && !is_vorbis) {
            // The wave stores its loop in bytes. With 4-byte blocks, a start of 200 and a length
            // of 800 become 800 and 3200.
            wave.loop_start = static_cast<uint32_t>(loop_start * block);
            wave.loop_length = static_cast<uint32_t>(loop_length * block);
        }
        // Registered only after all checks on the wave have passed. The index equals the wave's
        // place in the list handed to the builder, because each turn of the loop either appends
        // one wave or fails.
        context.waves[name] = {static_cast<uint32_t>(number), static_cast<uint16_t>(index)};
        waves.push_back(std::move(wave));
    }
    std::vector<uint8_t> header, data;
    std::string problem;
    // The builder's message goes out with the description's path alone, without the bank label
    // that context.fail would add.
    if (!sound::build_wave_bank(sound::get_wave_bank_header_id(static_cast<uint32_t>(number)), bank_is_vorbis, waves,
                                &header, &data, &problem)) {
        *context.error = context.path + ": " + problem;
        return false;
    }
    out->push_back({sound::get_wave_bank_header_id(static_cast<uint32_t>(number)), std::move(header)});
    out->push_back({sound::get_wave_bank_data_id(static_cast<uint32_t>(number)), std::move(data)});
    return true;
}

// Reads one sound into its record and wave list. The list of wave banks belongs to the whole sound
// bank: each sound adds the banks it is first to use, so the result depends on all sounds read so
// far.
bool read_sound(const Json& item, uint32_t index, const SoundContext& context, const std::string& bank_where,
                std::vector<uint32_t>* wave_banks, sound::SoundDescription* sound, std::string* name) {
    std::string where = bank_where + ": sound " + std::to_string(index);
    if (!check_json_keys(item,
                         {"name", "waves", "playlist", "volume", "pitch", "reverb_send", "positional", "cone", "curve",
                          "inner_distance", "maximum_distance", "fade_in", "fade_out"},
                         context, where)) {
        return false;
    }
    if (!item.contains("name") || !item["name"].is_string() || item["name"].get<std::string>().empty()) {
        return context.fail(where, "\"name\": expected a name");
    }
    *name = item["name"].get<std::string>();
    where = bank_where + ": sound \"" + *name + "\"";
    sound::SoundBankSound& record = sound->sound;
    record = {};
    // Defaults that differ from the plain reset. Omitting "reverb_send" leaves the lowest level
    // the reader accepts, and omitting "maximum_distance" leaves 1.
    record.reverb_send = -10000;
    record.maximum_distance = 1.0f;
    // A 64-bit stand-by for the record's narrower field, since read_integer writes 64 bits; it is
    // copied back once the range has been checked.
    int64_t reverb_send = record.reverb_send;
    if (!read_playlist_type(item, &record.playlist_type, context, where) ||
        !read_range(item, "volume", &record.minimum_volume, &record.maximum_volume, context, where) ||
        !read_range(item, "pitch", &record.minimum_pitch, &record.maximum_pitch, context, where) ||
        !read_integer(item, "reverb_send", -10000, 0, &reverb_send, context, where) ||
        !read_float(item, "inner_distance", 0.0f, 1e9f, &record.inner_distance, context, where) ||
        !read_float(item, "maximum_distance", 0.0f, 1e9f, &record.maximum_distance, context, where) ||
        !read_float(item, "fade_in", 0.0f, 3600.0f, &record.fade_in, context, where) ||
        !read_float(item, "fade_out", 0.0f, 3600.0f, &record.fade_out, context, where)) {
        return false;
    }
    // read_range allows up to 10000, so pitch needs this tighter ceiling of its own. 1200 cents is
    // one octave, which doubles the frequency. The low end keeps the general limit of -10000.
    if (record.maximum_pitch > 1200) {
        return context.fail(where, "\"pitch\": at most 1200 cents (a frequency ratio of 2)");
    }
    record.reverb_send = static_cast<int16_t>(reverb_send);
    if (item.contains("positional")) {
        if (!item["positional"].is_boolean()) {
            return context.fail(where, "\"positional\": expected true or false");
        }
        record.flags = item["positional"].get<bool>() ? sound::sound_flag_positional : 0;
    }
    // Compared after both keys are read, so defaults count: an "inner_distance" of 5 without a
    // "maximum_distance" is refused, because the maximum is then 1.
    if (record.inner_distance > record.maximum_distance) {
        return context.fail(where, "\"inner_distance\": beyond the maximum distance");
    }
    if (item.contains("cone")) {
        const Json& cone = item["cone"];
        if (!check_json_keys(cone, {"inner", "outer", "outside_level"}, context, where + ": cone")) {
            return false;
        }
        // Used when a cone is given without "outside_level". A sound with no cone at all skips
        // this block and keeps the values from the reset.
        int64_t level = -6400;
        if (!read_float(cone, "inner", 0.0f, 1.0f, &record.cone_inner, context, where + ": cone") ||
            !read_float(cone, "outer", 0.0f, 1.0f, &record.cone_outer, context, where + ": cone") ||
            !read_integer(cone, "outside_level", -10000, -1, &level, context, where + ": cone")) {
            return false;
        }
        record.cone_outside_level = static_cast<int16_t>(level);
    }
    // The count includes two points that have no entry in the level array. No curve, or an empty
    // one, gives 2; three levels give 5; the full eight give 10.
    record.curve_point_count = 2;
    if (item.contains("curve")) {
        const Json& curve = item["curve"];
        if (!curve.is_array() || curve.size() > sound::curve_level_count) {
            return context.fail(where, "\"curve\": expected up to 8 levels from 0 to 255");
        }
        for (uint32_t point = 0; point < curve.size(); ++point) {
            if (!curve[point].is_number_integer() || curve[point].get<int64_t>() < 0 ||
                curve[point].get<int64_t>() > 255) {
                return context.fail(where, "\"curve\": expected up to 8 levels from 0 to 255");
            }
            record.curve_levels[point] = static_cast<uint8_t>(curve[point].get<int64_t>());
        }
        record.curve_point_count = static_cast<uint16_t>(curve.size() + 2);
    }
    if (!item.contains("waves") || !item["waves"].is_array() || item["waves"].empty() ||
        item["waves"].size() > sound::maximum_playlist_length) {
        return context.fail(where, "\"waves\": expected an array of 1 to 255 waves");
    }
    for (const Json& entry : item["waves"]) {
        if (!check_json_keys(entry, {"wave", "weight"}, context, where + ": waves")) {
            return false;
        }
        int64_t weight = 1;
        if (!read_integer(entry, "weight", 0, 0xFFFF, &weight, context, where + ": waves")) {
            return false;
        }
        // A missing or non-string "wave" is sent to the same end iterator as an unknown name, so
        // one message covers all three cases; a missing one is quoted as null.
        const auto found = entry.contains("wave") && entry["wave"].is_string()
                               ? context.waves.find(entry["wave"].get<std::string>())
                               : context.waves.end();
        if (found == context.waves.end()) {
            return context.fail(where, "\"waves\": " + quote_json_value(entry.value("wave", Json())) +
                                           " names no wave of the description");
        }
        // Keeps the bank list free of duplicates and in order of first use: waves from banks 7, 3
        // and 7 leave 7, 3. The limit applies to the sound bank as a whole, so a sound may be
        // refused because of banks that earlier sounds brought in.
        bool listed = false;
        for (const uint32_t bank : *wave_banks) {
            listed = listed || bank == found->second.bank;
        }
        if (!listed) {
            if (wave_banks->size() == sound::maximum_bank_wave_banks) {
                return context.fail(where, "\"waves\": a sound bank draws on at most 4 wave banks");
            }
            wave_banks->push_back(found->second.bank);
        }
        // Stores the wave bank's number, not its position in the list of banks used.
        sound->waves.push_back({found->second.bank, found->second.index, static_cast<uint16_t>(weight)});
    }
    return true;
}

// Builds one sound bank resource. Sounds are read before cues because cues name them, and the
// names are visible inside this bank only, so two sound banks may reuse a name.
bool build_sound_bank(const Json& bank, uint32_t position, const SoundContext& context,
                      std::vector<SoundResource>* out) {
    std::string where = "sound bank " + std::to_string(position);
    if (!check_json_keys(bank, {"number", "sounds", "cues"}, context, where)) {
        return false;
    }
    int64_t number = 0;
    if (!bank.contains("number")) {
        return context.fail(where, "\"number\": missing");
    }
    if (!read_integer(bank, "number", 1, 4095, &number, context, where)) {
        return false;
    }
    where = "sound bank " + std::to_string(number);
    if (!bank.contains("sounds") || !bank["sounds"].is_array() || !bank.contains("cues") || !bank["cues"].is_array()) {
        return context.fail(where, "expected arrays \"sounds\" and \"cues\"");
    }
    std::vector<uint32_t> wave_banks;
    std::vector<sound::SoundDescription> sounds;
    std::map<std::string, uint16_t> sound_names;
    for (uint32_t index = 0; index < bank["sounds"].size(); ++index) {
        sound::SoundDescription sound;
        std::string name;
        if (!read_sound(bank["sounds"][index], index, context, where, &wave_banks, &sound, &name)) {
            return false;
        }
        // The index recorded here must match the sound's place in the vector, which holds because
        // the sound is appended right after. emplace leaves an existing entry alone and reports
        // it, which exposes the duplicate.
        if (!sound_names.emplace(name, static_cast<uint16_t>(index)).second) {
            return context.fail(where + ": sound \"" + name + "\"", "\"name\": the name is given to two sounds");
        }
        sounds.push_back(std::move(sound));
    }
    std::vector<sound::CueDescription> cues;
    for (uint32_t index = 0; index < bank["cues"].size(); ++index) {
        const Json& item = bank["cues"][index];
        const std::string cue_where = where + ": cue " + std::to_string(index);
        if (!check_json_keys(item, {"id", "category", "priority", "playlist", "sounds"}, context, cue_where)) {
            return false;
        }
        int64_t id = 0, category = 0, priority = 0;
        sound::CueDescription cue;
        if (!item.contains("id")) {
            return context.fail(cue_where, "\"id\": missing");
        }
        if (!read_integer(item, "id", 1, 0xFFFF, &id, context, cue_where) ||
            !read_integer(item, "category", 0, 3, &category, context, cue_where) ||
            !read_integer(item, "priority", 0, 255, &priority, context, cue_where) ||
            !read_playlist_type(item, &cue.playlist_type, context, cue_where)) {
            return false;
        }
        // Compares with the cues already accepted; the current one joins the list at the end of
        // the loop, so it never meets itself. Ids need to be unique within this bank only.
        for (const sound::CueDescription& other : cues) {
            if (other.cue_id == id) {
                return context.fail(cue_where, "\"id\": the id is given to two cues");
            }
        }
        cue.cue_id = static_cast<uint16_t>(id);
        cue.category = static_cast<uint8_t>(category);
        cue.priority = static_cast<uint8_t>(priority);
        if (!item.contains("sounds") || !item["sounds"].is_array() || item["sounds"].empty() ||
            item["sounds"].size() > sound::maximum_playlist_length) {
            return context.fail(cue_where, "\"sounds\": expected an array of 1 to 255 sounds");
        }
        for (const Json& entry : item["sounds"]) {
            if (!check_json_keys(entry, {"sound", "weight"}, context, cue_where + ": sounds")) {
                return false;
            }
            // An entry without a weight counts as 1, and 0 is accepted, as for the waves of a
            // sound.
            int64_t weight = 1;
            if (!read_integer(entry, "weight", 0, 0xFFFF, &weight, context, cue_where + ": sounds")) {
                return false;
            }
            const auto found = entry.contains("sound") && entry["sound"].is_string()
                                   ? sound_names.find(entry["sound"].get<std::string>())
                                   : sound_names.end();
            if (found == sound_names.end()) {
                return context.fail(cue_where, "\"sounds\": " + quote_json_value(entry.value("sound", Json())) +
                                                   " names no sound of the bank");
            }
            // The first member, which carries a wave bank number in a sound's entries, is 0 here,
            // since the index refers to a sound of this same bank.
            cue.sounds.push_back({0, found->second, static_cast<uint16_t>(weight)});
        }
        cues.push_back(std::move(cue));
    }
    std::vector<uint8_t> data;
    std::string problem;
    if (!sound::build_sound_bank(wave_banks, cues, sounds, &data, &problem)) {
        return context.fail(where, problem);
    }
    out->push_back({sound::get_sound_bank_id(static_cast<uint32_t>(number)), std::move(data)});
    return true;
}

}  // namespace

// Compiles a whole description. The output is cleared first and filled bank by bank, so after a
// failure it may hold the banks finished before the fault; use it only when the result is true.
// The error pointer must be valid, as failures write through it.
bool compile_sound_description(const std::string& text, const std::string& path, std::vector<SoundResource>* out,
                               std::string* error) {
    out->clear();
    Json document;
    std::string problem;
    if (!parse_json_document(text, &document, &problem)) {
        *error = path + ": " + problem;
        return false;
    }
    // The folder comes from the path as given, so a bare file name yields an empty folder and
    // sources then resolve against the working directory.
    SoundContext context{{path, error}, std::filesystem::path(path).parent_path(), {}};
    if (!check_json_keys(document, {"wave_banks", "sound_banks"}, context, "description")) {
        return false;
    }
    for (const char* key : {"wave_banks", "sound_banks"}) {
        if (document.contains(key) && !document[key].is_array()) {
            return context.fail("description", "\"" + std::string(key) + "\": expected an array");
        }
    }
    // Stands in for an absent section. It is a named object because the references below may bind
    // to it and must stay valid through both loops; leaving out a section simply gives no banks of
    // that kind.
    const Json empty = Json::array();
    const Json& wave_banks = document.contains("wave_banks") ? document["wave_banks"] : empty;
    const Json& sound_banks = document.contains("sound_banks") ? document["sound_banks"] : empty;
    for (uint32_t index = 0; index < wave_banks.size(); ++index) {
        if (!build_wave_bank(wave_banks[index], index, context, out)) {
            return false;
        }
    }
    for (uint32_t index = 0; index < sound_banks.size(); ++index) {
        if (!build_sound_bank(sound_banks[index], index, context, out)) {
            return false;
        }
    }
    // Compares every pair of resources, across both kinds of bank. Two wave banks numbered 5 with
    // different wave names pass all earlier checks and are caught here, because both yield the
    // same header id.
    for (size_t a = 0; a < out->size(); ++a) {
        for (size_t b = a + 1; b < out->size(); ++b) {
            if ((*out)[a].id == (*out)[b].id) {
                char id[16];
                std::snprintf(id, sizeof id, "0x%08x", (*out)[a].id);
                return context.fail("description", std::string("two banks make resource ") + id);
            }
        }
    }
    return true;
}

// Reads the file and compiles its text, passing the path on so that sources resolve beside it. If
// reading fails, the reader's own message stands and the output is not even cleared.
bool compile_sound_description_file(const std::string& path, std::vector<SoundResource>* out, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes, error)) {
        return false;
    }
    return compile_sound_description(std::string(bytes.begin(), bytes.end()), path, out, error);
}

}  // namespace zolt::tools
