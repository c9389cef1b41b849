// zcontent checks what a manifest's meshes name against the packs the game
// loads with the built one: a shader entry the library lacks or a texture no
// pack provides is refused by the manifest's line, and nothing is written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "support/child_process.h"
#include "zcontent/lib/zcontent_command.h"

namespace zolt::tools {
namespace {

// Runs the command in a child process and returns its exit code and captured output, so that
// whatever the command does to its process can't disturb the test.
test::ChildResult run_zcontent_build(std::vector<std::string> arguments) {
    // Stands in for argv: the program's name, then the subcommand, before the caller's arguments.
    arguments.insert(arguments.begin(), {"zcontent", "build"});
    return test::run_in_child([&] {
        // The pointers are taken only after the insertion above, which may move the strings. They
        // point into the arguments, which outlive the call.
        std::vector<char*> pointers;
        for (std::string& argument : arguments) {
            pointers.push_back(argument.data());
        }
        const int exit_code = run_zcontent(static_cast<int>(pointers.size()), pointers.data());
        // quick_exit doesn't promise to flush the C streams, so without these calls buffered
        // messages could be lost before the parent reads them.
        std::fflush(stdout);
        std::fflush(stderr);
        // Leaves without running static destructors or atexit handlers, which the child has
        // inherited from the test program.
        std::quick_exit(exit_code);
    });
}

// The sample's crate with one material, "crate", bound as given, on the
// manifest's third line.
std::string make_crate_manifest(const std::string& binding) {
    return std::string(R"({"pack": {"file": "props.pack"},
 "meshes": [{"id": "0x0009", "source": ")") +
           ZOLT_CONTENT_SOURCE_PATH + R"(/level/crate.gltf", "materials": {
   "crate": )" +
           binding + R"(}}]}
)";
}

TEST(ZcontentPackSet, MaterialsAreCheckedAgainstThePacksTheGameLoads) {
    const test::TemporaryFolder folder;
    // The option takes either a single pack or a list of packs, and the cases below use both.
    const std::string textures = std::string(ZOLT_CONTENT_PATH) + "/textures.pack";
    const std::string list = std::string(ZOLT_CONTENT_PATH) + "/pack.list";
    // An empty message marks a case that must succeed. Otherwise it is what follows the manifest's
    // path in the error, starting with the line number.
    const struct {
        const char* name;
        std::string binding;
        std::string set;
        std::string message;
    } cases[] = {
        {"listed", R"({"shader": 26, "texture": "0x20000130"})", textures, ""},
        {"through the pack list", R"({"shader": 26, "texture": "0x20000130"})", list, ""},
        {"a missing shader entry", R"({"shader": 49, "texture": "0x20000130"})", textures,
         ":3: mesh 0x0009: material \"crate\": \"shader\": the shader library has no entry 49"},
        {"a missing texture", R"({"shader": 26, "texture": "0x20000134"})", list,
         ":3: mesh 0x0009: material \"crate\": \"texture\": no pack of the set provides texture 0x20000134"},
        {"a missing normal map", R"({"shader": 50, "texture": "0x20000130", "normal_map": "0x2FFFFFF0"})", textures,
         ":3: mesh 0x0009: material \"crate\": \"normal_map\": no pack of the set provides texture 0x2FFFFFF0"},
        {"a missing lightmap", R"({"shader": 26, "texture": "0x20000130", "lightmap": "0x2FFFFFE0"})", textures,
         ":3: mesh 0x0009: material \"crate\": \"lightmap\": no pack of the set provides texture 0x2FFFFFE0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string manifest = folder.write_file("props.json", make_crate_manifest(c.binding));
        // Clears what an earlier successful case built. Otherwise the check that nothing was
        // written would find the old pack. Removing a file that doesn't exist is no error.
        std::filesystem::remove(folder.get_path("out/props.pack"));
        const test::ChildResult result = run_zcontent_build({"--packs", c.set, manifest, folder.get_path("out")});
        if (c.message.empty()) {
            EXPECT_EQ(result.exit_code, 0) << result.standard_error;
            EXPECT_TRUE(std::filesystem::exists(folder.get_path("out/props.pack")));
            continue;
        }
        EXPECT_EQ(result.exit_code, 1);
        // Compares the whole of standard error, so a second message or an extra warning fails the
        // case as well.
        EXPECT_EQ(result.standard_error, "zcontent: " + manifest + c.message + "\n");
        EXPECT_FALSE(std::filesystem::exists(folder.get_path("out/props.pack")));
    }

    // A set without a shader library, and a set that is no pack.
    const std::string manifest = folder.write_file("props.json", make_crate_manifest(R"({"shader": 26})"));
    const std::string game = std::string(ZOLT_CONTENT_PATH) + "/game.pack";
    // This material names no texture, so the error can only be about the shader library that
    // game.pack lacks.
    test::ChildResult result = run_zcontent_build({"--packs", game, manifest, folder.get_path("out")});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.standard_error.find("no pack of the set holds a shader library"), std::string::npos)
        << result.standard_error;
    // The manifest is passed as its own pack set. It is JSON and not a pack, and the error must
    // begin with its path.
    result = run_zcontent_build({"--packs", manifest, manifest, folder.get_path("out")});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.standard_error.rfind("zcontent: " + manifest + ": ", 0), 0u) << result.standard_error;
    // A missing option value is a usage error with exit code 2, distinct from the 1 of a build
    // that was refused.
    result = run_zcontent_build({"--packs"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.standard_error.find("--packs needs a pack or a pack list"), std::string::npos)
        << result.standard_error;
}

TEST(ZcontentPackSet, HelpListsEveryManifestSectionAndThePackSet) {
    const test::ChildResult result = run_zcontent_build({"--help"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.standard_output.find("--packs"), std::string::npos);
    for (const char* section : {"pack", "textures", "shader_library", "sounds", "animations", "image_atlases", "meshes",
                                "areas", "fonts", "physics", "navigation"}) {
        // The line break, the indent and the colon make sure the name heads an entry of its own; a
        // bare "pack" would already be found in "--packs".
        EXPECT_NE(result.standard_output.find(std::string("\n  ") + section + ":"), std::string::npos) << section;
    }
}

}  // namespace
}  // namespace zolt::tools
