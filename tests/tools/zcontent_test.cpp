/*
 * Tests the path from a JSON manifest and source images to a finished texture pack, and what
 * happens when any step refuses. Some tests call the parser, texture builder and pack writer
 * directly; others run the whole command in a child process and judge its exit code, its error
 * text and the files it leaves. Packs are read back by helpers that verify, unpack and check them
 * with the engine's own format functions, so a texture counts as good when the engine's checks
 * accept it. Texture ids tie the parts together: the id itself is the header, id | 1 the resident
 * levels and id | 2 the streamed levels.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "libs/io/pack_format.h"
#include "libs/io/resource_unpacker.h"
#include "libs/io/temporary_folder.h"
#include "support/child_process.h"
#include "zcontent/lib/content_manifest.h"
#include "zcontent/lib/content_pack.h"
#include "zcontent/lib/png_writer.h"
#include "zcontent/lib/texture_builder.h"
#include "zcontent/lib/zcontent_command.h"
#include "zolt/renderer/texture/texture_resource_format.h"
#include "zpack/lib/pack_writer.h"
#include "zpack/lib/zpack_command.h"

namespace zolt::tools {
namespace {

using renderer::TexelFormat;
using renderer::TextureLayout;
using renderer::TextureResourceFault;
using Bytes = std::vector<uint8_t>;

// An RGBA picture of one colour, or of a colour per texel from a function.
void write_png(const test::TemporaryFolder& folder, const std::string& name, uint32_t width, uint32_t height,
               const std::function<std::array<uint8_t, 4>(uint32_t, uint32_t)>& colour) {
    // Samples are appended row by row from the top, four to a texel in the order red, green, blue,
    // alpha, so the callback sees x running fastest.
    PngPicture picture;
    picture.width = width;
    picture.height = height;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            for (uint8_t value : colour(x, y)) {
                picture.samples.push_back(value);
            }
        }
    }
    Bytes bytes;
    std::string error;
    // ASSERT macros need a function returning void, and they leave only this helper: a failure
    // here is recorded, but the calling test goes on.
    ASSERT_TRUE(encode_png(picture, &bytes, &error)) << error;
    ASSERT_TRUE(write_file(folder.get_path(name), bytes.data(), bytes.size(), &error)) << error;
}

// The lambda captures the colour by reference, which is fine because write_png calls it only
// before returning.
void write_solid_png(const test::TemporaryFolder& folder, const std::string& name, uint32_t width, uint32_t height,
                     std::array<uint8_t, 4> colour) {
    write_png(folder, name, width, height, [&](uint32_t, uint32_t) { return colour; });
}

// A pattern that differs in every channel from texel to texel.
std::array<uint8_t, 4> pattern(uint32_t x, uint32_t y) {
    // The casts keep the low eight bits, so values wrap instead of saturating: at x = 6, y = 4 red
    // is 222 + 44 = 266, stored as 10, while green is 170 and blue 116. Alpha stays at 255.
    return {static_cast<uint8_t>(x * 37 + y * 11), static_cast<uint8_t>(200 - x * 5), static_cast<uint8_t>(y * 29),
            255};
}

// Runs a tool's entry point in a child process, so that its exit code and both output streams can
// be examined and nothing it does to process state reaches the test.
test::ChildResult run_tool(int (*tool)(int, char**), const char* name, const std::vector<std::string>& arguments) {
    return test::run_in_child([&] {
        // The entry point takes char** as main does, hence the casts. The pointers refer to
        // strings owned by the caller, which outlive the call.
        std::vector<char*> argv = {const_cast<char*>(name)};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        const int exit_code = tool(static_cast<int>(argv.size()), argv.data());
        // _Exit does not flush stdio buffers, so without this line buffered output could be lost
        // before the test reads it.
        std::fflush(nullptr);
        // No exit handlers: the leak check would scan the engine's pools.
        std::_Exit(exit_code);
    });
}

// The resources of a pack by id, unpacked as the loader unpacks them, with
// their directory entries.
struct PackContents {
    std::map<uint32_t, Bytes> resources;
    std::map<uint32_t, core::ResourceEntry> entries;
};

// Verifies the pack as a whole, then walks its directory and unpacks each entry. It returns a
// value, so it can use only EXPECT checks: a bad pack is reported and reading continues.
PackContents read_pack(const std::string& path) {
    PackContents contents;
    Bytes pack;
    std::string error;
    EXPECT_TRUE(read_file(path, &pack, &error)) << error;
    EXPECT_EQ(io::verify_pack(pack.data(), pack.size()).check, io::PackCheck::intact);
    const io::PackDataBlock data_block = io::read_pack_data_block(pack.data() + io::pack_data_block_offset);
    for (uint32_t index = 0; index < data_block.entry_count; ++index) {
        // Directory entries have a fixed size and lie one after another from the directory offset,
        // so entry n starts n entry sizes further on.
        const core::ResourceEntry entry =
            io::read_resource_entry(pack.data() + data_block.directory_offset + index * io::resource_entry_size);
        Bytes block(entry.unpacked_size);
        // The stored bytes go to the end of the block, because unpacking in place writes from the
        // front while it reads from the back part. With 100 bytes unpacked and 60 stored, the copy
        // starts at 40. When the sizes are equal it starts at 0 and the block is already the
        // resource.
        std::memcpy(block.data() + (entry.unpacked_size - entry.stored_size), pack.data() + entry.offset,
                    entry.stored_size);
        // Equal sizes mark a resource stored as it is; running the unpacker on it would treat
        // plain data as packed.
        if (entry.stored_size != entry.unpacked_size) {
            EXPECT_TRUE(unpack_resource_in_place(block.data(), entry.unpacked_size, entry.stored_size).is_intact);
        }
        contents.resources[entry.id] = block;
        contents.entries[entry.id] = entry;
    }
    return contents;
}

// Checks a texture's resources as the engine does and answers its layout.
TextureLayout check_texture(const PackContents& contents, uint32_t id) {
    // Zero-initialised, so the early return below hands back defined values.
    TextureLayout layout{};
    const auto header = contents.resources.find(id);
    const auto resident = contents.resources.find(id | 1);
    EXPECT_NE(header, contents.resources.end());
    EXPECT_NE(resident, contents.resources.end());
    // The checks above do not stop the function, so this return is what keeps an end iterator from
    // being dereferenced.
    if (header == contents.resources.end() || resident == contents.resources.end()) {
        return layout;
    }
    EXPECT_EQ(
        renderer::check_texture_header(header->second.data(), static_cast<uint32_t>(header->second.size()), &layout),
        TextureResourceFault::ok);
    // The header fixes how large the resident part must be, so the size is checked against the
    // layout just read and not on its own.
    EXPECT_EQ(renderer::check_resident_size(layout, static_cast<uint32_t>(resident->second.size())),
              TextureResourceFault::ok);
    const auto streamed = contents.resources.find(id | 2);
    // A missing streamed resource counts as 0 bytes. That way one comparison catches both a
    // streamed part the header does not announce and one it announces but the pack lacks.
    EXPECT_EQ(streamed == contents.resources.end() ? 0u : streamed->second.size(), layout.streamed_size);
    if (streamed != contents.resources.end()) {
        // Read at an offset on demand: stored as it is, loaded only while open.
        const core::ResourceEntry& entry = contents.entries.at(id | 2);
        EXPECT_EQ(entry.stored_size, entry.unpacked_size);
        EXPECT_EQ(io::get_pool_type(entry.flags), io::pool_type_deferred);
    }
    return layout;
}

// Parses text as though it came from /content/textures.json. The file is not opened; its folder is
// what relative source names are joined to, so a/stone.png becomes /content/a/stone.png.
bool parse(const std::string& text, ContentManifest* manifest, std::string* error) {
    return parse_content_manifest(text, "/content/textures.json", manifest, error);
}

TEST(ZcontentManifest, ReadsEveryKeyWithItsDefaultsAndSourcesBesideTheManifest) {
    ContentManifest manifest;
    std::string error;
    // The first texture gives only the required keys and shows the defaults; the second sets every
    // optional key to something other than its default. Ids may be hex strings or plain numbers:
    // 536870944 is 0x20000020.
    ASSERT_TRUE(parse(R"({
        "pack": {"file": "textures.pack", "key": "0x1F"},
        "textures": [
            {"id": "0x20000010", "source": "a/stone.png", "format": "dxt5"},
            {"id": 536870944, "source": ["px.png", "nx.png", "py.png", "ny.png", "pz.png", "nz.png"],
             "target": "cube", "format": "la16", "filter": "nearest", "wrap": "clamp", "flip_second_axis": true,
             "lightmap": true, "mipmaps": 3, "streamed": 2, "colour": false}
        ]})",
                      &manifest, &error))
        << error;
    EXPECT_EQ(manifest.pack_file, "textures.pack");
    EXPECT_EQ(manifest.pack_key, 0x1Fu);
    ASSERT_EQ(manifest.textures.size(), 2u);
    const TextureEntry& plain = manifest.textures[0];
    EXPECT_EQ(plain.id, 0x20000010u);
    // A texture is named after its id in eight hex digits, and this name is what messages use to
    // point at it.
    EXPECT_EQ(plain.name, "texture 0x20000010");
    EXPECT_EQ(plain.source_paths, std::vector<std::string>{"/content/a/stone.png"});
    EXPECT_EQ(plain.texel_format, TexelFormat::dxt5);
    EXPECT_EQ(plain.target, renderer::TextureTarget::texture_2d);
    EXPECT_EQ(plain.filter, renderer::TextureFilter::trilinear);
    EXPECT_TRUE(plain.is_wrap_repeat);
    EXPECT_FALSE(plain.is_second_axis_flipped);
    EXPECT_FALSE(plain.is_lightmap);
    // 0 stands for the full chain of levels. It cannot be confused with a given count, since the
    // manifest refuses "mipmaps": 0.
    EXPECT_EQ(plain.level_count, 0u);
    EXPECT_EQ(plain.streamed_segment_count, 0u);
    EXPECT_TRUE(plain.is_colour);
    const TextureEntry& cube = manifest.textures[1];
    EXPECT_EQ(cube.id, 0x20000020u);
    EXPECT_EQ(cube.source_paths.size(), 6u);
    EXPECT_EQ(cube.source_paths[5], "/content/nz.png");
    EXPECT_EQ(cube.target, renderer::TextureTarget::cube_map);
    EXPECT_EQ(cube.texel_format, TexelFormat::luminance16_alpha16);
    EXPECT_EQ(cube.filter, renderer::TextureFilter::nearest);
    EXPECT_FALSE(cube.is_wrap_repeat);
    EXPECT_TRUE(cube.is_second_axis_flipped);
    EXPECT_TRUE(cube.is_lightmap);
    EXPECT_EQ(cube.level_count, 3u);
    EXPECT_EQ(cube.streamed_segment_count, 2u);
    EXPECT_FALSE(cube.is_colour);

    // Parsed into the manifest that still holds the key 0x1F and two textures from above, so this
    // also shows that a parse resets what an earlier one left.
    ASSERT_TRUE(parse(R"({"pack": {"file": "empty.pack"}})", &manifest, &error)) << error;
    EXPECT_EQ(manifest.pack_key, 0u);
    EXPECT_TRUE(manifest.textures.empty());

    const char* names[] = {"rgba8", "rgb8", "rgba16",  "rgb16", "la16", "la8",
                           "l16",   "l8",   "rgba16f", "dxt1",  "dxt3", "dxt5"};
    // Each name is parsed to its enum value and turned back into text, so the two directions of
    // the name table must agree for all twelve formats.
    for (const char* name : names) {
        ASSERT_TRUE(parse(std::string(R"({"pack": {"file": "p"}, "textures": [{"id": "0x20000000", "source": "a",
                                                                          "format": ")") +
                              name + "\"}]}",
                          &manifest, &error))
            << error;
        EXPECT_STREQ(get_texel_format_name(manifest.textures[0].texel_format), name);
    }
}

TEST(ZcontentManifest, DeeplyNestedValuesAreRefusedWithoutRecursion) {
    // Balanced brackets make this valid JSON of depth 200000. A parser or a type check that called
    // itself once per level could exhaust the stack; here the value has to be passed over and
    // reported simply as an array.
    const std::string nested = std::string(200000, '[') + std::string(200000, ']');
    ContentManifest manifest;
    std::string error;
    EXPECT_FALSE(parse(R"({"pack": {"file": "p"}, "textures": [{"id": "0x20000010", "source": "a", "format": "l8",
                          "colour": )" +
                           nested + "}]}",
                       &manifest, &error));
    EXPECT_NE(error.find("\"colour\": expected true or false, not an array"), std::string::npos) << error;
}

// One manifest row per fault: the message names the manifest, the resource
// and the key, and the command writes no pack.
TEST(ZcontentManifest, EveryFaultIsNamedAndNoPackIsWritten) {
    const test::TemporaryFolder folder;
    // Each image has one property a row needs: clear.png has alpha 0, wide.png is not square, and
    // one.png has a single mipmap level. good.png, 16 x 16 and opaque, serves wherever the fault
    // lies elsewhere.
    write_solid_png(folder, "good.png", 16, 16, {10, 20, 30, 255});
    write_solid_png(folder, "clear.png", 16, 16, {10, 20, 30, 0});
    write_solid_png(folder, "wide.png", 16, 8, {10, 20, 30, 255});
    write_solid_png(folder, "one.png", 1, 1, {10, 20, 30, 255});
    const std::string text = "not a PNG";
    std::string error;
    ASSERT_TRUE(write_file(folder.get_path("broken.png"), text.data(), text.size(), &error));

    const std::string pack = R"("pack": {"file": "out.pack"})";
    // Builds a manifest with one valid texture plus the given keys. The keys must begin with a
    // comma, since they are placed directly after the format.
    const auto texture = [&](const std::string& keys) {
        return "{" + pack + R"(, "textures": [{"id": "0x20000010", "source": "good.png", "format": "rgba8")" + keys +
               "}]}";
    };
    const std::string six_good = R"(["good.png", "good.png", "good.png", "good.png", "good.png", "good.png"])";
    struct Case {
        std::string manifest;
        std::vector<std::string> parts;  // each must appear in the message
    };
    // Rows up to the marker fail on the manifest text, the rest once images are read. Some values
    // need a second look: 536870928 is 0x20000010 in decimal, so that pair of ids is a duplicate;
    // "0x100000000" is one past 32 bits; "20000010" lacks the 0x prefix. Two levels with two
    // streamed can be refused without an image, but six levels only once the image is known: 16,
    // 8, 4, 2 and 1 make five.
    const Case cases[] = {
        {"{\"pack\": ", {"manifest.json: ", "syntax error"}},
        {"[1, 2]", {"manifest.json: manifest: expected an object"}},
        {"{}", {"manifest: \"pack\": missing"}},
        {"{" + pack + R"(, "models": []})", {"manifest: \"models\": unknown key"}},
        {R"({"pack": {"file": "a.pack"}, "pack": {"file": "b.pack"}})", {"\"pack\" appears twice"}},
        {R"({"pack": {"file": ""}})", {"pack: \"file\": expected a file name"}},
        {R"({"pack": {"file": "a.pack", "key": 1.5}})", {"pack: \"key\": expected a number"}},
        {R"({"pack": {"file": "a.pack", "key": "0x100000000"}})", {"pack: \"key\""}},
        {R"({"pack": {"file": "a.pack", "name": "x"}})", {"pack: \"name\": unknown key"}},
        {"{" + pack + R"(, "textures": {}})", {"manifest: \"textures\": expected an array"}},
        {"{" + pack + R"(, "textures": [3]})", {"textures[0]: expected an object"}},
        {"{" + pack + R"(, "textures": [{"source": "good.png", "format": "rgba8"}]})",
         {"textures[0]: \"id\": missing"}},
        {"{" + pack + R"(, "textures": [{"id": "0x30000000", "source": "good.png", "format": "rgba8"}]})",
         {"textures[0]: \"id\": expected a texture id"}},
        {"{" + pack + R"(, "textures": [{"id": "0x20000011", "source": "good.png", "format": "rgba8"}]})",
         {"textures[0]: \"id\""}},
        {"{" + pack + R"(, "textures": [{"id": "20000010", "source": "good.png", "format": "rgba8"}]})",
         {"textures[0]: \"id\""}},
        {"{" + pack + R"(, "textures": [{"id": "0x2000001G", "source": "good.png", "format": "rgba8"}]})",
         {"textures[0]: \"id\""}},
        {"{" + pack +
             R"(, "textures": [{"id": "0x20000010", "source": "good.png", "format": "rgba8"},
                               {"id": 536870928, "source": "good.png", "format": "rgba8"}]})",
         {"texture 0x20000010: \"id\": the id is given to two textures"}},
        {texture(R"(, "formats": "rgba8")"), {"texture 0x20000010: \"formats\": unknown key"}},
        {"{" + pack + R"(, "textures": [{"id": "0x20000010", "source": "good.png"}]})",
         {"texture 0x20000010: \"format\": missing"}},
        {"{" + pack + R"(, "textures": [{"id": "0x20000010", "format": "rgba8"}]})",
         {"texture 0x20000010: \"source\": missing"}},
        {"{" + pack + R"(, "textures": [{"id": "0x20000010", "source": "good.png", "format": "rgb9"}]})",
         {"texture 0x20000010: \"format\": unknown texel format \"rgb9\"", "dxt5"}},
        {"{" + pack + R"(, "textures": [{"id": "0x20000010", "source": "good.png", "format": 16}]})",
         {"texture 0x20000010: \"format\": expected a name"}},
        {texture(R"(, "target": "3d")"), {"texture 0x20000010: \"target\": expected 2d or cube"}},
        {texture(R"(, "target": "cube")"), {"texture 0x20000010: \"source\": a cube map takes six"}},
        {"{" + pack + R"(, "textures": [{"id": "0x20000010", "source": )" + six_good + R"(, "format": "rgba8"}]})",
         {"texture 0x20000010: \"source\": expected one image file name"}},
        {"{" + pack + R"(, "textures": [{"id": "0x20000010", "source": ["good.png", 1, "good.png", "good.png",
                                         "good.png", "good.png"], "format": "rgba8", "target": "cube"}]})",
         {"texture 0x20000010: \"source\": expected an image file name"}},
        {texture(R"(, "filter": "linear")"), {"texture 0x20000010: \"filter\": expected nearest"}},
        {texture(R"(, "wrap": "mirror")"), {"texture 0x20000010: \"wrap\": expected repeat or clamp"}},
        {texture(R"(, "flip_second_axis": 1)"), {"texture 0x20000010: \"flip_second_axis\": expected true or false"}},
        {texture(R"(, "lightmap": "yes")"), {"texture 0x20000010: \"lightmap\": expected true or false"}},
        {texture(R"(, "colour": null)"), {"texture 0x20000010: \"colour\": expected true or false"}},
        {texture(R"(, "mipmaps": 0)"), {"texture 0x20000010: \"mipmaps\": expected \"full\" or a level count"}},
        {texture(R"(, "mipmaps": 16)"), {"texture 0x20000010: \"mipmaps\""}},
        {texture(R"(, "mipmaps": "all")"), {"texture 0x20000010: \"mipmaps\""}},
        {texture(R"(, "streamed": 3)"), {"texture 0x20000010: \"streamed\": expected 0, 1 or 2"}},
        {texture(R"(, "streamed": -1)"), {"texture 0x20000010: \"streamed\""}},
        {texture(R"(, "mipmaps": 2, "streamed": 2)"), {"texture 0x20000010: \"streamed\": 2 streamed segments"}},
        // Faults found while building.
        {texture(R"(, "mipmaps": 6)"), {"texture 0x20000010: \"mipmaps\": 6 levels, but a 16 x 16 image has 5"}},
        {"{" + pack + R"(, "textures": [{"id": "0x20000010", "source": "one.png", "format": "l8", "streamed": 1}]})",
         {"texture 0x20000010: \"streamed\": 1 streamed segments leave none of the 1"}},
        {"{" + pack + R"(, "textures": [{"id": "0x20000010", "source": "clear.png", "format": "dxt1"}]})",
         {"texture 0x20000010: \"format\": dxt1 keeps no alpha", "clear.png"}},
        {"{" + pack + R"(, "textures": [{"id": "0x20000010", "source": ["good.png", "good.png", "good.png",
                                         "wide.png", "good.png", "good.png"], "format": "rgba8", "target": "cube"}]})",
         {"texture 0x20000010: \"source\": the faces of a cube map must be squares", "wide.png 16 x 8"}},
        {"{" + pack + R"(, "textures": [{"id": "0x20000010", "source": "broken.png", "format": "rgba8"}]})",
         {"texture 0x20000010: " + folder.get_path("broken.png") + ": not a PNG, JPEG or WebP image"}},
        {"{" + pack + R"(, "textures": [{"id": "0x20000010", "source": "missing.png", "format": "rgba8"}]})",
         {"texture 0x20000010: unable to open " + folder.get_path("missing.png")}},
        // A broken image after good ones still writes nothing.
        {"{" + pack +
             R"(, "textures": [{"id": "0x20000010", "source": "good.png", "format": "rgba8"},
                               {"id": "0x20000020", "source": "broken.png", "format": "rgba8"}]})",
         {"texture 0x20000020: " + folder.get_path("broken.png")}},
    };
    // The same file is rewritten for each row, so the path in the expected message stays the same.
    const std::string manifest_path = folder.get_path("manifest.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manifest);
        ASSERT_TRUE(write_file(manifest_path, c.manifest.data(), c.manifest.size(), &error));
        const test::ChildResult result = run_tool(run_zcontent, "zcontent", {"build", manifest_path});
        EXPECT_EQ(result.exit_code, 1);
        // rfind with position 0 can match only at the very start, so the message must open with
        // the tool's name and the manifest's path.
        EXPECT_EQ(result.standard_error.rfind("zcontent: " + manifest_path + ": ", 0), 0u) << result.standard_error;
        for (const std::string& part : c.parts) {
            EXPECT_NE(result.standard_error.find(part), std::string::npos) << result.standard_error;
        }
        EXPECT_FALSE(std::filesystem::exists(folder.get_path("out.pack")));
        // A failed run must not leave a half-written file beside the pack's place either.
        EXPECT_FALSE(std::filesystem::exists(folder.get_path("out.pack.partial")));
    }

    // Wrong usage exits with 2, while a fault in the manifest or its images exits with 1, so a
    // calling script can tell them apart.
    const test::ChildResult usage = run_tool(run_zcontent, "zcontent", {"build"});
    EXPECT_EQ(usage.exit_code, 2);
    EXPECT_NE(usage.standard_error.find("build takes a manifest"), std::string::npos) << usage.standard_error;
    const test::ChildResult help = run_tool(run_zcontent, "zcontent", {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    // The help text lists the texel formats; one name that appears nowhere else in the command
    // line stands for the list.
    EXPECT_NE(help.standard_output.find("rgba16f"), std::string::npos);
}

// A PNG of the largest edge the format allows, all zero bits at the highest
// compression: a small file whose texels would take gigabytes to build.
void write_huge_blank_png(const std::string& path, uint32_t width, uint32_t height) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, where setjmp then returns a value
    // other than zero.
    if (setjmp(png_jmpbuf(png)) != 0) {
        ADD_FAILURE() << "libpng could not write " << path;
        return;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 9);
    // One bit of grey per texel is the smallest PNG sample, which keeps even the uncompressed rows
    // short.
    png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Eight texels to a byte, rounded up to a whole byte: a width of 16384 needs 2048 bytes. Every
    // row is written from this one buffer of zeros.
    std::vector<png_byte> row((width + 7) / 8, 0);
    for (uint32_t y = 0; y < height; ++y) {
        png_write_row(png, row.data());
    }
    // The end chunk has to be written before the structs are destroyed, and the file closed last,
    // since libpng writes through it until then.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

TEST(ZcontentManifest, AnImageTooLargeToBuildIsRefusedFromItsHeaderByName) {
    const test::TemporaryFolder folder;
    const std::string image = folder.get_path("huge.png");
    write_huge_blank_png(image, max_texture_edge, max_texture_edge);
    // Confirms the premise of the test: the file is under 1 MiB, so its size on disk gives no hint
    // of how large the decoded image would be.
    ASSERT_LT(std::filesystem::file_size(image), 1u << 20);
    const std::string manifest = R"({"pack": {"file": "out.pack"},
        "textures": [{"id": "0x20000010", "source": "huge.png", "format": "dxt1"}]})";
    const std::string manifest_path = folder.write_file("manifest.json", manifest);
    const test::ChildResult result = run_tool(run_zcontent, "zcontent", {"build", manifest_path});
    EXPECT_EQ(result.exit_code, 1);
    // 16384 x 16384 is 268435456 texels, four times the limit of 67108864, which is 8192 x 8192.
    // The message must carry the manifest, the texture, the image path and the numbers.
    EXPECT_NE(result.standard_error.find(manifest_path + ": texture 0x20000010: " + image +
                                         ": the image is 16384 x 16384 texels, more than the 67108864"),
              std::string::npos)
        << result.standard_error;
    EXPECT_FALSE(std::filesystem::exists(folder.get_path("out.pack")));
}

// Inside the texel limit, but its chain of levels is more than the engine's
// resource pool holds: refused from the header, before a decoder runs.
TEST(ZcontentManifest, ATextureWhoseLevelsOutgrowTheResourcePoolIsRefusedFromItsHeaderByName) {
    const test::TemporaryFolder folder;
    const std::string image = folder.get_path("large.png");
    // 8192 x 8192 is exactly the texel limit, so this image passes that check and reaches the one
    // on the pool.
    write_huge_blank_png(image, 8192, 8192);
    const std::string manifest = R"({"pack": {"file": "out.pack"},
        "textures": [{"id": "0x20000010", "source": "large.png", "format": "rgba8"}]})";
    const std::string manifest_path = folder.write_file("manifest.json", manifest);
    const test::ChildResult result = run_tool(run_zcontent, "zcontent", {"build", manifest_path});
    EXPECT_EQ(result.exit_code, 1);
    // With rgba8 the top level alone takes 8192 x 8192 x 4 = 268435456 bytes and would fit in the
    // pool. All 14 levels together take 4 x (4^14 - 1) / 3 = 357913940 bytes and do not. Nothing
    // is streamed, so the whole chain counts as resident.
    EXPECT_NE(result.standard_error.find(manifest_path + ": texture 0x20000010: " + image +
                                         ": the resident mipmap levels of a 8192 x 8192 image take 357913940 bytes, "
                                         "more than the engine's resource pool of 314572800 bytes holds"),
              std::string::npos)
        << result.standard_error;
    EXPECT_FALSE(std::filesystem::exists(folder.get_path("out.pack")));
}

TEST(ZcontentLayout, CubeFacesFollowSourceOrderInEveryLevelAndTheTopLevelIsStreamed) {
    const test::TemporaryFolder folder;
    const char* faces[] = {"px.png", "nx.png", "py.png", "ny.png", "pz.png", "nz.png"};
    for (uint8_t face = 0; face < 6; ++face) {
        // Each face has its own red, from 0 to 200 in steps of 40, so faces written in the wrong
        // order show up. A solid colour also stays the same when averaged, which lets one expected
        // value serve all levels.
        write_solid_png(folder, faces[face], 4, 4, {static_cast<uint8_t>(face * 40), 7, 200, 255});
    }
    ContentManifest manifest;
    std::string error;
    ASSERT_TRUE(parse_content_manifest(R"({"pack": {"file": "cube.pack"}, "textures": [{"id": "0x20000100",
        "target": "cube", "format": "rgba8", "streamed": 1, "wrap": "clamp", "flip_second_axis": true,
        "filter": "bilinear", "lightmap": true,
        "source": ["px.png", "nx.png", "py.png", "ny.png", "pz.png", "nz.png"]}]})",
                                       folder.get_path("manifest.json"), &manifest, &error))
        << error;
    PackDescription description;
    // The steps the command performs, called one by one: parse, build the description in memory,
    // then write the pack.
    ASSERT_TRUE(build_content_pack(manifest, &description, &error)) << error;
    const std::string pack_path = folder.get_path("cube.pack");
    ASSERT_TRUE(write_content_pack(description, pack_path, &error)) << error;
    const PackContents contents = read_pack(pack_path);
    const TextureLayout layout = check_texture(contents, 0x20000100);
    EXPECT_EQ(layout.target, renderer::TextureTarget::cube_map);
    EXPECT_EQ(layout.face_count, 6u);
    // A 4 x 4 face has levels of edge 4, 2 and 1. One is streamed, which leaves two resident.
    EXPECT_EQ(layout.level_count, 3u);
    EXPECT_EQ(layout.streamed_segment_count, 1u);
    EXPECT_EQ(layout.header.width, 4u);
    EXPECT_EQ(layout.header.height, 4u);
    EXPECT_EQ(layout.header.depth, 1u);
    // Level 0 of all six faces at four bytes a texel: 384 bytes. With only one streamed segment
    // the second size must be 0.
    EXPECT_EQ(layout.header.first_segment_size, 6u * 4 * 4 * 4);
    EXPECT_EQ(layout.header.second_segment_size, 0u);
    const uint32_t format = layout.header.format;
    EXPECT_EQ(format & 3u, renderer::texture_format_second_axis_flipped);  // clamp, T flipped to repeat
    EXPECT_EQ(renderer::get_texture_filter(format), renderer::TextureFilter::bilinear);
    EXPECT_TRUE(renderer::is_lightmap_format(format));
    EXPECT_EQ(renderer::get_texel_format_bits(format), static_cast<uint32_t>(TexelFormat::rgba8));

    // Level 0 in the streamed resource, levels 1 and 2 resident; within each,
    // faces +X .. -Z, every texel B, G, R, A.
    const auto expect_faces = [](const Bytes& bytes, size_t offset, uint32_t edge) {
        for (uint32_t face = 0; face < 6; ++face) {
            for (uint32_t texel = 0; texel < edge * edge; ++texel) {
                const size_t at = offset + (face * edge * edge + texel) * 4;
                // Ends the lambda when the data is too short, before iterators past the end are
                // formed.
                ASSERT_LT(at + 3, bytes.size());
                EXPECT_EQ(Bytes(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4),
                          (Bytes{200, 7, static_cast<uint8_t>(face * 40), 255}))
                    << "face " << face << " texel " << texel;
            }
        }
    };
    expect_faces(contents.resources.at(0x20000102), 0, 4);
    const Bytes& resident = contents.resources.at(0x20000101);
    // Level 1 takes 6 x 2 x 2 x 4 = 96 bytes and level 2 takes 6 x 4 = 24, so level 2 starts at 96
    // and the resource ends at 120.
    ASSERT_EQ(resident.size(), 6u * 2 * 2 * 4 + 6u * 4);
    expect_faces(resident, 0, 2);
    expect_faces(resident, 6 * 2 * 2 * 4, 1);
}

TEST(ZcontentLayout, EverySurfaceIsPaddedToFourBytesAndTwoSegmentsSplitTheTopLevels) {
    const test::TemporaryFolder folder;
    // With one byte per texel and a width of 5, no level here fills a multiple of four bytes by
    // itself, so each one needs padding. The greys run from 1 to 161 and never wrap.
    write_png(folder, "grey.png", 5, 3, [](uint32_t x, uint32_t y) {
        const auto grey = static_cast<uint8_t>(10 * x + 60 * y + 1);
        return std::array<uint8_t, 4>{grey, grey, grey, 255};
    });
    ContentManifest manifest;
    std::string error;
    ASSERT_TRUE(parse_content_manifest(R"({"pack": {"file": "p.pack"}, "textures": [{"id": "0x20000040",
        "source": "grey.png", "format": "l8", "streamed": 2, "colour": false}]})",
                                       folder.get_path("manifest.json"), &manifest, &error))
        << error;
    TextureResources resources;
    ASSERT_TRUE(build_texture(manifest, manifest.textures[0], &resources, &error)) << error;
    // Levels 5 x 3 (15 bytes), 2 x 1 (2 bytes), 1 x 1 (1 byte), each padded to 4.
    renderer::TextureHeader header;
    ASSERT_EQ(resources.header.size(), sizeof header);
    // Copied out byte by byte, because a vector of bytes must not be read through a pointer to the
    // header type.
    std::memcpy(&header, resources.header.data(), sizeof header);
    EXPECT_EQ(header.first_segment_size, 16u);
    EXPECT_EQ(header.second_segment_size, 4u);
    // The two streamed levels lie one after the other, 16 + 4 bytes; the 1 x 1 level alone is
    // resident, in 4 bytes.
    ASSERT_EQ(resources.streamed.size(), 20u);
    ASSERT_EQ(resources.resident.size(), 4u);
    const Bytes top(resources.streamed.begin(), resources.streamed.begin() + 16);
    // Three rows of five greys with no gap between the rows: the padding is one zero at the end of
    // the surface, not one per row.
    EXPECT_EQ(top, (Bytes{1, 11, 21, 31, 41, 61, 71, 81, 91, 101, 121, 131, 141, 151, 161, 0}));
    // Level 1: the 2 x 2 and 2 x 2 (from 3 rows, weights by the odd rule) averages, then padding.
    EXPECT_EQ(resources.streamed[18], 0);
    EXPECT_EQ(resources.streamed[19], 0);
    EXPECT_EQ(resources.resident[1], 0);
    EXPECT_EQ(resources.resident[2], 0);
    EXPECT_EQ(resources.resident[3], 0);
    TextureLayout layout;
    // This 20 is the size of the header in bytes; the streamed size of 20 checked below only
    // happens to be the same number.
    ASSERT_EQ(renderer::check_texture_header(resources.header.data(), 20, &layout), TextureResourceFault::ok);
    EXPECT_EQ(layout.streamed_segment_count, 2u);
    EXPECT_EQ(layout.streamed_size, 20u);
    EXPECT_EQ(renderer::check_resident_size(layout, 4), TextureResourceFault::ok);
}

TEST(ZcontentLayout, EveryTexelFormatAndShapeGivesResourcesTheEngineAccepts) {
    const test::TemporaryFolder folder;
    // Edges of 7, 5 and 6 are not multiples of 4, so the DXT formats have to deal with blocks that
    // the image only partly covers. The pattern is opaque, which dxt1 requires.
    write_png(folder, "odd.png", 7, 5, pattern);
    write_png(folder, "face.png", 6, 6, pattern);
    std::string textures;
    uint32_t id = 0x20001000;
    const char* formats[] = {"rgba8", "rgb8", "rgba16",  "rgb16", "la16", "la8",
                             "l16",   "l8",   "rgba16f", "dxt1",  "dxt3", "dxt5"};
    std::vector<uint32_t> ids;
    // Twelve formats in three shapes give 36 textures: two streamed levels of three, a single
    // level with nothing streamed, and a cube map with one streamed level.
    for (const char* format : formats) {
        for (const char* shape : {R"("source": "odd.png", "streamed": 2)", R"("source": "odd.png", "mipmaps": 1)",
                                  R"("target": "cube", "streamed": 1, "source": ["face.png", "face.png", "face.png",
                                     "face.png", "face.png", "face.png"])"}) {
            char id_text[16];
            std::snprintf(id_text, sizeof id_text, "0x%08X", id);
            textures += std::string(textures.empty() ? "" : ",") + R"({"id": ")" + id_text + R"(", "format": ")" +
                        format + "\", " + shape + "}";
            ids.push_back(id);
            // Steps of 16 keep the low bits of every id clear for the resident and streamed parts.
            id += 0x10;
        }
    }
    const std::string manifest_text = R"({"pack": {"file": "all.pack", "key": 3}, "textures": [)" + textures + "]}";
    std::string error;
    ASSERT_TRUE(write_file(folder.get_path("all.json"), manifest_text.data(), manifest_text.size(), &error));
    const test::ChildResult result = run_tool(run_zcontent, "zcontent", {"build", folder.get_path("all.json")});
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;

    const PackContents contents = read_pack(folder.get_path("all.pack"));
    // Each texture has three resources, except the third of them with the single-level shape,
    // which has no streamed part: 36 x 3 - 12 = 96.
    EXPECT_EQ(contents.resources.size(), ids.size() * 3 - ids.size() / 3);
    for (uint32_t texture : ids) {
        SCOPED_TRACE(texture);
        const TextureLayout layout = check_texture(contents, texture);
        // 7 x 5 shrinks to 3 x 2 and 1 x 1, and a 6 x 6 face to 3 x 3 and 1 x 1, so both full
        // chains have three levels. The remaining shape asked for one.
        EXPECT_EQ(layout.level_count, layout.face_count == 6 ? 3u : (layout.streamed_segment_count == 2 ? 3u : 1u));
    }

    // zpack lists and verifies what zcontent writes.
    const test::ChildResult verify = run_tool(run_zpack, "zpack", {"verify", folder.get_path("all.pack")});
    EXPECT_EQ(verify.exit_code, 0) << verify.standard_error;
    EXPECT_NE(verify.standard_output.find(": ok, " + std::to_string(contents.resources.size()) + " resources"),
              std::string::npos)
        << verify.standard_output;
    const test::ChildResult list = run_tool(run_zpack, "zpack", {"list", folder.get_path("all.pack")});
    EXPECT_EQ(list.exit_code, 0) << list.standard_error;
    EXPECT_NE(list.standard_output.find("key 0x00000003"), std::string::npos) << list.standard_output;
    // Only streamed resources are deferred, and two of the three shapes have one: 36 x 2 / 3 = 24.
    EXPECT_EQ(test::count_occurrences(list.standard_output, "deferred"), ids.size() * 2 / 3) << list.standard_output;
}

TEST(ZcontentLayout, ARebuildReplacesThePackAndAFailedOneLeavesTheOldPackAsItWas) {
    const test::TemporaryFolder folder;
    write_solid_png(folder, "a.png", 8, 8, {1, 2, 3, 255});
    const std::string good = R"({"pack": {"file": "t.pack"}, "textures": [{"id": "0x20000010", "source": "a.png",
                                "format": "rgba8"}]})";
    std::string error;
    ASSERT_TRUE(write_file(folder.get_path("t.json"), good.data(), good.size(), &error));
    ASSERT_EQ(run_tool(run_zcontent, "zcontent", {"build", folder.get_path("t.json")}).exit_code, 0);
    // The second run finds the pack of the first in place and must replace it without complaint.
    ASSERT_EQ(run_tool(run_zcontent, "zcontent", {"build", folder.get_path("t.json")}).exit_code, 0);
    const std::string before = test::read_file_bytes(folder.get_path("t.pack"));
    EXPECT_FALSE(before.empty());

    // b.png is never written, so this build fails while loading its source, after the manifest
    // itself has been accepted.
    const std::string bad = R"({"pack": {"file": "t.pack"}, "textures": [{"id": "0x20000010", "source": "b.png",
                               "format": "rgba8"}]})";
    ASSERT_TRUE(write_file(folder.get_path("t.json"), bad.data(), bad.size(), &error));
    EXPECT_EQ(run_tool(run_zcontent, "zcontent", {"build", folder.get_path("t.json")}).exit_code, 1);
    EXPECT_EQ(test::read_file_bytes(folder.get_path("t.pack")), before);

    // An output folder that does not exist is made.
    ASSERT_TRUE(write_file(folder.get_path("t.json"), good.data(), good.size(), &error));
    // The optional third argument is the output folder, used in place of the manifest's own.
    const test::ChildResult missing =
        run_tool(run_zcontent, "zcontent", {"build", folder.get_path("t.json"), folder.get_path("none")});
    EXPECT_EQ(missing.exit_code, 0) << missing.standard_error;
    // Equal bytes show that a pack depends on its inputs alone, not on where or when it is built.
    EXPECT_EQ(test::read_file_bytes(folder.get_path("none/t.pack")), test::read_file_bytes(folder.get_path("t.pack")));
}

// Checks the pack that ships with the sample content, not one built here, and asks for minimum
// counts so that textures can be added without changing the test.
TEST(SampleContent, TexturePackHoldsTexturesTheEngineAccepts) {
    const PackContents contents = read_pack(std::string(ZOLT_CONTENT_PATH) + "/textures.pack");
    uint32_t compressed = 0;
    uint32_t streamed = 0;
    uint32_t cube_maps = 0;
    uint32_t textures = 0;
    for (const auto& [id, bytes] : contents.resources) {
        // Ids with either of the low two bits set are the resident and streamed parts, which
        // check_texture finds from the header's id. Resources that are not textures are passed
        // over too.
        if ((id & 3) != 0 || !renderer::is_resource_texture_id(id)) {
            continue;
        }
        SCOPED_TRACE(id);
        ++textures;
        const TextureLayout layout = check_texture(contents, id);
        // The texel description can be null when the header check has failed; the test then
        // reports that failure instead of crashing here.
        compressed += layout.texel != nullptr && renderer::is_compressed_texel_format(*layout.texel) ? 1 : 0;
        streamed += layout.streamed_segment_count > 0 ? 1 : 0;
        cube_maps += layout.target == renderer::TextureTarget::cube_map ? 1 : 0;
    }
    // The minimums make sure the loop met each kind of texture; without them a pack holding no
    // textures would pass.
    EXPECT_GE(textures, 3u);
    EXPECT_GE(compressed, 1u);
    EXPECT_GE(streamed, 1u);
    EXPECT_GE(cube_maps, 1u);
}

}  // namespace
}  // namespace zolt::tools
