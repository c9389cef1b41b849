/*
 * Turns a JSON description of skeletons and animations into binary resources, reading the skins
 * and motion from the glTF files it names. Each entry passes through the same steps: check its
 * keys, claim its id, open its document, import, then build the resource and append it to the
 * output. One context is shared by all entries of a run and carries the folder, the ids already
 * used and the loaded documents. The first fault ends the run.
 */
#include "animation_description.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "gltf_animation_import.h"
#include "gltf_document.h"
#include "gltf_skin_import.h"
#include "json_document.h"
#include "zolt/renderer/animation/animation_format.h"
#include "zolt/renderer/animation/skeleton_format.h"
#include "zpack/lib/pack_writer.h"

namespace zolt::tools {
namespace {

using Json = nlohmann::json;

// Lives for one description and is filled by position in compile_animation_description, so the
// order of the members matters there. It owns the loaded documents; the pointers that
// open_document hands out are valid only as long as the context.
struct AnimationContext : DescriptionFaults {
    std::filesystem::path folder;
    std::set<uint32_t> ids;
    // Each glTF file is read once, however many entries name it.
    std::map<std::string, std::unique_ptr<GltfDocument>> documents;
};

// A missing optional key succeeds and leaves value as it was. A key that is present must hold a
// non-empty string, even when it is optional.
bool read_text(const Json& object, const char* key, bool required, std::string* value, const AnimationContext& context,
               const std::string& where) {
    if (!object.contains(key)) {
        return required ? context.fail(where, "\"" + std::string(key) + "\": missing") : true;
    }
    const Json& item = object[key];
    if (!item.is_string() || item.get_ref<const std::string&>().empty()) {
        return context.fail(where, "\"" + std::string(key) + "\": expected a name, not " + quote_json_value(item));
    }
    *value = item.get<std::string>();
    return true;
}

bool read_id(const Json& entry, AnimationContext& context, const std::string& where, uint32_t* id) {
    uint64_t number = 0;
    if (!entry.contains("id") || !read_json_number(entry["id"], 0xFFFFFFFF, &number) || number == 0) {
        return context.fail(where, "\"id\": expected a non-zero resource id");
    }
    *id = static_cast<uint32_t>(number);
    // The set covers both lists, so an animation can't reuse the id of a skeleton either.
    if (!context.ids.insert(*id).second) {
        return context.fail(where, "\"id\": the resource id is used twice");
    }
    return true;
}

bool open_document(const Json& entry, AnimationContext& context, const std::string& where,
                   const GltfDocument** document) {
    std::string name;
    if (!read_text(entry, "gltf", true, &name, context, where)) {
        return false;
    }
    // Names are relative to the description's folder. Normalizing makes different spellings share
    // one cache key: "walk.glb" and "a/../walk.glb" load a single document.
    const std::string file = (context.folder / name).lexically_normal().string();
    // Indexing the map inserts an empty slot when the file is new, and a null pointer therefore
    // means not loaded yet.
    std::unique_ptr<GltfDocument>& slot = context.documents[file];
    if (slot == nullptr) {
        auto loaded = std::make_unique<GltfDocument>();
        std::string problem;
        if (!load_gltf_file(file, loaded.get(), &problem)) {
            // Removes the empty slot again. The reference slot is dangling from here on, so
            // nothing after this may use it.
            context.documents.erase(file);
            return context.fail(where, problem);
        }
        slot = std::move(loaded);
    }
    *document = slot.get();
    return true;
}

// Skeletons and animations both start here. Without a "skin" key the empty name goes to
// import_gltf_skin, and document is set for callers that need more from the same file.
bool import_skeleton_of(const Json& entry, AnimationContext& context, const std::string& where,
                        const GltfDocument** document, ImportedSkeleton* skeleton) {
    std::string skin;
    std::string problem;
    if (!open_document(entry, context, where, document) || !read_text(entry, "skin", false, &skin, context, where)) {
        return false;
    }
    if (!import_gltf_skin(**document, skin, skeleton, &problem)) {
        return context.fail(where, problem);
    }
    return true;
}

bool read_events(const Json& entry, const AnimationContext& context, const std::string& where,
                 std::vector<animation::AnimationEvent>* events) {
    if (!entry.contains("events")) {
        return true;
    }
    const Json& list = entry["events"];
    if (!list.is_array()) {
        return context.fail(where, "\"events\": expected an array");
    }
    for (size_t index = 0; index < list.size(); ++index) {
        const std::string at = where + ": event " + std::to_string(index);
        const Json& event = list[index];
        if (!check_json_keys(event, {"time", "id", "data"}, context, at)) {
            return false;
        }
        // The upper limit is tested in ticks, not seconds, because the result must fit 32 bits:
        // casting a larger double to uint32_t would be undefined.
        if (!event.contains("time") || !event["time"].is_number() || !(event["time"].get<double>() >= 0) ||
            event["time"].get<double>() * animation_ticks_per_second > 4294967295.0) {
            return context.fail(at, "\"time\": expected seconds from 0");
        }
        uint64_t id = 0;
        if (!event.contains("id") || !read_json_number(event["id"], 0x3FFFFFF, &id)) {
            return context.fail(at, "\"id\": expected an event id below 0x4000000");
        }
        // Time is stored as the nearest whole tick. The two data words stay zero when the event
        // has no "data".
        animation::AnimationEvent record{
            static_cast<uint32_t>(std::round(event["time"].get<double>() * animation_ticks_per_second)),
            static_cast<uint32_t>(id),
            {0, 0}};
        if (event.contains("data")) {
            const Json& data = event["data"];
            uint64_t words[2] = {};
            if (!data.is_array() || data.size() != 2 || !read_json_number(data[0], 0xFFFFFFFF, &words[0]) ||
                !read_json_number(data[1], 0xFFFFFFFF, &words[1])) {
                return context.fail(at, "\"data\": expected two 32-bit words");
            }
            record.data[0] = static_cast<uint32_t>(words[0]);
            record.data[1] = static_cast<uint32_t>(words[1]);
        }
        // Events keep the order of the description; they are not sorted by time here.
        events->push_back(record);
    }
    return true;
}

bool compile_skeleton(const Json& entry, AnimationContext& context, const std::string& where,
                      std::vector<AnimationResource>* out) {
    uint32_t id = 0;
    const GltfDocument* document = nullptr;
    ImportedSkeleton skeleton;
    // The steps run left to right and stop at the first failure, so the glTF file is not opened
    // for an entry with bad keys or a bad id.
    if (!check_json_keys(entry, {"id", "gltf", "skin"}, context, where) || !read_id(entry, context, where, &id) ||
        !import_skeleton_of(entry, context, where, &document, &skeleton)) {
        return false;
    }
    AnimationResource resource{id, {}};
    std::string problem;
    if (!animation::build_skeleton_resource(skeleton.bones, {}, skeleton.bind_matrices, &resource.data, &problem)) {
        return context.fail(where, problem);
    }
    // Appended only once the build has succeeded, so a failed entry adds nothing to out.
    out->push_back(std::move(resource));
    return true;
}

// The skeleton is imported again from the entry's own "gltf" and "skin", because the animation
// import needs it; no skeleton entry has to be present in the description.
bool compile_animation(const Json& entry, AnimationContext& context, const std::string& where,
                       std::vector<AnimationResource>* out) {
    uint32_t id = 0;
    const GltfDocument* document = nullptr;
    ImportedSkeleton skeleton;
    std::string name;
    AnimationImportOptions options;
    if (!check_json_keys(entry, {"id", "gltf", "skin", "animation", "frames_per_second", "events"}, context, where) ||
        !read_id(entry, context, where, &id) || !import_skeleton_of(entry, context, where, &document, &skeleton) ||
        !read_events(entry, context, where, &options.events)) {
        return false;
    }
    // By name, or by its place in the file for animations without one.
    if (entry.contains("animation") && entry["animation"].is_number_unsigned()) {
        // The limit is checked on the 64-bit value, before the cast to int could change it. A
        // negative or fractional number doesn't reach this branch and is refused by read_text as
        // not being a name.
        if (entry["animation"].get<uint64_t>() > 0xFFFF) {
            return context.fail(where, "\"animation\": expected a name or an index up to 65535");
        }
        options.index = static_cast<int>(entry["animation"].get<uint64_t>());
    } else if (!read_text(entry, "animation", true, &name, context, where)) {
        return false;
    }
    if (entry.contains("frames_per_second")) {
        const Json& rate = entry["frames_per_second"];
        // Zero is excluded and 1000 is allowed. Without the key, the default in
        // AnimationImportOptions stands.
        if (!rate.is_number() || !(rate.get<double>() > 0 && rate.get<double>() <= 1000)) {
            return context.fail(
                where, "\"frames_per_second\": expected a number above 0 up to 1000, not " + quote_json_value(rate));
        }
        options.frames_per_second = rate.get<double>();
    }
    animation::AnimationDescription description;
    AnimationResource resource{id, {}};
    std::string problem;
    // The build runs only when the import has filled the description, and problem then holds the
    // message of whichever step failed.
    if (!import_gltf_animation(*document, skeleton, name, options, &description, &problem) ||
        !animation::build_animation_resource(description, &resource.data, &problem)) {
        return context.fail(where, problem);
    }
    out->push_back(std::move(resource));
    return true;
}

}  // namespace

bool compile_animation_description(const std::string& text, const std::string& path,
                                   std::vector<AnimationResource>* out, std::string* error) {
    Json document;
    std::string problem;
    if (!parse_json_document(text, &document, &problem)) {
        *error = path + ": " + problem;
        return false;
    }
    // The context writes its messages through the caller's error, prefixed by nothing here but
    // given path, which also supplies the folder for the glTF names.
    AnimationContext context{{path, error}, std::filesystem::path(path).parent_path(), {}, {}};
    if (!check_json_keys(document, {"skeletons", "animations"}, context, "description")) {
        return false;
    }
    // Skeletons come first whatever the order in the JSON, so they also come first in out, and an
    // id shared by both kinds is reported at the animation.
    for (const char* list : {"skeletons", "animations"}) {
        if (!document.contains(list)) {
            continue;
        }
        const Json& entries = document[list];
        if (!entries.is_array()) {
            return context.fail(list, "expected an array");
        }
        for (size_t index = 0; index < entries.size(); ++index) {
            const std::string where = std::string(list) + " " + std::to_string(index);
            // One side is a std::string so that the text is compared; two plain char pointers
            // would compare addresses.
            const bool compiled = list == std::string("skeletons")
                                      ? compile_skeleton(entries[index], context, where, out)
                                      : compile_animation(entries[index], context, where, out);
            // Resources from earlier entries remain in out after a failure, so a caller must go by
            // the return value.
            if (!compiled) {
                return false;
            }
        }
    }
    return true;
}

// The path does double duty: it locates the description and, through its parent folder, the glTF
// files named inside.
bool compile_animation_description_file(const std::string& path, std::vector<AnimationResource>* out,
                                        std::string* error) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes, error)) {
        return false;
    }
    return compile_animation_description(std::string(bytes.begin(), bytes.end()), path, out, error);
}

}  // namespace zolt::tools
