/*
 * Turns a JSON description of image atlases into packed page textures and the binary records that
 * locate the images in them. build_image_atlases_file drives the whole path: it parses and checks
 * the description, then for one atlas at a time decodes the images, packs them and hands the page
 * to the texture builder. The described images, the decoded images and their placements share one
 * index, so their order must stay the same from description to record. Faults travel up as false
 * plus a message, to which the outer levels add the file and the atlas.
 */
#include "image_atlas_builder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "content_manifest.h"
#include "image_reader.h"
#include "json_document.h"
#include "texture_builder.h"
#include "zolt/renderer/display/image_atlas_format.h"
#include "zolt/renderer/texture/texture_resource_format.h"
#include "zpack/lib/tool_files.h"

namespace zolt::tools {
namespace {

using Json = nlohmann::json;

// Texels between images, so that filtering never mixes two of them.
constexpr uint32_t image_gap = 1;
// Numbers run from 0 to 255 and may not repeat, so one description holds at most 256 atlases.
constexpr uint32_t max_atlas_number = 0xFF;
constexpr uint32_t max_images = 0xFFFF;

// Callers return its result directly, so setting the message and failing are one step. It replaces
// whatever error held; code that wants to keep an inner message prefixes that message instead.
bool fail(const std::string& where, const std::string& problem, std::string* error) {
    *error = where + ": " + problem;
    return false;
}

bool read_image(const Json& item, const std::filesystem::path& folder, const std::string& where, AtlasImage* image,
                std::string* error) {
    if (!item.is_object()) {
        return fail(where, "expected an object with \"source\"", error);
    }
    // Refusing unknown keys means a misspelt "pivot" is reported instead of quietly leaving the
    // default of (0, 0).
    for (const auto& key : item.items()) {
        if (key.key() != "source" && key.key() != "pivot") {
            return fail(where, "\"" + key.key() + "\": unknown key", error);
        }
    }
    // The order of these tests matters: operator[] on a const JSON object must not be given an
    // absent key, and get<std::string>() throws for a value of another type.
    if (!item.contains("source") || !item["source"].is_string() || item["source"].get<std::string>().empty()) {
        return fail(where, "\"source\": expected a PNG file name", error);
    }
    // Normalising works on the text alone, without touching the disk: folder "ui" and source
    // "../icons/a.png" give "icons/a.png". An absolute source replaces the folder.
    image->source_path = (folder / item["source"].get<std::string>()).lexically_normal().string();
    if (item.contains("pivot")) {
        const Json& pivot = item["pivot"];
        if (!pivot.is_array() || pivot.size() != 2 || !pivot[0].is_number() || !pivot[1].is_number()) {
            return fail(where, "\"pivot\": expected two numbers, not " + quote_json_value(pivot), error);
        }
        image->pivot[0] = pivot[0].get<float>();
        image->pivot[1] = pivot[1].get<float>();
    }
    return true;
}

// Messages name the atlas by its place in the array until its number is known and by that number
// afterwards: "ui.json: atlases[2]" becomes "ui.json: atlas 7".
bool read_atlas(const Json& item, uint32_t index, const std::filesystem::path& folder, const std::string& path,
                AtlasEntry* atlas, std::string* error) {
    std::string where = path + ": atlases[" + std::to_string(index) + "]";
    if (!item.is_object()) {
        return fail(where, "expected an object", error);
    }
    uint64_t number = 0;
    if (!item.contains("number") || !read_json_number(item["number"], max_atlas_number, &number)) {
        return fail(where, "\"number\": expected a number from 0 to 255", error);
    }
    atlas->number = static_cast<uint32_t>(number);
    atlas->name = "atlas " + std::to_string(atlas->number);
    where = path + ": " + atlas->name;
    for (const auto& key : item.items()) {
        if (key.key() != "number" && key.key() != "texture" && key.key() != "images") {
            return fail(where, "\"" + key.key() + "\": unknown key", error);
        }
    }
    uint64_t texture = 0;
    // The UINT32_MAX limit is applied first, so the cast to 32 bits loses nothing before the id's
    // range is tested.
    if (!item.contains("texture") || !read_json_number(item["texture"], UINT32_MAX, &texture) ||
        !renderer::is_resource_texture_id(static_cast<uint32_t>(texture)) || (texture & 3) != 0) {
        return fail(where, "\"texture\": expected a texture id from 0x20000000 to 0x2FFFFFFC with the low two bits 0",
                    error);
    }
    atlas->texture_id = static_cast<uint32_t>(texture);
    if (!item.contains("images") || !item["images"].is_array() || item["images"].empty() ||
        item["images"].size() > max_images) {
        return fail(where, "\"images\": expected an array of 1 to 65535 images", error);
    }
    for (uint32_t image = 0; image < item["images"].size(); ++image) {
        // The element is appended before it is read, so an image that fails stays in the list
        // partly filled. Callers have to go by the result, not by the contents.
        atlas->images.emplace_back();
        if (!read_image(item["images"][image], folder, where + ": images[" + std::to_string(image) + "]",
                        &atlas->images.back(), error)) {
            return false;
        }
    }
    return true;
}

bool read_text_file(const std::string& path, std::string* text, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes, error)) {
        return false;
    }
    text->assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace

// Stops at the first fault, leaving in atlases whatever was read up to then, the faulty entry
// included.
bool parse_image_atlas_description(const std::string& text, const std::string& path, std::vector<AtlasEntry>* atlases,
                                   std::string* error) {
    atlases->clear();
    Json document;
    std::string problem;
    if (!parse_json_document(text, &document, &problem)) {
        return fail(path, problem, error);
    }
    // The size test refuses any other key beside "atlases". An empty array passes and gives no
    // atlases.
    if (!document.is_object() || !document.contains("atlases") || !document["atlases"].is_array() ||
        document.size() != 1) {
        return fail(path, "expected an object with \"atlases\", an array of atlases", error);
    }
    // Sources are looked up relative to the description's own folder, not the working directory.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    for (uint32_t index = 0; index < document["atlases"].size(); ++index) {
        atlases->emplace_back();
        if (!read_atlas(document["atlases"][index], index, folder, path, &atlases->back(), error)) {
            return false;
        }
        // Compares the newest entry with those before it; the bound other + 1 keeps it from being
        // compared with itself.
        for (size_t other = 0; other + 1 < atlases->size(); ++other) {
            if ((*atlases)[other].number == atlases->back().number) {
                return fail(path + ": " + atlases->back().name, "\"number\": given twice", error);
            }
        }
    }
    return true;
}

// entry.images needs an element for each of images, since pivots are read by the same index. page
// and atlas are written only after the packing is known to fit, so a failure leaves both as they
// were.
bool build_image_atlas_from_images(const AtlasEntry& entry, const std::vector<SourceImage>& images, SourceImage* page,
                                   std::vector<uint8_t>* atlas, std::string* error) {
    // Shelves in the order given, on a page as wide as the widest image or
    // as the square root of the area asks, whichever is wider.
    uint64_t area = 0;
    uint32_t widest = 1;
    for (const SourceImage& image : images) {
        area += uint64_t{image.width + image_gap} * (image.height + image_gap);
        widest = std::max(widest, image.width);
    }
    uint32_t width = round_up_to_power_of_two(widest);
    // The area counts each image with its gap. Images of 100 x 50, 60 x 40 and 30 x 20 need 5151 +
    // 2501 + 651 = 8303 texels; the widest gives 128, and 128 x 128 already covers that, so the
    // width stays 128. The area is only an estimate, so the height may still come out larger than
    // the width.
    while (uint64_t{width} * width < area && width < max_texture_edge) {
        width <<= 1;
    }
    struct Placement {
        uint32_t x, y;
    };
    std::vector<Placement> places;
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t shelf = 0;
    for (const SourceImage& image : images) {
        // The trailing gap is not counted, so an image may end exactly at the page's edge. With
        // width 128, the images 100 x 50, 60 x 40 and 30 x 20 go to (0, 0), (0, 51) and (61, 51):
        // 101 + 60 passes 128 and opens a shelf above the first, while 61 + 30 fits. As width is
        // at least the widest image, a new shelf has room for any of them.
        if (x + image.width > width) {
            x = 0;
            y += shelf + image_gap;
            shelf = 0;
        }
        places.push_back({x, y});
        x += image.width + image_gap;
        shelf = std::max(shelf, image.height);
    }
    // y + shelf is the top of the last shelf, without a gap: 51 + 40 = 91 becomes 128. The floor
    // of 1 keeps the page from having no rows when there is nothing to place.
    const uint32_t height = round_up_to_power_of_two(std::max(y + shelf, 1u));
    if (width > max_texture_edge || height > max_texture_edge || uint64_t{width} * height > max_texture_texels) {
        return fail(entry.name,
                    "the images do not fit a page of " + std::to_string(max_texture_edge) + " texels on an edge and " +
                        std::to_string(max_texture_texels) + " in all",
                    error);
    }
    *page = {};
    page->width = width;
    page->height = height;
    page->has_alpha = true;
    // Zero texels make the gaps and the unused space fully transparent.
    page->texels.assign(size_t{width} * height * 4, 0);
    atlas->assign(renderer::image_atlas_header_size + images.size() * sizeof(renderer::ImageAtlasEntry), 0);
    const renderer::ImageAtlasHeader header{entry.texture_id, static_cast<uint32_t>(images.size())};
    std::memcpy(atlas->data(), &header, sizeof header);
    for (size_t index = 0; index < images.size(); ++index) {
        const SourceImage& image = images[index];
        // The page's first row is the bottom one, as the overlay's y runs up.
        for (uint32_t row = 0; row < image.height; ++row) {
            // Turns the image upside down within its own rectangle: for 40 rows placed at y = 51,
            // row 0 lands on page row 90 and row 39 on 51.
            const uint32_t page_row = places[index].y + (image.height - 1 - row);
            std::memcpy(&page->texels[(size_t{page_row} * width + places[index].x) * 4],
                        &image.texels[size_t{row} * image.width * 4], size_t{image.width} * 4 * sizeof(uint16_t));
        }
        const float w = static_cast<float>(width);
        const float h = static_cast<float>(height);
        // Position and size as fractions of the page, then the size in texels, then the pivot. The
        // position is the rectangle's lowest page row, which holds the image's last row.
        const renderer::ImageAtlasEntry record{
            {static_cast<float>(places[index].x) / w, static_cast<float>(places[index].y) / h},
            {static_cast<float>(image.width) / w, static_cast<float>(image.height) / h},
            {static_cast<float>(image.width), static_cast<float>(image.height)},
            {entry.images[index].pivot[0], entry.images[index].pivot[1]}};
        std::memcpy(atlas->data() + renderer::image_atlas_header_size + index * sizeof record, &record, sizeof record);
    }
    return true;
}

// An atlas is added to built only when complete, but a later failure leaves the earlier ones
// there.
bool build_image_atlases_file(const std::string& path, std::vector<AtlasResources>* built, std::string* error) {
    built->clear();
    std::string text;
    std::vector<AtlasEntry> atlases;
    if (!read_text_file(path, &text, error) || !parse_image_atlas_description(text, path, &atlases, error)) {
        return false;
    }
    for (const AtlasEntry& entry : atlases) {
        std::vector<SourceImage> images(entry.images.size());
        for (size_t index = 0; index < images.size(); ++index) {
            // One limit bounds the edge and the other the texel count, the same two the finished
            // page must meet.
            if (!read_image_file(entry.images[index].source_path, max_texture_edge, &images[index], error,
                                 max_texture_texels)) {
                *error = path + ": " + entry.name + ": " + *error;
                return false;
            }
        }
        AtlasResources resources;
        SourceImage page;
        if (!build_image_atlas_from_images(entry, images, &page, &resources.atlas, error)) {
            *error = path + ": " + *error;
            return false;
        }
        resources.atlas_id = renderer::get_image_atlas_id(entry.number);
        resources.texture_id = entry.texture_id;
        TextureEntry texture;
        texture.name = entry.name + " page";
        texture.id = entry.texture_id;
        texture.source_paths = {path};
        texture.filter = renderer::TextureFilter::bilinear;
        // Images on the first column or row have no gap on the outer side, so repeating would let
        // filtering blend in texels from the opposite edge of the page.
        texture.is_wrap_repeat = false;
        // A single level, because a gap of one texel would not keep neighbouring images apart once
        // the page is halved.
        texture.level_count = 1;
        ContentManifest manifest;
        manifest.path = path;
        if (!build_texture_from_images(manifest, texture, {page}, &resources.page, error)) {
            return false;
        }
        built->push_back(std::move(resources));
    }
    return true;
}

}  // namespace zolt::tools
