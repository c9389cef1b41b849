/*
 * Reads the command line and runs the build as a chain of steps: read the manifest, gather the
 * packs loaded beside it, build the resources, check the references, write the pack. Every step
 * reports failure through the same error string, and the first failure ends the run with its exit
 * code. Writing comes last, so a failure in an earlier step leaves the output folder untouched.
 */
#include "zcontent_command.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "content_manifest.h"
#include "content_pack.h"
#include "pack_set_check.h"
#include "zpack/lib/tool_files.h"

namespace zolt::tools {
namespace {

// The caller of run_zcontent gets these back; the usage text promises their values, so both change
// together.
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

const char* const usage_text =
    "usage: zcontent <command> ...\n"
    "\n"
    "  zcontent build [--packs <pack or pack list>]... <manifest.json> [<output folder>]\n"
    "      Builds every resource the manifest names and writes its pack into\n"
    "      the output folder (the manifest's own folder when none is given).\n"
    "      Nothing is written when any resource fails. With --packs, the packs\n"
    "      the game loads beside this one: every texture and shader library\n"
    "      entry a mesh material names must be in one of them or in the built\n"
    "      pack.\n"
    "\n"
    "The manifest is JSON:\n"
    "  {\"pack\": {\"file\": \"textures.pack\", \"key\": 0},\n"
    "   \"textures\": [{\"id\": \"0x20000010\", \"source\": \"stone.png\", \"format\": \"dxt5\"}]}\n"
    "File names are relative to the manifest's folder. Its sections, each\n"
    "optional but pack (tools/zcontent/README.md describes every key):\n"
    "  pack: file (the pack to write, relative to the output folder), key.\n"
    "  textures: an array of textures: id, source (a PNG, JPEG or WebP image,\n"
    "      or six for a cube: +X, -X, +Y, -Y, +Z, -Z), format (rgba8 rgb8\n"
    "      rgba16 rgb16 la16 la8 l16 l8 rgba16f dxt1 dxt3 dxt5), target (2d,\n"
    "      cube), filter (nearest, bilinear, trilinear, anisotropic), wrap\n"
    "      (repeat, clamp), flip_second_axis, lightmap, mipmaps (\"full\" or a\n"
    "      level count), streamed (0, 1 or 2 top levels read on demand), colour\n"
    "      (true: mipmaps averaged in linear light; false: linear data).\n"
    "  shader_library: a shader library description, built into resource 0x10000.\n"
    "  sounds: a sound description: wave banks (WAV or Ogg Vorbis) and sound banks.\n"
    "  animations: an animation description: skeletons and animations from glTF.\n"
    "  image_atlases: an image atlas description: atlases and their page textures.\n"
    "  meshes: an array of meshes from glTF: id, source, materials, scale, offset.\n"
    "  areas: an area description: the layout and partition of each area.\n"
    "  fonts: an array of fonts: number, texture, source, size, ranges.\n"
    "  physics: a physics description: shapes and collision meshes.\n"
    "  navigation: a navigation description: navigation meshes and their graph.\n"
    "\n"
    "Exit code: 0 success, 1 failure, 2 wrong usage.\n";

// The whole usage goes to stderr with a failing code, while asked-for help prints the same text to
// stdout and returns 0.
int fail_usage() {
    std::fputs(usage_text, stderr);
    return exit_usage;
}

// For a command that was recognised but given wrong arguments: it names the problem and only
// points to the help.
int fail_usage(const std::string& problem) {
    std::fprintf(stderr, "zcontent: %s\nRun \"zcontent --help\" for the usage.\n", problem.c_str());
    return exit_usage;
}

int fail(const std::string& message) {
    // The message is an argument, not the format, so a percent sign in a file name prints as it
    // is.
    std::fprintf(stderr, "zcontent: %s\n", message.c_str());
    return exit_failure;
}

// Takes the arguments after the command's name.
int build(const std::vector<std::string>& arguments) {
    std::vector<std::string> paths;
    std::vector<std::string> pack_set_paths;
    // Options and paths may be mixed in any order, and --packs may be repeated.
    for (size_t index = 0; index < arguments.size(); ++index) {
        if (arguments[index] == "--packs") {
            if (index + 1 == arguments.size()) {
                return fail_usage("build: --packs needs a pack or a pack list");
            }
            // The increment consumes the value as well, so the next round does not take it for the
            // manifest or the folder.
            pack_set_paths.push_back(arguments[++index]);
        } else if (arguments[index].size() > 1 && arguments[index][0] == '-') {
            // A lone "-" does not come here: it is too short for an option and counts as a path.
            return fail_usage("build: unknown option " + arguments[index]);
        } else {
            paths.push_back(arguments[index]);
        }
    }
    if (paths.empty() || paths.size() > 2) {
        return fail_usage("build takes a manifest and, optionally, the output folder");
    }
    ContentManifest manifest;
    std::string error;
    if (!read_content_manifest(paths[0], &manifest, &error)) {
        return fail(error);
    }
    // Without a second path, "content/game.json" gives "content". A bare "game.json" gives an
    // empty folder, and the pack's name is then relative to the working directory.
    const std::filesystem::path folder =
        paths.size() == 2 ? std::filesystem::path(paths[1]) : std::filesystem::path(paths[0]).parent_path();
    // Gathered before the build, so an unreadable pack is reported before any resource is built.
    PackSet pack_set;
    for (const std::string& path : pack_set_paths) {
        if (!add_to_pack_set(path, &pack_set, &error)) {
            return fail(error);
        }
    }
    PackDescription description;
    if (!build_content_pack(manifest, &description, &error)) {
        return fail(error);
    }
    // Without --packs there is nothing to look references up in, so the check is left out rather
    // than run against an empty set.
    if (!pack_set_paths.empty()) {
        std::vector<uint8_t> text;
        // The manifest is read a second time, as the check takes its raw text beside the parsed
        // form.
        if (!read_file(paths[0], &text, &error) ||
            !check_manifest_references(manifest, std::string(text.begin(), text.end()), description, pack_set,
                                       &error)) {
            return fail(error);
        }
    }
    if (!write_content_pack(description, (folder / manifest.pack_file).string(), &error)) {
        return fail(error);
    }
    return 0;
}

}  // namespace

int run_zcontent(int argument_count, char** arguments) {
    if (argument_count < 2) {
        return fail_usage();
    }
    const std::string command = arguments[1];
    // The test above guarantees two entries, so this range is valid; with a command alone it is
    // empty.
    const std::vector<std::string> rest(arguments + 2, arguments + argument_count);
    // Help anywhere on the line is help, never a file name.
    bool is_help = command == "help";
    // The word "help" counts only as the command, but the two options count in every position:
    // "build --packs -h" prints the help and builds nothing.
    for (int index = 1; index < argument_count; ++index) {
        is_help = is_help || std::string(arguments[index]) == "--help" || std::string(arguments[index]) == "-h";
    }
    if (is_help) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    if (command == "build") {
        return build(rest);
    }
    // An unknown command ends here, with the full usage and exit code 2.
    return fail_usage();
}

}  // namespace zolt::tools
