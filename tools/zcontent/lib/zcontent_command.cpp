#include "zcontent_command.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "content_manifest.h"
#include "content_pack.h"
#include "movie_encoder.h"
#include "zpack/lib/tool_files.h"

namespace zolt::tools {
namespace {

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

const char* const usage_text =
    "usage: zcontent <command> ...\n"
    "\n"
    "  zcontent build <manifest.json> [<output folder>]\n"
    "      Builds every resource the manifest names and writes its pack into\n"
    "      the output folder (the manifest's own folder when none is given).\n"
    "      Nothing is written when any resource fails.\n"
    "\n"
    "The manifest is JSON:\n"
    "  {\"pack\": {\"file\": \"textures.pack\", \"key\": 0},\n"
    "   \"textures\": [{\"id\": \"0x20000010\", \"source\": \"stone.png\", \"format\": \"dxt5\"}]}\n"
    "Texture keys: id, source (a PNG, or six for a cube: +X, -X, +Y, -Y, +Z, -Z),\n"
    "  format (rgba8 rgb8 rgba16 rgb16 la16 la8 l16 l8 rgba16f dxt1 dxt3 dxt5),\n"
    "  target (2d, cube), filter (nearest, bilinear, trilinear, anisotropic),\n"
    "  wrap (repeat, clamp), flip_second_axis, lightmap, mipmaps (\"full\" or a\n"
    "  level count), streamed (0, 1 or 2 top levels read on demand), colour\n"
    "  (true: mipmaps averaged in linear light; false: linear data).\n"
    "  zcontent generate-movie <movie.ogv> <frames> <keyframe interval> [<tone.ogg>]\n"
    "      Writes a 640x400 Ogg Theora movie of generated pictures at 25 frames a\n"
    "      second, each showing its number, and optionally a 440 Hz Ogg Vorbis\n"
    "      tone as long as the movie for its soundtrack.\n"
    "\n"
    "Manifest key movies: [{\"number\": 1, \"source\": \"intro.ogv\"}], Ogg Theora\n"
    "  files built into a movie's video and packet resources.\n"
    "Manifest key shader_library: a JSON shader library description, built into\n"
    "  resource 0x10000 (tools/zcontent/README.md describes it).\n"
    "\n"
    "Exit code: 0 success, 1 failure, 2 wrong usage.\n";

int fail_usage() {
    std::fputs(usage_text, stderr);
    return exit_usage;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "zcontent: %s\n", message.c_str());
    return exit_failure;
}

int build(const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments.size() > 2) {
        return fail_usage();
    }
    ContentManifest manifest;
    std::string error;
    if (!read_content_manifest(arguments[0], &manifest, &error)) {
        return fail(error);
    }
    const std::filesystem::path folder =
        arguments.size() == 2 ? std::filesystem::path(arguments[1]) : std::filesystem::path(arguments[0]).parent_path();
    PackDescription description;
    if (!build_content_pack(manifest, &description, &error)) {
        return fail(error);
    }
    if (!write_content_pack(description, (folder / manifest.pack_file).string(), &error)) {
        return fail(error);
    }
    return 0;
}

bool read_count(const std::string& text, uint32_t* value) {
    char* end = nullptr;
    const unsigned long read = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || read == 0 || read > 100000) {
        return false;
    }
    *value = static_cast<uint32_t>(read);
    return true;
}

int generate_movie(const std::vector<std::string>& arguments) {
    GeneratedMovie movie;
    if (arguments.size() < 3 || arguments.size() > 4 || !read_count(arguments[1], &movie.frame_count) ||
        !read_count(arguments[2], &movie.keyframe_interval)) {
        return fail_usage();
    }
    std::vector<uint8_t> ogv;
    std::string error;
    if (!encode_generated_movie(movie, &ogv, &error) || !write_file(arguments[0], ogv.data(), ogv.size(), &error)) {
        return fail(arguments[0] + ": " + error);
    }
    if (arguments.size() == 4) {
        const double seconds = static_cast<double>(movie.frame_count) / movie.frames_per_second;
        const std::vector<uint8_t> tone = encode_vorbis_tone(seconds, 44100, 2, 440.0, 12000.0);
        if (tone.empty() || !write_file(arguments[3], tone.data(), tone.size(), &error)) {
            return fail(arguments[3] + ": " + error);
        }
    }
    return 0;
}

}  // namespace

int run_zcontent(int argument_count, char** arguments) {
    if (argument_count < 2) {
        return fail_usage();
    }
    const std::string command = arguments[1];
    const std::vector<std::string> rest(arguments + 2, arguments + argument_count);
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(usage_text, stdout);
        return 0;
    }
    if (command == "build") {
        return build(rest);
    }
    if (command == "generate-movie") {
        return generate_movie(rest);
    }
    return fail_usage();
}

}  // namespace zolt::tools
