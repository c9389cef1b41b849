// The library in a GL world: brought up by the texture server from its pack,
// checked against the machine, texture tags taking references through the
// texture server, the global slots, a saved and loaded world, and the
// builtins called as scripts call them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "libs/opengl/opengl_config.h"
#include "shader_library_test_support.h"
#include "support/child_process.h"
#include "zolt/core/object_server/property.h"
#include "zolt/core/program_services.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/core/object_server/server_object.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/renderer/backend/rendering_commands.h"
#include "zolt/renderer/shaders/shader_gl_state.h"
#include "zolt/renderer/shaders/shader_tags.h"
#include "zolt/renderer/texture/texture_test_support.h"
#include "zolt/core/streams/load_stream_memory.h"
#include "zolt/core/streams/save_stream_memory.h"

namespace zolt::renderer::shader_library {
namespace {

using renderer::test_support::call_texture_builtin;
using renderer::test_support::TextureFixture;

// Doubles as the single entry of the texture table in the tag test and as the value of an id
// property, so both ways of naming the texture must lead to the same object.
constexpr uint32_t material_texture_id = 0x20007000;
// The sample library's library texture.
constexpr uint32_t library_texture_id = 0x20000010;

// Gives every fixture the same 4 by 4 image with the first and last byte of each texel at 255.
// Tests therefore tell textures apart by id or object pointer, never by their texels.
TextureFixture make_fixture(uint32_t id) {
    TextureFixture fixture;
    fixture.id = id;
    fixture.format = make_texture_format(TexelFormat::rgba8, TextureTarget::texture_2d, 1, TextureFilter::nearest, 0);
    fixture.width = fixture.height = 4;
    fixture.surfaces = renderer::test_support::make_surfaces(
        fixture.format, 4, 4, 1, [](uint32_t, uint32_t, uint32_t, uint32_t, uint8_t* e) { e[0] = e[3] = 255; });
    return fixture;
}

// A source object whose properties are whatever a test puts into words_. The tag resolver asks it
// through get_property, so a test can offer a handle, an id or an unsuitable handle without
// building a real world object.
class HandleObject final : public core::ServerObject {
public:
    void initialize(uint32_t) override {}
    void finalize() override {}
    // Returns false and leaves out untouched for an id not in the map. A found value goes out as a
    // plain word under the id asked for, so the property type encoded in the id is what tells a
    // handle from a number.
    bool get_property(uint32_t id, core::Property& out) const override {
        const auto found = words_.find(id);
        if (found == words_.end()) {
            return false;
        }
        out.set_u32(id, found->second);
        return true;
    }
    std::map<uint32_t, uint32_t> words_;
};

// Adds the two textures and a clean library state to the texture world. The state is shared by the
// whole process, so each test must leave it at its defaults.
class ShaderLibraryWorld : public renderer::test_support::TextureWorld {
protected:
    void open() { open_world({make_fixture(material_texture_id), make_fixture(library_texture_id)}); }
    void TearDown() override {
        // The world goes down first and the state is cleared last, so nothing written to it during
        // shutdown reaches the next test.
        TextureWorld::TearDown();
        get_library_state() = {};
    }
};

TEST_F(ShaderLibraryWorld, BringingTheGpuUpLoadsTheLibraryAndDetectsTheLimits) {
    // Both fields are set before the library comes up to show which ones loading keeps: the flags
    // stay 3, while the script word goes from 9 back to 0.
    get_library_state().global_condition_flags = 3;
    get_library_state().script_words[1] = 9;
    open();
    ASSERT_NE(get_loaded_library().data, nullptr);
    EXPECT_EQ(get_library_header().version, shader_library_version);
    const ShaderLimits& limits = get_shader_limits();
    EXPECT_TRUE(limits.glsl_usable);
    EXPECT_TRUE(limits.shadow_maps);
    // Only lower bounds are checked, as the real values depend on the machine that runs the test.
    EXPECT_GE(limits.limits[5], 16u);
    EXPECT_GE(limits.limits[12], 16u);
    EXPECT_GT(limits.limits[8], 0u);
    EXPECT_EQ(get_library_state().global_condition_flags, 3u);
    EXPECT_EQ(get_library_state().script_words[1], 0u);
    EXPECT_EQ(get_library_state().state_bytes[0], 1);
    EXPECT_TRUE(check_hardware_support());
    // A copy of the handle, because the last check needs it after the server and its library are
    // gone.
    const core::ObjectHandle resource = get_library_state().resource;
    const auto* const object = static_cast<const core::ResourceObject*>(core::get_object(resource));
    ASSERT_NE(object, nullptr);
    // Compares bytes rather than addresses, so it holds wherever the library keeps its data. Both
    // pointers are fetched anew on each call, which lets the same check run again after the move
    // notice.
    const auto holds_resource_bytes = [object] {
        const LoadedShaderLibrary& loaded = get_loaded_library();
        return loaded.size == object->get_info()->unpacked_size &&
               std::memcmp(loaded.data, object->get_data(), loaded.size) == 0;
    };
    EXPECT_TRUE(holds_resource_bytes());
    core::notify_all_resources_moved();
    EXPECT_TRUE(holds_resource_bytes());
    EXPECT_EQ(get_library_state().resource, resource);

    // Unregistering must both drop the loaded library and give up its resource, so the old handle
    // no longer finds an object.
    texture_server.unregister_server();
    EXPECT_EQ(get_loaded_library().data, nullptr);
    EXPECT_EQ(core::get_object(resource), nullptr);
}

TEST_F(ShaderLibraryWorld, WithoutGlslAndArbProgramsStartUpEndsWithExitCode45) {
    // The packs are read here: the child has no IO thread.
    open_world({}, false);
    // The flags are changed inside the child, so the parent keeps its own, and before the texture
    // server is registered, because bringing that server up runs the check that ends the process.
    // GLSL and both ARB program extensions are all turned off here.
    const test::ChildResult result = test::run_in_child([this] {
        opengl::compatibility_fix_disable_glsl_shaders = true;
        test::extension_flag(opengl::Extension::ARB_vertex_program) = false;
        test::extension_flag(opengl::Extension::ARB_fragment_program) = false;
        register_texture_server();
    });
    EXPECT_EQ(result.exit_code, ExitCode::graphics_below_minimum);
    EXPECT_NE(result.standard_error.find("Current hardware is not supported by shader library."), std::string::npos)
        << result.standard_error;
}

// A tag resolves in one of two ways. Either the texture is written to the caller's pointer with a
// new reference and that pointer's address comes back, or the address of a shared slot comes back.
TEST_F(ShaderLibraryWorld, TextureTagsResolveToSlotsOrToNewReferences) {
    open();
    TextureObject* const material = texture_server.create_texture(material_texture_id);
    const uint32_t material_references = material->get_reference_count();
    HandleObject object;
    const uint32_t handle_property = core::make_property_id(core::property_type::object_link, 1);
    const uint32_t id_property = core::make_property_id(core::property_type::unsigned_integer, 2);
    const uint32_t other_handle_property = core::make_property_id(core::property_type::object_link, 3);
    object.words_ = {{handle_property, material->get_handle()},
                     {id_property, material_texture_id},
                     {other_handle_property, get_library_state().resource}};
    const uint32_t textures[] = {material_texture_id};
    // The position in this array is the tag number used below: tag 0 is the material texture, 2
    // and 3 reach it through the object's properties, 5 is renderer slot 2 and 6 is global slot 3.
    const uint32_t words[] = {make_tag_word(4, 0),
                              make_tag_word(5, 0),
                              make_tag_word(6, handle_property),
                              make_tag_word(6, id_property),
                              make_tag_word(6, other_handle_property),
                              make_tag_word(1, 2),
                              make_tag_word(2, 3),
                              make_tag_word(3, 0),
                              0,
                              make_tag_word(4, 1)};
    ShaderLibraryContext context;
    context.source_object = &object;
    context.textures = {textures, 1};
    context.texture_tags = {words, 10};

    TextureObject* texture = nullptr;
    // Starts as true so that the false expected for tag 0 must have been written by the resolver.
    bool dynamic = true;
    for (const uint32_t tag : {0u, 2u, 3u}) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(resolve_texture_tag(tag, context, &texture, &dynamic), &texture);
        EXPECT_EQ(texture, material);
        EXPECT_EQ(dynamic, tag != 0);
    }
    // Three tags resolved to the material texture, one reference each. The caller owns these
    // references.
    EXPECT_EQ(material->get_reference_count(), material_references + 3);
    EXPECT_EQ(resolve_texture_tag(1, context, &texture, &dynamic), &texture);
    EXPECT_EQ(texture->get_id(), library_texture_id);
    // A handle of another server's object names no texture.
    EXPECT_EQ(resolve_texture_tag(4, context, &texture, &dynamic), nullptr);

    // The slot's address is returned, not its content, so a texture set afterwards shows through
    // the same pointer without resolving the tag again.
    TextureObject* const* const renderer_slot = resolve_texture_tag(5, context, &texture, &dynamic);
    ASSERT_EQ(renderer_slot, get_renderer_texture_slot(2));
    set_renderer_texture(2, material);
    EXPECT_EQ(*renderer_slot, material);
    EXPECT_EQ(resolve_texture_tag(6, context, &texture, &dynamic), get_committed_global_texture_slot(3));
    // No view, an unused tag, a material texture past the table, a tag past the table.
    for (const uint32_t tag : {7u, 8u, 9u, 10u}) {
        EXPECT_EQ(resolve_texture_tag(tag, context, &texture, &dynamic), nullptr) << tag;
    }
    // An unknown source type is reported on standard error, so the call runs in a child whose
    // output can be read.
    const uint32_t bad[] = {make_tag_word(7, 0)};
    context.texture_tags = {bad, 1};
    const test::ChildResult result = test::run_in_child([&] { resolve_texture_tag(0, context, &texture, &dynamic); });
    EXPECT_NE(result.standard_error.find("Unsupported texture source type 7"), std::string::npos)
        << result.standard_error;
}

// A global slot has two sides: the handle a script asked for, which 616 reads back at once, and
// the committed texture, which changes only at a commit and holds the reference.
TEST_F(ShaderLibraryWorld, GlobalSlotsTakeTexturesFromScriptsAndCommitOncePerFrame) {
    open();
    TextureObject* const texture = texture_server.create_texture(material_texture_id);
    const uint32_t references = texture->get_reference_count();
    const core::ObjectHandle handle = texture->get_handle();
    // 617: slot on top, the texture below it.
    call_texture_builtin(617, {16, handle});
    // The library's resource is a valid handle but not of a texture, so slot 4 stays empty.
    call_texture_builtin(617, {4, get_library_state().resource});
    EXPECT_EQ(call_texture_builtin(616, {4}), 0u);
    call_texture_builtin(617, {4, handle});
    EXPECT_EQ(call_texture_builtin(616, {4}), handle);
    EXPECT_EQ(call_texture_builtin(616, {16}), 0u);
    EXPECT_EQ(get_committed_global_texture(4), nullptr);

    ASSERT_NE(rendering_command_hooks.begin_shader_library_frame, nullptr);
    rendering_command_hooks.begin_shader_library_frame();
    EXPECT_EQ(get_committed_global_texture(4), texture);
    EXPECT_EQ(texture->get_reference_count(), references + 1);
    // A second commit with nothing changed must not take another reference.
    commit_global_textures();
    EXPECT_EQ(texture->get_reference_count(), references + 1);

    // Handle 0 empties the requested side at once; the committed texture and its reference go only
    // at the commit that follows.
    call_texture_builtin(617, {4, 0});
    EXPECT_EQ(call_texture_builtin(616, {4}), 0u);
    commit_global_textures();
    EXPECT_EQ(get_committed_global_texture(4), nullptr);
    EXPECT_EQ(texture->get_reference_count(), references);

    // A texture destroyed before the commit leaves the slot empty.
    call_texture_builtin(617, {5, handle});
    // Gives back every reference counted at the start. The request in slot 5 holds none, so it
    // does not keep the texture alive, and its handle then reads as 0.
    for (uint32_t reference = 0; reference < references; ++reference) {
        texture_server.release_texture(texture);
    }
    texture_server.destroy_queued_textures();
    EXPECT_EQ(call_texture_builtin(616, {5}), 0u);
    commit_global_textures();
    EXPECT_EQ(get_committed_global_texture(5), nullptr);
}

TEST_F(ShaderLibraryWorld, ASavedWorldBringsBackTheGlobalTexturesWordsAndUserVectors) {
    open();
    TextureObject* const texture = texture_server.create_texture(material_texture_id);
    set_global_texture(2, texture->get_handle());
    commit_global_textures();
    const core::ObjectHandle handle = texture->get_handle();
    // Counted after the commit, so it includes the global slot's own reference.
    const uint32_t references = texture->get_reference_count();
    ConstantValue vector;
    vector.set_floats(1.0f, -2.0f, 3.5f, 4.0f);
    set_user_vector(5, vector);
    ShaderLibraryState& state = get_library_state();
    state.global_condition_flags = 0x30;
    state.shader_time = 123456;
    state.script_words[3] = 77;
    state.state_bytes[1] = 0;
    const ShaderLibraryState saved = state;
    {
        storage::MemorySaveStream stream;
        ASSERT_TRUE(stream.open(3));
        core::save_all_servers(stream);
        ASSERT_TRUE(stream.finish());
    }
    // Wiped before loading, so the values checked below can only come from the stream. state is a
    // reference to the live state and shows the loaded values.
    set_user_vector(5, {});
    state = {};
    storage::MemoryLoadStream stream;
    ASSERT_TRUE(stream.open(3));
    ASSERT_TRUE(core::load_all_servers(stream));

    TextureObject* const loaded = get_committed_global_texture(2);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->get_handle(), handle);
    EXPECT_EQ(loaded->get_reference_count(), references);
    EXPECT_EQ(get_global_texture(2), handle);
    // The loaded slot already holds its reference, so a commit after loading must not add one.
    commit_global_textures();
    EXPECT_EQ(loaded->get_reference_count(), references);
    EXPECT_EQ(std::memcmp(get_user_vector(5).words, vector.words, sizeof vector.words), 0);
    EXPECT_EQ(state.resource, saved.resource);
    EXPECT_EQ(state.global_condition_flags, 0x30u);
    EXPECT_EQ(state.shader_time, 123456u);
    EXPECT_EQ(state.script_words[3], 77u);
    EXPECT_EQ(state.state_bytes[0], 1);
    EXPECT_EQ(state.state_bytes[1], 0);
    ASSERT_NE(get_loaded_library().data, nullptr);
    EXPECT_EQ(get_library_header().version, shader_library_version);
}

// What the loading screen finds of the library while the resource server
// reads its packs again.
std::vector<uint8_t> library_bytes_before_restart;
// Where the library's resource lay: the restart frees it.
const uint8_t* freed_resource = nullptr;
// Results are kept in globals because the callback takes no arguments and returns nothing; the
// test reads them after the restart.
uint32_t loading_screen_updates = 0;
uint32_t library_reads_changed = 0;
uint32_t library_reads_of_freed_memory = 0;

// Runs on each loading screen update during the restart. Having no library is allowed; one that is
// present must lie outside the freed memory and match the bytes saved before.
void check_library_from_loading_screen() {
    ++loading_screen_updates;
    const LoadedShaderLibrary& loaded = get_loaded_library();
    if (loaded.data == nullptr) {
        return;
    }
    // Two ranges overlap when each starts before the other ends. With a size of 100, a library
    // starting 50 bytes into the old range counts, one starting 100 bytes in does not.
    if (loaded.data < freed_resource + loaded.size && freed_resource < loaded.data + loaded.size) {
        ++library_reads_of_freed_memory;
    }
    // Sizes are compared first so that memcmp stays within both buffers. On a mismatch the
    // function returns early, since reset_state would work from the changed bytes.
    if (loaded.size != library_bytes_before_restart.size() ||
        std::memcmp(loaded.data, library_bytes_before_restart.data(), loaded.size) != 0) {
        ++library_reads_changed;
        return;
    }
    reset_state();
}

// The servers stop and start again around a world's load, the resource
// server's memory with them, and the loading screen draws while the packs
// are read again: it resets the state from the library's default pass.
TEST_F(ShaderLibraryWorld, TheLibraryStaysReadableWhileTheServersRestart) {
    open();
    const uint32_t pass = get_default_shader_pass();
    ASSERT_NE(pass, no_shader_pass);
    const LoadedShaderLibrary& loaded = get_loaded_library();
    library_bytes_before_restart.assign(loaded.data, loaded.data + loaded.size);
    const auto* const resource = static_cast<core::ResourceObject*>(core::get_object(get_library_state().resource));
    ASSERT_NE(resource, nullptr);
    // Kept only to compare addresses; it must not be read through once the restart has begun.
    freed_resource = static_cast<const uint8_t*>(resource->get_data());
    loading_screen_updates = library_reads_changed = library_reads_of_freed_memory = 0;
    {
        // The resource memory the packs' directories and preloads take
        // again is whatever the library's resource freed.
        const core::ProgramServices kept = core::get_program_services();
        // Only the loading screen callback is replaced; the other services stay as they were, and
        // the kept set is put back after the restart.
        core::ProgramServices services = kept;
        services.update_loading_screen = &check_library_from_loading_screen;
        core::set_program_services(services);
        core::restart_servers();
        core::set_program_services(kept);
    }
    // Without at least one update the two zero counts below would prove nothing.
    EXPECT_GT(loading_screen_updates, 0u);
    EXPECT_EQ(library_reads_changed, 0u);
    EXPECT_EQ(library_reads_of_freed_memory, 0u);
    ASSERT_EQ(loaded.size, library_bytes_before_restart.size());
    EXPECT_EQ(std::memcmp(loaded.data, library_bytes_before_restart.data(), loaded.size), 0);
    EXPECT_EQ(get_default_shader_pass(), pass);
    reset_state();
}

TEST_F(ShaderLibraryWorld, BuiltinsSetTheWordsAndIssueTheirCommands) {
    open();
    call_texture_builtin(614, {60000123});
    EXPECT_EQ(call_texture_builtin(615), 60000123u);
    // Whole multiples of 60000000 drop out of the fraction: 60000123 leaves 123, about 0.00000205.
    // The tolerance is far below that, so a result of zero would fail.
    EXPECT_NEAR(get_shader_time_fraction(), 123.0f / 60000000.0f, 1e-9f);
    call_texture_builtin(621, {0xA5});
    EXPECT_EQ(call_texture_builtin(622), 0xA5u);
    for (uint32_t word = 0; word < script_word_count; ++word) {
        // Each word gets its own value, so a builtin that wrote to the wrong word would be
        // noticed.
        call_texture_builtin(627 + word, {10 + word});
        EXPECT_EQ(get_library_state().script_words[word], 10 + word);
    }
    static uint32_t resets = 0;
    // The static lets a lambda without captures reach the counter. It is set again here because
    // its initializer runs only once, even if the test is repeated in one process.
    resets = 0;
    rendering_command_hooks.reset_shader_programs = [] { ++resets; };
    call_texture_builtin(619);
    EXPECT_EQ(resets, 1u);
    static uint32_t reloads = 0;
    reloads = 0;
    rendering_command_hooks.reload_textures = [] { ++reloads; };
    call_texture_builtin(626);
    call_texture_builtin(632);
    // Builtins 626 and 632 both end in the same hook, once each.
    EXPECT_EQ(reloads, 2u);
    EXPECT_EQ(call_texture_builtin(623), 1u);
    for (const uint32_t id : {624u, 625u}) {
        // Each of these builtins ends the process with the crash exit code, so each gets a child
        // of its own.
        const test::ChildResult result = test::run_in_child([id] { call_texture_builtin(id, {1}); });
        EXPECT_EQ(result.exit_code, ExitCode::crash);
        EXPECT_NE(result.standard_error.find("An unsupported debugging function was called from bytecode."),
                  std::string::npos)
            << result.standard_error;
    }
}

}  // namespace
}  // namespace zolt::renderer::shader_library
