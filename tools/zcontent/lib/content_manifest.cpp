/*
 * Parses the JSON text that lists a pack's content into a ContentManifest, and offers the JSON
 * helpers it uses to other readers of descriptions. The text first becomes a document through a
 * SAX handler; parse_content_manifest then checks the top-level keys and hands each section to its
 * reader, which validates one entry at a time and appends it. A Where object carries the prefix
 * for messages and is renamed once an entry's own number is known. The first fault stops
 * everything with a message and false, leaving the manifest partly filled. File names are resolved
 * against the manifest's folder, but the files they name are not opened here.
 */
#include "content_manifest.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "json_document.h"
#include "zolt/renderer/font/font_format.h"
#include "zolt/renderer/texture/texture_object_video.h"
#include "zpack/lib/pack_writer.h"

namespace zolt::tools {
namespace {

using Json = nlohmann::json;
using renderer::TexelFormat;
using renderer::TextureFilter;
using renderer::TextureTarget;

struct NamedTexelFormat {
    const char* name;
    TexelFormat format;
};

// Serves both directions: read_texture looks a format up by name, and get_texel_format_name finds
// the name for a format. A new row is therefore enough for the manifest to accept a format and for
// the error message to list it.
constexpr NamedTexelFormat texel_format_names[] = {
    {"rgba8", TexelFormat::rgba8},
    {"rgb8", TexelFormat::rgb8},
    {"rgba16", TexelFormat::rgba16},
    {"rgb16", TexelFormat::rgb16},
    {"la16", TexelFormat::luminance16_alpha16},
    {"la8", TexelFormat::luminance8_alpha8},
    {"l16", TexelFormat::luminance16},
    {"l8", TexelFormat::luminance8},
    {"rgba16f", TexelFormat::rgba16f},
    {"dxt1", TexelFormat::dxt1},
    {"dxt3", TexelFormat::dxt3},
    {"dxt5", TexelFormat::dxt5},
};

struct NamedFilter {
    const char* name;
    TextureFilter filter;
};

constexpr NamedFilter filter_names[] = {
    {"nearest", TextureFilter::nearest},
    {"bilinear", TextureFilter::bilinear},
    {"trilinear", TextureFilter::trilinear},
    {"anisotropic", TextureFilter::anisotropic},
};

constexpr uint32_t cube_face_count = 6;

// Builds the document as nlohmann's own parser would, but reports a syntax
// error as a message instead of throwing, and refuses a key given twice in
// one object, which the plain parser would let overwrite the first.
class ManifestDocumentBuilder {
public:
    // The root has to outlive the builder, which writes through this pointer and keeps pointers
    // into the tree below it.
    explicit ManifestDocumentBuilder(Json* root) : root_(root) {}

    // In these handlers a true result lets the parser go on and false stops it at once. The
    // handlers for plain values only place the value, so they return true.
    bool null() { return put(Json(nullptr)); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
    // The second argument is the number's original text, which the document does not keep.
    bool number_float(Json::number_float_t value, const Json::string_t&) { return put(Json(value)); }
    bool string(Json::string_t& value) { return put(Json(value)); }
    // The SAX interface demands this handler, though JSON text has no binary values.
    bool binary(Json::binary_t&) {
        problem_ = "binary values are not JSON";
        return false;
    }
    bool start_object(std::size_t) { return open(Json::object()); }
    // Refusing here stops the parser without a call to parse_error, so the message set here is the
    // one get_problem returns. Otherwise operator[] creates the member as null, and the value that
    // follows is moved into it by place.
    bool key(Json::string_t& name) {
        Json& object = *stack_.back();
        if (object.contains(name)) {
            problem_ = "the key \"" + name + "\" appears twice in one object";
            return false;
        }
        pending_ = &object[name];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& fault) {
        // Drop the library's "[json.exception.parse_error.101] " tag.
        const std::string text = fault.what();
        const size_t tag_end = text.find("] ");
        problem_ = tag_end == std::string::npos ? text : text.substr(tag_end + 2);
        return false;
    }

    const std::string& get_problem() const { return problem_; }

private:
    // Puts a value where the parser stands: at the root while no container is open, at the end of
    // an open array, or in the member that key prepared. It returns the stored value's address, so
    // that open can go on filling a container in its place.
    Json* place(Json&& value) {
        if (stack_.empty()) {
            *root_ = std::move(value);
            return root_;
        }
        Json& container = *stack_.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        *pending_ = std::move(value);
        return pending_;
    }
    bool put(Json&& value) {
        place(std::move(value));
        return true;
    }
    // The pointers on the stack stay valid because only the innermost container grows. An array
    // gets its next element, which may move the earlier ones, only after the containers inside it
    // have been closed and popped.
    bool open(Json&& container) {
        stack_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    // The document being built, owned by the caller.
    Json* root_;
    // The containers still open, outermost first; values go into the last one.
    std::vector<Json*> stack_;
    // The member created by the latest key, waiting for its value. It is read only while the
    // innermost container is an object.
    Json* pending_ = nullptr;
    std::string problem_;
};

// Builds the messages of one object of the manifest: the manifest, the
// resource, the key.
class Where {
public:
    Where(const std::string& path, const std::string& what) : prefix_(path + ": " + what) {}

    // Both overloads return false, so a reader can report and leave with one return statement.
    // This one puts the key in quotes after the prefix, as in: main.json: texture 0x20000130:
    // "wrap": expected repeat or clamp.
    bool fail(const std::string& key, const std::string& problem, std::string* error) const {
        *error = prefix_ + ": \"" + key + "\": " + problem;
        return false;
    }
    bool fail(const std::string& problem, std::string* error) const {
        *error = prefix_ + ": " + problem;
        return false;
    }
    // An entry is known only by its place, such as textures[3], until its number has been read.
    // Renaming makes the later messages easier to match with the manifest.
    void rename(const std::string& path, const std::string& what) { prefix_ = path + ": " + what; }

private:
    std::string prefix_;
};

// Reports the first key that is not in the list, so a misspelt optional key is an error and does
// not silently fall back to the default. Callers make sure beforehand that the value is an object.
bool check_keys(const Json& object, std::initializer_list<const char*> known, const Where& where, std::string* error) {
    for (const auto& item : object.items()) {
        bool is_known = false;
        for (const char* name : known) {
            is_known = is_known || item.key() == name;
        }
        if (!is_known) {
            return where.fail(item.key(), "unknown key", error);
        }
    }
    return true;
}

// A missing key counts as success and leaves the value alone, so the default set by the caller's
// structure stands.
bool read_bool(const Json& object, const char* key, bool* value, const Where& where, std::string* error) {
    if (!object.contains(key)) {
        return true;
    }
    const Json& item = object[key];
    if (!item.is_boolean()) {
        return where.fail(key, "expected true or false, not " + quote_json_value(item), error);
    }
    *value = item.get<bool>();
    return true;
}

// The key must be present, because operator[] on a const object cannot supply a missing one.
// Callers test with contains first.
bool read_name(const Json& object, const char* key, const Where& where, std::string* name, std::string* error) {
    const Json& item = object[key];
    if (!item.is_string()) {
        return where.fail(key, "expected a name, not " + quote_json_value(item), error);
    }
    *name = item.get<std::string>();
    return true;
}

std::string list_names(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

// Needs manifest->path to be set already, since the messages about the pack's own keys are built
// from it. Without a "key" member, pack_key keeps its default.
bool read_pack(const Json& pack, const Where& where, ContentManifest* manifest, std::string* error) {
    if (!pack.is_object()) {
        return where.fail("pack", "expected an object with \"file\" and \"key\"", error);
    }
    const Where in_pack(manifest->path, "pack");
    if (!check_keys(pack, {"file", "key"}, in_pack, error)) {
        return false;
    }
    if (!pack.contains("file")) {
        return in_pack.fail("file", "missing", error);
    }
    const Json& file = pack["file"];
    if (!file.is_string() || file.get_ref<const std::string&>().empty()) {
        return in_pack.fail("file", "expected a file name, not " + quote_json_value(file), error);
    }
    manifest->pack_file = file.get<std::string>();
    if (pack.contains("key")) {
        uint64_t key = 0;
        if (!read_json_number(pack["key"], UINT32_MAX, &key)) {
            return in_pack.fail("key", "expected a number from 0 to 0xFFFFFFFF, not " + quote_json_value(pack["key"]),
                                error);
        }
        manifest->pack_key = static_cast<uint32_t>(key);
    }
    return true;
}

// Reads the count it expects from texture->target, so the target has to be parsed before the
// sources. A plain string and an array of one name both do for a 2d texture; a cube map needs an
// array of six.
bool read_sources(const Json& item, const std::filesystem::path& folder, const Where& where, TextureEntry* texture,
                  std::string* error) {
    const uint32_t count = texture->target == TextureTarget::cube_map ? cube_face_count : 1;
    // Pointers into the document, which outlives this call. A value that is neither string nor
    // array leaves the list empty and so fails the count check below.
    std::vector<const Json*> names;
    if (item.is_string()) {
        names.push_back(&item);
    } else if (item.is_array()) {
        for (const Json& name : item) {
            names.push_back(&name);
        }
    }
    if (names.size() != count) {
        return where.fail("source",
                          count == 1 ? "expected one image file name, not " + quote_json_value(item)
                                     : "a cube map takes six image file names (+X, -X, +Y, -Y, +Z, -Z), not " +
                                           quote_json_value(item),
                          error);
    }
    for (const Json* name : names) {
        if (!name->is_string() || name->get_ref<const std::string&>().empty()) {
            return where.fail("source", "expected an image file name, not " + quote_json_value(*name), error);
        }
        // Normalizing works on the text alone. In the folder "content", the name "../art/a.png"
        // becomes "art/a.png". An absolute name replaces the folder.
        texture->source_paths.push_back((folder / name->get<std::string>()).lexically_normal().string());
    }
    return true;
}

// Fills one entry in a fixed order: the id first, so that messages can name the texture; target
// before source, which depends on it; and mipmaps before streamed, which is checked against the
// level count. Optional keys that are missing leave the entry's defaults.
bool read_texture(const Json& item, uint32_t index, const std::filesystem::path& folder,
                  const std::string& manifest_path, TextureEntry* texture, std::string* error) {
    Where where(manifest_path, "textures[" + std::to_string(index) + "]");
    if (!item.is_object()) {
        return where.fail("expected an object", error);
    }
    // The id names the texture in every later message.
    if (!item.contains("id")) {
        return where.fail("id", "missing", error);
    }
    uint64_t id = 0;
    // The range check in read_json_number has to come first: only when it passes is the cast to 32
    // bits lossless.
    if (!read_json_number(item["id"], UINT32_MAX, &id) ||
        !renderer::is_resource_texture_id(static_cast<uint32_t>(id)) || (id & 3) != 0) {
        return where.fail("id",
                          "expected a texture id from 0x20000000 to 0x2FFFFFFC with the low two bits 0, not " +
                              quote_json_value(item["id"]),
                          error);
    }
    texture->id = static_cast<uint32_t>(id);
    // The longest text is 18 characters and the closing zero, for example "texture 0x20000130".
    char name[32];
    std::snprintf(name, sizeof name, "texture 0x%08" PRIX32, texture->id);
    texture->name = name;
    where.rename(manifest_path, texture->name);
    if (!check_keys(item,
                    {"id", "source", "format", "target", "filter", "wrap", "flip_second_axis", "lightmap", "mipmaps",
                     "streamed", "colour", "image"},
                    where, error)) {
        return false;
    }

    std::string text;
    if (item.contains("target")) {
        if (!read_name(item, "target", where, &text, error)) {
            return false;
        }
        if (text == "2d") {
            texture->target = TextureTarget::texture_2d;
        } else if (text == "cube") {
            texture->target = TextureTarget::cube_map;
        } else {
            return where.fail("target", "expected 2d or cube, not \"" + text + "\"", error);
        }
    }
    if (!item.contains("source")) {
        return where.fail("source", "missing", error);
    }
    if (!read_sources(item["source"], folder, where, texture, error)) {
        return false;
    }
    if (item.contains("image")) {
        const Json& image = item["image"];
        if (texture->target == TextureTarget::cube_map) {
            return where.fail("image", "a cube map takes six image files, not images of a glTF asset", error);
        }
        // Only a plain JSON number is taken as an index here. A string is always a name, so "0x2"
        // is stored as the name of an image and not as index 2.
        if (image.is_number_unsigned() && image.get<uint64_t>() <= 0xFFFF) {
            texture->gltf_image_index = static_cast<int>(image.get<uint64_t>());
        } else if (image.is_string() && !image.get_ref<const std::string&>().empty()) {
            texture->gltf_image_name = image.get<std::string>();
        } else {
            return where.fail(
                "image", "expected the index or name of an image of the glTF source, not " + quote_json_value(image),
                error);
        }
        texture->is_gltf_image = true;
    }
    if (!item.contains("format")) {
        return where.fail("format", "missing", error);
    }
    if (!read_name(item, "format", where, &text, error)) {
        return false;
    }
    const NamedTexelFormat* format = nullptr;
    std::vector<std::string> names;
    // Runs through the whole table even after a match, because it also gathers the names for the
    // message about an unknown format.
    for (const NamedTexelFormat& named : texel_format_names) {
        format = text == named.name ? &named : format;
        names.push_back(named.name);
    }
    if (format == nullptr) {
        return where.fail("format", "unknown texel format \"" + text + "\" (one of " + list_names(names) + ")", error);
    }
    texture->texel_format = format->format;
    if (item.contains("filter")) {
        if (!read_name(item, "filter", where, &text, error)) {
            return false;
        }
        const NamedFilter* filter = nullptr;
        for (const NamedFilter& named : filter_names) {
            filter = text == named.name ? &named : filter;
        }
        if (filter == nullptr) {
            return where.fail("filter", "expected nearest, bilinear, trilinear or anisotropic, not \"" + text + "\"",
                              error);
        }
        texture->filter = filter->filter;
    }
    if (item.contains("wrap")) {
        if (!read_name(item, "wrap", where, &text, error)) {
            return false;
        }
        if (text != "repeat" && text != "clamp") {
            return where.fail("wrap", "expected repeat or clamp, not \"" + text + "\"", error);
        }
        texture->is_wrap_repeat = text == "repeat";
    }
    // The chain stops at the first value that is not a boolean, so the message for that key is the
    // one reported.
    if (!read_bool(item, "flip_second_axis", &texture->is_second_axis_flipped, where, error) ||
        !read_bool(item, "lightmap", &texture->is_lightmap, where, error) ||
        !read_bool(item, "colour", &texture->is_colour, where, error)) {
        return false;
    }
    if (item.contains("mipmaps")) {
        const Json& mipmaps = item["mipmaps"];
        uint64_t count = 0;
        if (mipmaps.is_string() && mipmaps.get_ref<const std::string&>() == "full") {
            // A count of 0 stands for the full chain. A written 0 is refused below, so that the
            // word "full" is the only way to ask for it. The count is assigned inside the
            // condition, after the type test has passed.
            count = 0;
        } else if (!mipmaps.is_number_unsigned() || (count = mipmaps.get<uint64_t>()) < 1 ||
                   count > renderer::max_texture_level_count) {
            return where.fail("mipmaps",
                              "expected \"full\" or a level count from 1 to " +
                                  std::to_string(renderer::max_texture_level_count) + ", not " +
                                  quote_json_value(mipmaps),
                              error);
        }
        texture->level_count = static_cast<uint32_t>(count);
    }
    if (item.contains("streamed")) {
        const Json& streamed = item["streamed"];
        if (!streamed.is_number_unsigned() || streamed.get<uint64_t>() > renderer::max_streamed_segment_count) {
            return where.fail("streamed", "expected 0, 1 or 2 streamed segments, not " + quote_json_value(streamed),
                              error);
        }
        texture->streamed_segment_count = static_cast<uint32_t>(streamed.get<uint64_t>());
        // At least one level must stay resident.
        if (texture->level_count != 0 && texture->streamed_segment_count >= texture->level_count) {
            return where.fail("streamed",
                              std::to_string(texture->streamed_segment_count) +
                                  " streamed segments leave none of the " + std::to_string(texture->level_count) +
                                  " mipmap levels resident",
                              error);
        }
    }
    return true;
}

}  // namespace

// Returns an empty string when all is well. Unlike check_keys it also tests for an object and adds
// no prefix, which leaves the wording of the place to the caller.
std::string find_json_key_problem(const Json& object, std::initializer_list<const char*> known) {
    if (!object.is_object()) {
        return "expected an object";
    }
    for (const auto& item : object.items()) {
        bool is_known = false;
        for (const char* name : known) {
            is_known = is_known || item.key() == name;
        }
        if (!is_known) {
            return "\"" + item.key() + "\": unknown key";
        }
    }
    return {};
}

// Accepts a non-negative JSON integer or a string of hexadecimal digits after 0x. Negative
// numbers, fractions such as 1.0 and decimal strings such as "31" are refused. The number may have
// been written even when the result is false, because it was above the maximum, so callers must
// test the result before using it.
bool read_json_number(const Json& value, uint64_t maximum, uint64_t* number) {
    if (value.is_number_unsigned()) {
        *number = value.get<uint64_t>();
        return *number <= maximum;
    }
    if (!value.is_string()) {
        return false;
    }
    const std::string& text = value.get_ref<const std::string&>();
    // One to sixteen digits after the prefix; sixteen fill 64 bits exactly.
    if (text.size() < 3 || text.size() > 18 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        return false;
    }
    uint64_t parsed = 0;
    for (size_t index = 2; index < text.size(); ++index) {
        const char digit = text[index];
        uint64_t nibble = 0;
        if (digit >= '0' && digit <= '9') {
            nibble = static_cast<uint64_t>(digit - '0');
        } else if (digit >= 'a' && digit <= 'f') {
            nibble = static_cast<uint64_t>(digit - 'a' + 10);
        } else if (digit >= 'A' && digit <= 'F') {
            nibble = static_cast<uint64_t>(digit - 'A' + 10);
        } else {
            return false;
        }
        if (parsed > (UINT64_MAX >> 4)) {
            return false;
        }
        // Each digit shifts the earlier ones up by four bits: "0x1F" gives 1, then 1 * 16 + 15 =
        // 31.
        parsed = parsed << 4 | nibble;
    }
    *number = parsed;
    return parsed <= maximum;
}

// Keeps messages short by not printing containers. Other values come out on one line as JSON, so a
// string keeps its quotes and can be told from a number. The replace handler puts a substitute
// character for invalid UTF-8, where dump's default would throw.
std::string quote_json_value(const Json& value) {
    if (value.is_array()) {
        return "an array";
    }
    if (value.is_object()) {
        return "an object";
    }
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool parse_json_document(const std::string& text, Json* document, std::string* problem) {
    ManifestDocumentBuilder builder(document);
    // The two flags make the parser refuse text after the document's end and treat comments as
    // syntax errors. On failure the document may hold whatever was built up to that point.
    if (!Json::sax_parse(text, &builder, Json::input_format_t::json, true, false)) {
        *problem = builder.get_problem();
        return false;
    }
    return true;
}

// Returns a string literal that callers need not free, or null for a format missing from the
// table, so the result has to be tested before it is printed.
const char* get_texel_format_name(TexelFormat format) {
    for (const NamedTexelFormat& named : texel_format_names) {
        if (named.format == format) {
            return named.name;
        }
    }
    return nullptr;
}

namespace {

bool read_mesh(const Json& item, uint32_t index, const std::filesystem::path& folder, const std::string& manifest_path,
               MeshEntry* mesh, std::string* error) {
    Where where(manifest_path, "meshes[" + std::to_string(index) + "]");
    if (!item.is_object()) {
        return where.fail("expected an object", error);
    }
    uint64_t number = 0;
    // Mesh number 0 passes the range check of read_json_number and so has to be refused
    // separately. The number is tested last, when it is known to have been read.
    if (!item.contains("id") || !read_json_number(item["id"], 0xFFFF, &number) || number == 0) {
        return where.fail("id", "expected a mesh number from 0x0001 to 0xFFFF", error);
    }
    mesh->number = static_cast<uint32_t>(number);
    char name[32];
    std::snprintf(name, sizeof name, "mesh 0x%04" PRIX32, mesh->number);
    mesh->name = name;
    where.rename(manifest_path, mesh->name);
    if (!check_keys(item, {"id", "source", "materials", "scale", "offset"}, where, error)) {
        return false;
    }
    if (item.contains("scale")) {
        const Json& scale = item["scale"];
        // Written as not above 0, so that zero, negative values and a NaN all fail the same test.
        if (!scale.is_number() || !(scale.get<double>() > 0) || !std::isfinite(scale.get<double>())) {
            return where.fail("scale", "expected a number above 0, not " + quote_json_value(scale), error);
        }
        mesh->scale = scale.get<double>();
    }
    if (item.contains("offset")) {
        const Json& offset = item["offset"];
        bool is_valid = offset.is_array() && offset.size() == 3;
        // is_valid in the condition keeps the loop from indexing a value that is not an array of
        // three, and ends it at the first axis that is not a finite number.
        for (size_t axis = 0; is_valid && axis < 3; ++axis) {
            is_valid = offset[axis].is_number() && std::isfinite(offset[axis].get<double>());
            mesh->offset[axis] = is_valid ? offset[axis].get<double>() : 0;
        }
        if (!is_valid) {
            return where.fail("offset", "expected [x, y, z] in metres, not " + quote_json_value(offset), error);
        }
    }
    if (!item.contains("source") || !item["source"].is_string() ||
        item["source"].get_ref<const std::string&>().empty()) {
        return where.fail("source", "expected a glTF file name", error);
    }
    mesh->source_path = (folder / item["source"].get<std::string>()).lexically_normal().string();
    if (!item.contains("materials") || !item["materials"].is_object()) {
        return where.fail("materials", "expected an object of glTF material names", error);
    }
    // Each key is the name of a material in the glTF source and binds it to a shader and up to
    // three textures. An empty object is accepted. Whether the bound ids also appear under
    // "textures" is not looked up here.
    for (const auto& material : item["materials"].items()) {
        const Where in_material(manifest_path, mesh->name + ": material \"" + material.key() + "\"");
        const Json& value = material.value();
        if (!value.is_object()) {
            return in_material.fail("expected an object with \"shader\"", error);
        }
        if (!check_keys(value, {"shader", "texture", "normal_map", "lightmap"}, in_material, error)) {
            return false;
        }
        MeshMaterialBinding binding;
        uint64_t shader = 0;
        if (!value.contains("shader") || !read_json_number(value["shader"], 0xFFFF, &shader)) {
            return in_material.fail("shader", "expected a shader library entry index", error);
        }
        binding.shader_index = static_cast<uint32_t>(shader);
        if (value.contains("texture")) {
            uint64_t texture = 0;
            // A movie's texture draws its frames on the surface.
            const bool read = read_json_number(value["texture"], UINT32_MAX, &texture);
            // The cast may cut off a number above 32 bits, but the test of read comes first in the
            // condition below and refuses it.
            const auto id = static_cast<uint32_t>(texture);
            if (!read ||
                !((renderer::is_resource_texture_id(id) && (texture & 3) == 0) || renderer::is_video_texture_id(id))) {
                return in_material.fail("texture", "expected a texture id, not " + quote_json_value(value["texture"]),
                                        error);
            }
            binding.texture_id = static_cast<uint32_t>(texture);
        }
        if (value.contains("normal_map")) {
            uint64_t texture = 0;
            if (!read_json_number(value["normal_map"], UINT32_MAX, &texture) ||
                !renderer::is_resource_texture_id(static_cast<uint32_t>(texture)) || (texture & 3) != 0) {
                return in_material.fail("normal_map",
                                        "expected a texture id, not " + quote_json_value(value["normal_map"]), error);
            }
            // The shaders find the normal map as the material's second
            // texture, so it cannot stand alone.
            if (binding.texture_id == 0) {
                return in_material.fail("normal_map", "needs a \"texture\" beside it", error);
            }
            binding.normal_map_id = static_cast<uint32_t>(texture);
        }
        if (value.contains("lightmap")) {
            uint64_t texture = 0;
            if (!read_json_number(value["lightmap"], UINT32_MAX, &texture) ||
                !renderer::is_resource_texture_id(static_cast<uint32_t>(texture)) || (texture & 3) != 0) {
                return in_material.fail("lightmap", "expected a texture id, not " + quote_json_value(value["lightmap"]),
                                        error);
            }
            // Its place in the texture table follows the textures before it.
            if (binding.texture_id == 0) {
                return in_material.fail("lightmap", "needs a \"texture\" beside it", error);
            }
            binding.lightmap_id = static_cast<uint32_t>(texture);
        }
        // The names cannot repeat, because the document builder has already refused a key given
        // twice in one object.
        mesh->materials.emplace(material.key(), binding);
    }
    return true;
}

bool read_meshes(const Json& meshes, const std::filesystem::path& folder, const std::string& path,
                 ContentManifest* manifest, std::string* error) {
    if (!meshes.is_array()) {
        return Where(path, "manifest").fail("meshes", "expected an array of meshes", error);
    }
    for (uint32_t index = 0; index < meshes.size(); ++index) {
        MeshEntry mesh;
        if (!read_mesh(meshes[index], index, folder, path, &mesh, error)) {
            return false;
        }
        // Compared only after the whole mesh has been read, so the message can use its number. The
        // mesh joins the list after the loop and is never compared with itself.
        for (const MeshEntry& other : manifest->meshes) {
            if (other.number == mesh.number) {
                return Where(path, mesh.name).fail("id", "the number is given to two meshes", error);
            }
        }
        manifest->meshes.push_back(std::move(mesh));
    }
    return true;
}

// Both ends belong to the range, so [65, 65] is a single code unit and [66, 65] is refused. The
// range is written only on success.
bool read_font_range(const Json& item, std::pair<uint32_t, uint32_t>* range) {
    uint64_t first = 0;
    uint64_t last = 0;
    if (!item.is_array() || item.size() != 2 || !read_json_number(item[0], 0xFFFF, &first) ||
        !read_json_number(item[1], 0xFFFF, &last) || last < first) {
        return false;
    }
    *range = {static_cast<uint32_t>(first), static_cast<uint32_t>(last)};
    return true;
}

bool read_font(const Json& item, uint32_t index, const std::filesystem::path& folder, const std::string& manifest_path,
               FontEntry* font, std::string* error) {
    Where where(manifest_path, "fonts[" + std::to_string(index) + "]");
    if (!item.is_object()) {
        return where.fail("expected an object", error);
    }
    uint64_t number = 0;
    // Unlike a mesh number, 0 is valid here, and the limit passed is the highest number allowed
    // rather than the count.
    if (!item.contains("number") || !read_json_number(item["number"], renderer::font_number_count - 1, &number)) {
        return where.fail("number", "expected a font number from 0 to 15", error);
    }
    font->number = static_cast<uint32_t>(number);
    font->name = "font " + std::to_string(font->number);
    where.rename(manifest_path, font->name);
    if (!check_keys(item, {"number", "texture", "source", "size", "ranges"}, where, error)) {
        return false;
    }
    uint64_t texture = 0;
    if (!item.contains("texture") || !read_json_number(item["texture"], UINT32_MAX, &texture) ||
        !renderer::is_resource_texture_id(static_cast<uint32_t>(texture)) || (texture & 3) != 0) {
        return where.fail("texture", "expected a texture id for the glyph texture", error);
    }
    font->texture_id = static_cast<uint32_t>(texture);
    if (!item.contains("source") || !item["source"].is_string() ||
        item["source"].get_ref<const std::string&>().empty()) {
        return where.fail("source", "expected a TrueType or OpenType file name", error);
    }
    font->source_path = (folder / item["source"].get<std::string>()).lexically_normal().string();
    uint64_t size = 0;
    // The upper limit is enforced by read_json_number and the lower one here, so a size of 4 or of
    // 200 still passes.
    if (!item.contains("size") || !read_json_number(item["size"], 200, &size) || size < 4) {
        return where.fail("size", "expected a pixel size from 4 to 200", error);
    }
    font->pixel_size = static_cast<uint32_t>(size);
    if (!item.contains("ranges") || !item["ranges"].is_array() || item["ranges"].empty()) {
        return where.fail("ranges", "expected an array of [first, last] code units", error);
    }
    // Ranges are kept in the order given, without being sorted or merged.
    for (const Json& range : item["ranges"]) {
        std::pair<uint32_t, uint32_t> read;
        if (!read_font_range(range, &read)) {
            return where.fail("ranges", "expected [first, last] code units from 0 to 0xFFFF, first not after last",
                              error);
        }
        font->ranges.push_back(read);
    }
    return true;
}

bool read_fonts(const Json& fonts, const std::filesystem::path& folder, const std::string& path,
                ContentManifest* manifest, std::string* error) {
    if (!fonts.is_array()) {
        return Where(path, "manifest").fail("fonts", "expected an array of fonts", error);
    }
    for (uint32_t index = 0; index < fonts.size(); ++index) {
        FontEntry font;
        if (!read_font(fonts[index], index, folder, path, &font, error)) {
            return false;
        }
        for (const FontEntry& other : manifest->fonts) {
            if (other.number == font.number) {
                return Where(path, font.name).fail("number", "the number is given to two fonts", error);
            }
        }
        manifest->fonts.push_back(std::move(font));
    }
    return true;
}

// Reads its entries in place rather than through a helper for one movie. As with the other lists,
// the number is read first so that later messages can name the movie, and an entry is appended
// only when it is complete and its number is new.
bool read_movies(const Json& movies, const std::filesystem::path& folder, const std::string& path,
                 ContentManifest* manifest, std::string* error) {
    if (!movies.is_array()) {
        return Where(path, "manifest").fail("movies", "expected an array of movies", error);
    }
    for (uint32_t index = 0; index < movies.size(); ++index) {
        const Json& item = movies[index];
        Where where(path, "movies[" + std::to_string(index) + "]");
        if (!item.is_object()) {
            return where.fail("expected an object", error);
        }
        MovieEntry movie;
        uint64_t number = 0;
        if (!item.contains("number") || !read_json_number(item["number"], 0xFFFF, &number)) {
            return where.fail("number", "expected a movie number from 0 to 65535", error);
        }
        movie.number = static_cast<uint32_t>(number);
        movie.name = "movie " + std::to_string(movie.number);
        where.rename(path, movie.name);
        if (!check_keys(item, {"number", "source"}, where, error)) {
            return false;
        }
        if (!item.contains("source") || !item["source"].is_string() ||
            item["source"].get_ref<const std::string&>().empty()) {
            return where.fail("source", "expected an Ogg Theora file name", error);
        }
        movie.source_path = (folder / item["source"].get<std::string>()).lexically_normal().string();
        for (const MovieEntry& other : manifest->movies) {
            if (other.number == movie.number) {
                return where.fail("number", "the number is given to two movies", error);
            }
        }
        manifest->movies.push_back(std::move(movie));
    }
    return true;
}

}  // namespace

bool parse_content_manifest(const std::string& text, const std::string& path, ContentManifest* manifest,
                            std::string* error) {
    *manifest = {};
    // Has to follow the reset, which clears the path too, and come before read_pack, which builds
    // its messages from it.
    manifest->path = path;
    Json document;
    std::string problem;
    if (!parse_json_document(text, &document, &problem)) {
        *error = path + ": " + problem;
        return false;
    }
    const Where where(path, "manifest");
    if (!document.is_object()) {
        return where.fail("expected an object with \"pack\" and \"textures\"", error);
    }
    if (!check_keys(document,
                    {"pack", "textures", "shader_library", "sounds", "animations", "image_atlases", "meshes", "areas",
                     "fonts", "physics", "navigation", "movies"},
                    where, error)) {
        return false;
    }
    // For a manifest named without a folder this is empty, and the names then stay relative to the
    // working directory.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // The descriptions beside the manifest, each optional.
    const std::pair<const char*, std::string*> descriptions[] = {
        {"shader_library", &manifest->shader_library_path},
        {"sounds", &manifest->sound_description_path},
        {"animations", &manifest->animation_description_path},
        {"image_atlases", &manifest->image_atlas_path},
        {"areas", &manifest->area_description_path},
        {"physics", &manifest->physics_description_path},
        {"navigation", &manifest->navigation_description_path},
    };
    // Each row pairs a key with the manifest field that receives its path. A missing key leaves
    // the field as the reset above made it, so a later reader can tell that no such description
    // was given.
    for (const auto& [key, target] : descriptions) {
        if (!document.contains(key)) {
            continue;
        }
        const Json& name = document[key];
        if (!name.is_string() || name.get_ref<const std::string&>().empty()) {
            return where.fail(key, "expected a description file name, not " + quote_json_value(name), error);
        }
        *target = (folder / name.get<std::string>()).lexically_normal().string();
    }
    if (!document.contains("pack")) {
        return where.fail("pack", "missing", error);
    }
    if (!read_pack(document["pack"], where, manifest, error)) {
        return false;
    }
    if (document.contains("meshes") && !read_meshes(document["meshes"], folder, path, manifest, error)) {
        return false;
    }
    if (document.contains("fonts") && !read_fonts(document["fonts"], folder, path, manifest, error)) {
        return false;
    }
    if (document.contains("movies") && !read_movies(document["movies"], folder, path, manifest, error)) {
        return false;
    }
    // A manifest without textures is complete at this point. A section read after this return
    // would be skipped for such a manifest, so new ones belong above it.
    if (!document.contains("textures")) {
        return true;
    }
    const Json& textures = document["textures"];
    if (!textures.is_array()) {
        return where.fail("textures", "expected an array of textures", error);
    }
    for (uint32_t index = 0; index < textures.size(); ++index) {
        TextureEntry texture;
        if (!read_texture(textures[index], index, folder, path, &texture, error)) {
            return false;
        }
        for (const TextureEntry& other : manifest->textures) {
            if (other.id == texture.id) {
                return Where(path, texture.name).fail("id", "the id is given to two textures", error);
            }
        }
        manifest->textures.push_back(std::move(texture));
    }
    return true;
}

// Reads the file and parses its bytes as text. The path serves twice, to open the file and to
// resolve the names inside it, and a file that cannot be read leaves the manifest untouched.
bool read_content_manifest(const std::string& path, ContentManifest* manifest, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes, error)) {
        return false;
    }
    return parse_content_manifest(std::string(bytes.begin(), bytes.end()), path, manifest, error);
}

// For readers that report through DescriptionFaults. fail is called only when there is a problem,
// and its result then becomes the result of the check.
bool check_json_keys(const nlohmann::json& object, std::initializer_list<const char*> known,
                     const DescriptionFaults& faults, const std::string& where) {
    const std::string problem = find_json_key_problem(object, known);
    return problem.empty() || faults.fail(where, problem);
}

}  // namespace zolt::tools
