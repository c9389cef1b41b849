// The texture server around its textures: reference counts and the
// destruction queue, render-target slots, the GL texture cache, texture
// units, shadow-map targets, the budget's choices, saving and loading, the
// builtins and the hardware check.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libs/opengl/opengl_config.h"
#include "libs/opengl/shadowmap_framebuffer.h"
#include "support/child_process.h"
#include "zolt/core/builtins/builtin_dispatch.h"
#include "zolt/program/builtin_bindings.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/core/script_objects/string_server.h"
#include "zolt/renderer/backend/buffer_object_bytes.h"
#include "zolt/renderer/texture/texture_test_support.h"
#include "zolt/core/streams/load_stream_memory.h"
#include "zolt/core/streams/save_stream_memory.h"

namespace zolt::renderer {
namespace {

using opengl::gl;
using test_support::TextureFixture;
using test_support::TextureWorld;
using State = TextureUploadState;

constexpr uint32_t small_target = 0x10;  // RGBA8, nearest, clamped

uint32_t make_small_target_id(uint32_t slot, uint32_t format_bits = small_target) {
    // The 2 is an exponent, so the target is 4 x 4. Ids with the same slot but other format bits
    // are different textures competing for one slot.
    return make_render_target_id(slot, power_of_two_size_kind, 2, format_bits);
}

// Builds a 16 x 16 RGBA8 texture with the full chain of five levels: 16, 8, 4, 2, 1. The segments
// argument says how many of the top levels are streamed: with 0 the whole chain is resident, with
// 1 the resident levels start at 8 x 8.
TextureFixture make_levels_fixture(uint32_t id, uint32_t segments, bool is_lightmap = false) {
    TextureFixture fixture;
    fixture.id = id;
    fixture.format =
        make_texture_format(TexelFormat::rgba8, TextureTarget::texture_2d, 5, TextureFilter::nearest, 0, is_lightmap);
    fixture.width = fixture.height = 16;
    fixture.streamed_segment_count = segments;
    fixture.surfaces = test_support::make_surfaces(
        fixture.format, 16, 16, 1, [](uint32_t level, uint32_t, uint32_t x, uint32_t y, uint8_t* e) {
            // Bytes are blue, green, red, alpha, so blue tells the level and red the position
            // within it.
            e[0] = static_cast<uint8_t>(level), e[1] = 0, e[2] = static_cast<uint8_t>(x + y), e[3] = 255;
        });
    return fixture;
}

// Without GL: render targets are set up, not uploaded, while the server is
// not registered.
class TextureReferences : public ::testing::Test {
protected:
    // The server is one global object, so textures left by one test would still hold their slots
    // and ids in the next.
    void TearDown() override { texture_server.destroy_all_objects(); }
};

// Follows one texture through its reference count: creating the same id again adds a reference,
// the last release only queues the texture, and a create before the queue is run takes it back.
TEST_F(TextureReferences, CreatingTwiceCountsDestroyingQueuesAndCreatingAgainRevives) {
    const uint32_t id = make_small_target_id(4);
    TextureObject* const texture = texture_server.create_texture(id);
    // Kept because the pointer is no longer usable once the texture is destroyed, while looking up
    // the handle then answers null.
    const core::ObjectHandle handle = texture->get_handle();
    EXPECT_EQ(core::get_handle_server_type(handle), core::server_type::texture);
    EXPECT_TRUE(texture->owns_itself());
    EXPECT_EQ(texture_server.create_texture(id), texture);
    EXPECT_EQ(texture->get_reference_count(), 2u);

    // Two releases match the two creates above; the second one brings the count to 0 and queues
    // the texture.
    texture_server.release_texture(texture);
    texture_server.release_texture(texture);
    EXPECT_EQ(texture->get_reference_count(), 0u);
    EXPECT_EQ(texture_server.get_typed_object(handle), texture);  // queued, still alive
    EXPECT_EQ(texture_server.find_texture(id), texture);

    EXPECT_EQ(texture_server.create_texture(id), texture);  // revived
    EXPECT_EQ(texture->get_reference_count(), 1u);
    // False means nothing was destroyed: the revived texture has a reference again, so running the
    // queue must leave it alone.
    EXPECT_FALSE(texture_server.destroy_queued_textures());
    EXPECT_EQ(texture_server.get_typed_object(handle), texture);

    texture_server.release_texture(texture);
    // This time nobody revived it, so the queue destroys it, and its handle, id and slot must all
    // stop finding it.
    EXPECT_TRUE(texture_server.destroy_queued_textures());
    EXPECT_EQ(texture_server.get_typed_object(handle), nullptr);
    EXPECT_EQ(texture_server.find_texture(id), nullptr);
    EXPECT_EQ(texture_server.get_render_target_in_slot(4), nullptr);
}

TEST_F(TextureReferences, ASlotHeldByAQueuedTextureIsFreedAndOneHeldByALiveTextureIsFatal) {
    TextureObject* const first = texture_server.create_texture(make_small_target_id(4));
    const core::ObjectHandle first_handle = first->get_handle();
    texture_server.release_texture(first);
    // Same slot with format bits 0x14 instead of 0x10, so this is another id and cannot revive the
    // first texture.
    TextureObject* const second = texture_server.create_texture(make_small_target_id(4, 0x14));
    // The queued texture was destroyed by the create itself, without a call to
    // destroy_queued_textures, because its slot was needed.
    EXPECT_EQ(texture_server.get_typed_object(first_handle), nullptr);
    EXPECT_EQ(texture_server.get_render_target_in_slot(4), second);

    // The second texture still has a reference, so its slot cannot be taken. That error ends the
    // process, which is why it is provoked in a child and read from its exit code and error
    // output.
    const test::ChildResult result =
        test::run_in_child([] { texture_server.create_texture(make_small_target_id(4, 0x18)); });
    EXPECT_EQ(result.exit_code, ExitCode::crash);
    EXPECT_NE(result.standard_error.find(
                  "Texture slot 4 is used by live texture 0x00044814 while attempting to create 0x00044818"),
              std::string::npos)
        << result.standard_error;
}

// The rows agree with one texture plus enough to hold the wanted maps, where a 4096 texture holds
// four and sizes of 2048 and below hold one. So 20 maps at 4096 give 20 / 4 + 1 = 6 textures, and
// 4 at 2048 give 4 + 1 = 5.
TEST(TextureShadowmaps, TheCountFollowsTheSizeAndTheMapsAskedFor) {
    const struct {
        uint32_t wanted;
        uint32_t size;
        uint32_t count;
    } rows[] = {{4, 4096, 2}, {4, 2048, 5}, {0, 1024, 1}, {20, 4096, 6}, {5, 8192, 2}, {4, 512, 5}};
    for (const auto& row : rows) {
        EXPECT_EQ(compute_shadowmap_texture_count(row.wanted, row.size), row.count) << row.wanted << " " << row.size;
    }
    // Shadow maps take the slots from 5 upward. The slot sits above the low 16 bits of the id, so
    // the next map's id is 0x10000 higher.
    EXPECT_EQ(get_shadowmap_texture_id(0), 0x5C084u);
    EXPECT_EQ(get_shadowmap_texture_id(1), 0x6C084u);
}

class TextureServerWorld : public TextureWorld {
protected:
    // Streams one step at a time until the texture is at full resolution. A texture with two
    // segments may need more than one step, and the limit of 4 keeps a texture that makes no
    // progress from looping forever.
    static void climb_to_full_resolution(TextureObject* texture) {
        for (uint32_t step = 0; step < 4 && texture->get_upload_state() != State::full_resolution; ++step) {
            texture_server.start_streaming(texture);
            // Streaming finishes in the background, so the test polls and sleeps for a millisecond
            // between tries.
            while (!texture_server.finish_streaming()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        ASSERT_EQ(texture->get_upload_state(), State::full_resolution);
    }
};

// Opens the world once for each shadow map size and looks at the targets it made, then once more
// with shadow maps turned off.
TEST_F(TextureServerWorld, RegistrationMakesTheShadowmapTargetsOfTheChosenSize) {
    for (const auto& [largest, count] : {std::pair{4096u, 2u}, {2048u, 5u}}) {
        SCOPED_TRACE(largest);
        // The overrides last for one pass of the loop, so each size starts from the original
        // settings.
        test::ScopedValue<uint32_t> size(opengl::maximal_shadowmap_size, largest);
        test::ScopedValue<int32_t> wanted(shadowmap_count, 4);
        ASSERT_TRUE(opengl::framebuffer_object_initialize());
        // The size has to be chosen before the world is opened, since the targets are made then
        // and at that size.
        ASSERT_TRUE(opengl::choose_shadowmap_size());
        open_world({});
        EXPECT_EQ(texture_server.get_shadowmap_size(), largest);
        EXPECT_EQ(texture_server.get_shadowmap_texture_count(), count);
        for (uint32_t index = 0; index < count; ++index) {
            // Map number index sits in slot 5 + index, matching the ids checked in
            // TheCountFollowsTheSizeAndTheMapsAskedFor.
            const TextureObject* const map = texture_server.get_render_target_in_slot(5 + index);
            ASSERT_NE(map, nullptr);
            EXPECT_EQ(map->get_id(), get_shadowmap_texture_id(index));
            EXPECT_EQ(map->get_width(), largest);
            EXPECT_EQ(map->get_upload_state(), State::complete);
        }
        // The slot after the last map must be empty, which shows that no more maps were made than
        // counted.
        EXPECT_EQ(texture_server.get_render_target_in_slot(5 + count), nullptr);
        // Taken down by hand, servers first and framebuffer objects last, so that the next pass
        // can set everything up again at another size.
        texture_server.unregister_server();
        core::resource_server.unregister_server();
        opengl::framebuffer_object_shutdown();
    }
    test::ScopedValue<uint32_t> off(shadowmaps_enabled, 0);
    ASSERT_TRUE(opengl::framebuffer_object_initialize());
    ASSERT_TRUE(opengl::choose_shadowmap_size());
    open_world({});
    EXPECT_EQ(texture_server.get_shadowmap_texture_count(), 0u);
    EXPECT_EQ(texture_server.get_render_target_in_slot(5), nullptr);
    // The size probe's texture went with nobody to take it.
    const opengl::FramebufferObjectState& state = opengl::get_framebuffer_object_state();
    // An answer of 0 means there is no probe texture left to hand over.
    EXPECT_EQ(opengl::take_probed_shadowmap_texture(state.shadowmap_size, state.shadowmap_depth_format), 0u);
}

// The widths passed to glTexImage2D, in call order, while note_tex_image is installed.
std::vector<GLsizei> sized_widths;
// The driver's own function. It must be set before either replacement below is installed, because
// both call through it.
decltype(gl.glTexImage2D) real_tex_image = nullptr;

void note_tex_image(GLenum target, GLint level, GLint format, GLsizei width, GLsizei height, GLint border,
                    GLenum pixel_format, GLenum type, const void* pixels) {
    sized_widths.push_back(width);
    real_tex_image(target, level, format, width, height, border, pixel_format, type, pixels);
}

// A driver out of memory, as GL reports it: the call raises an error.
void refuse_tex_image(GLenum target, GLint level, GLint format, GLsizei, GLsizei height, GLint border,
                      GLenum pixel_format, GLenum type, const void* pixels) {
    // A width of -1 makes glTexImage2D raise GL_INVALID_VALUE and give the texture no storage, so
    // the failure needs no real shortage of memory.
    real_tex_image(target, level, format, -1, height, border, pixel_format, type, pixels);
}

// The first map takes the size probe's texture, already sized; the others
// get their driver memory with their first binding, not with the
// registration, and the budget counts them all from the start.
TEST_F(TextureServerWorld, ShadowMapsAreSizedAtTheirFirstBinding) {
    test::ScopedValue<uint32_t> size(opengl::maximal_shadowmap_size, 4096u);
    // 8 maps at 4096 fit four to a texture, which makes 8 / 4 + 1 = 3 textures.
    test::ScopedValue<int32_t> wanted(shadowmap_count, 8);
    ASSERT_TRUE(opengl::framebuffer_object_initialize());
    ASSERT_TRUE(opengl::choose_shadowmap_size());
    real_tex_image = gl.glTexImage2D;
    sized_widths.clear();
    {
        // Installed only while the world opens, so the list holds just the calls made by
        // registration.
        test::ScopedValue<decltype(gl.glTexImage2D)> noted(gl.glTexImage2D, &note_tex_image);
        open_world({});
    }
    // Other textures may be sized while the world opens, so only widths of 4096 are counted.
    EXPECT_EQ(std::count(sized_widths.begin(), sized_widths.end(), 4096), 0);
    ASSERT_EQ(texture_server.get_shadowmap_texture_count(), 3u);
    TextureObject* const maps[3] = {texture_server.get_render_target_in_slot(5),
                                    texture_server.get_render_target_in_slot(6),
                                    texture_server.get_render_target_in_slot(7)};
    for (const TextureObject* map : maps) {
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->get_upload_state(), State::complete);
        // A deferred map already has a GL name and counts as complete; only its storage is still
        // to come.
        EXPECT_NE(map->get_bound_name(), 0u);
    }
    EXPECT_FALSE(maps[0]->is_storage_deferred());
    EXPECT_TRUE(maps[1]->is_storage_deferred());
    EXPECT_TRUE(maps[2]->is_storage_deferred());
    // The first map has taken the probe's texture, so asking again finds none.
    EXPECT_EQ(opengl::take_probed_shadowmap_texture(4096, GL_DEPTH_COMPONENT16), 0u);
    const uint64_t bytes = get_buffer_object_bytes();
    // Deferred maps are counted at their full size. The comparison is not exact because other
    // textures may be counted as well.
    EXPECT_GE(bytes, 3 * maps[0]->estimate_texture_bytes(State::complete));

    sized_widths.clear();
    // Only the first two maps are bound here; the third is kept for the refused sizing below.
    for (uint32_t index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        test::ScopedValue<decltype(gl.glTexImage2D)> noted(gl.glTexImage2D, &note_tex_image);
        texture_server.request_texture(0, maps[index]);
        texture_server.commit_texture_units(0, 0);
        GLint width = 0;
        GLint depth_bits = 0;
        // These queries read whatever is bound on the active unit, so they measure the map just
        // committed to unit 0.
        gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_DEPTH_SIZE, &depth_bits);
        EXPECT_EQ(width, 4096);
        EXPECT_EQ(depth_bits, 16);
        // Committing with no request empties the unit, so the request that follows is a real
        // second binding. It must not size the map again.
        texture_server.commit_texture_units(0, 0);
        texture_server.request_texture(0, maps[index]);
        texture_server.commit_texture_units(0, 0);
    }
    // Only the second map was sized, once.
    EXPECT_EQ(sized_widths, std::vector<GLsizei>{4096});
    EXPECT_FALSE(maps[1]->is_storage_deferred());
    EXPECT_TRUE(maps[2]->is_storage_deferred());
    // The bytes were counted at registration, so sizing the map now must not count them a second
    // time.
    EXPECT_EQ(get_buffer_object_bytes(), bytes);
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // A map the driver cannot size fails as a first upload does: it binds
    // texture 0 and its bytes leave the budget.
    {
        test::ScopedValue<decltype(gl.glTexImage2D)> refused(gl.glTexImage2D, &refuse_tex_image);
        texture_server.request_texture(0, maps[2]);
        texture_server.commit_texture_units(0, 0);
    }
    EXPECT_EQ(maps[2]->get_upload_state(), State::failed);
    EXPECT_EQ(maps[2]->get_bound_name(), 0u);
    // The map is no longer waiting for storage, so a failed sizing is final and not tried again at
    // the next binding.
    EXPECT_FALSE(maps[2]->is_storage_deferred());
    EXPECT_EQ(get_buffer_object_bytes(), bytes - maps[2]->estimate_texture_bytes(State::complete));
    // Starts at -1 so that a query that wrote nothing could not pass for texture 0.
    GLint bound = -1;
    gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    // The refused call did raise an error, so finding none here shows that the server has already
    // read it.
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Records the GL calls made by each commit to show that a unit is touched only when its texture
// changes, and that uploads do not leave the cached bindings stale.
TEST_F(TextureServerWorld, UnitsBindOnlyWhatChanged) {
    open_world({});
    TextureObject* const first = texture_server.create_texture(make_small_target_id(20));
    TextureObject* const second = texture_server.create_texture(make_small_target_id(21));
    TextureObject* const failed =
        texture_server.create_texture(make_render_target_id(22, power_of_two_size_kind, 15, 0x10));
    texture_server.initialize_pending_textures(false);
    ASSERT_EQ(failed->get_upload_state(), State::failed);
    // Reads the binding from GL itself rather than from the server's cache, and does so for the
    // active unit.
    auto bound_2d = [] {
        GLint name = 0;
        gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        return static_cast<uint32_t>(name);
    };

    test::GlCallRecorder recorder;
    texture_server.request_texture(0, first);
    texture_server.commit_texture_units(0, 3);
    // Unit 0 is already active, so one bind is enough; units 1 to 3 are empty before and after and
    // cost nothing.
    EXPECT_EQ(recorder.calls(), std::vector<std::string>{"glBindTexture"});
    EXPECT_EQ(bound_2d(), first->get_upload_record().name);

    recorder.clear();
    texture_server.request_texture(0, first);
    texture_server.commit_texture_units(0, 3);
    // The same texture is requested again, so no GL call is needed.
    EXPECT_TRUE(recorder.calls().empty());

    recorder.clear();
    texture_server.request_texture(0, first);
    texture_server.request_texture(3, second);
    texture_server.commit_texture_units(0, 3);
    // Unit 0 keeps its texture and costs nothing. Unit 3 is made active, gets its bind, and unit 0
    // is then made active again.
    EXPECT_EQ(recorder.calls(), (std::vector<std::string>{"glActiveTexture", "glBindTexture", "glActiveTexture"}));
    EXPECT_EQ(texture_server.get_bound_texture(3), second);
    EXPECT_EQ(texture_server.get_active_unit(), 0u);

    // A unit not requested again is emptied; a failed texture binds 0.
    recorder.clear();
    texture_server.request_texture(0, failed);
    texture_server.commit_texture_units(0, 3);
    // One bind puts texture 0 on unit 0 for the failed texture, the other empties unit 3.
    EXPECT_EQ(recorder.count("glBindTexture"), 2u);
    EXPECT_EQ(texture_server.get_bound_texture(3), nullptr);
    EXPECT_EQ(bound_2d(), 0u);

    // An upload binds and unbinds on the active unit behind the cache; the
    // next request binds again instead of trusting what the cache had.
    texture_server.request_texture(0, first);
    texture_server.commit_texture_units(0, 0);
    texture_server.create_texture(make_small_target_id(23));
    texture_server.initialize_pending_textures(false);
    // The upload has left 0 bound, although the last texture committed to unit 0 was the first
    // one.
    EXPECT_EQ(bound_2d(), 0u);
    texture_server.request_texture(0, first);
    texture_server.commit_texture_units(0, 0);
    // Had the server still believed the first texture was bound, it would have skipped the bind
    // and 0 would remain.
    EXPECT_EQ(bound_2d(), first->get_upload_record().name);
}

TEST_F(TextureServerWorld, DestroyedTexturesLeaveTheirGlTexturesInTheCacheUntilReloadOrMemoryNeedsThem) {
    // With no streamed segments the whole chain is uploaded at once, so the texture ends up
    // complete.
    const TextureFixture fixture = make_levels_fixture(0x20004000, 0);
    open_world({fixture});
    TextureObject* texture = texture_server.create_texture(fixture.id);
    texture_server.initialize_pending_textures(true);
    const uint32_t name = texture->get_upload_record().name;
    const uint64_t bytes = get_buffer_object_bytes();
    texture_server.release_texture(texture);
    // After this call the queued texture is destroyed, and its GL texture has moved to the cache.
    test_support::call_texture_builtin(633);
    EXPECT_EQ(texture_server.get_cache().get_cached_count(), 1u);
    // A cached GL texture still occupies driver memory, so it stays in the count.
    EXPECT_EQ(get_buffer_object_bytes(), bytes);

    texture = texture_server.create_texture(fixture.id);
    // No upload ran in between: the new texture took the cached GL texture, as the equal name and
    // the empty cache confirm.
    EXPECT_EQ(texture->get_upload_state(), State::complete);
    EXPECT_EQ(texture->get_upload_record().name, name);
    EXPECT_EQ(texture_server.get_cache().get_cached_count(), 0u);

    // Rendering command 6: every texture uploads anew, render targets at once.
    TextureObject* const target = texture_server.create_texture(make_small_target_id(30));
    texture_server.initialize_pending_textures(false);
    issue_rendering_command(reload_textures_command);
    // A texture from a pack falls back to not uploaded and waits for the next pass over the
    // pending textures; a render target has no texels to load and is complete again straight away.
    EXPECT_EQ(texture->get_upload_state(), State::not_uploaded);
    EXPECT_EQ(target->get_upload_state(), State::complete);
    texture_server.initialize_pending_textures(true);
    EXPECT_EQ(texture->get_upload_state(), State::complete);

    texture_server.release_texture(texture);
    texture_server.destroy_queued_textures();
    // Destroying the texture only moved its GL texture to the cache. This call is what actually
    // gives the memory back.
    EXPECT_TRUE(texture_server.release_cached_for_memory());
    EXPECT_EQ(texture_server.get_cache().get_cached_count(), 0u);
    EXPECT_EQ(get_buffer_object_bytes(), bytes - texture->estimate_texture_bytes(State::complete) +
                                             target->estimate_texture_bytes(State::complete));
}

TEST_F(TextureServerWorld, DowngradesTakeStaleLightmapsFirstThenNormalTextures) {
    // Two streamed segments here and one for the lightmap, so both textures have levels that a
    // downgrade can drop.
    const TextureFixture normal_fixture = make_levels_fixture(0x20005000, 2);
    const TextureFixture lightmap_fixture = make_levels_fixture(0x20005100, 1, true);
    open_world({normal_fixture, lightmap_fixture});
    TextureObject* const normal = texture_server.create_texture(normal_fixture.id);
    TextureObject* const lightmap = texture_server.create_texture(lightmap_fixture.id);
    texture_server.initialize_pending_textures(true);
    // Both must be at full resolution first, as a texture with only its resident levels has
    // nothing to give up.
    climb_to_full_resolution(normal);
    climb_to_full_resolution(lightmap);

    const uint32_t now = read_completed_counter();
    normal->set_last_used_frame(now);
    lightmap->set_last_used_frame(now - 40);  // stale for a lightmap, recent for others
    EXPECT_EQ(texture_server.choose_downgrade_victim(false), lightmap);
    EXPECT_TRUE(TextureServer::worth_downgrading(lightmap, normal));
    // A lightmap used in the current frame is no longer stale, so the choice moves to the normal
    // texture.
    lightmap->set_last_used_frame(now);
    EXPECT_EQ(texture_server.choose_downgrade_victim(false), normal);
    EXPECT_TRUE(TextureServer::worth_downgrading(normal, lightmap));
    // A texture is not worth downgrading to make room for itself.
    EXPECT_FALSE(TextureServer::worth_downgrading(normal, normal));

    texture_server.downgrade(normal);
    // Both streamed levels go in one downgrade, straight back to the resident ones.
    EXPECT_EQ(normal->get_upload_state(), State::resident_levels);
    // The normal texture has nothing left to drop and the lightmap is in use, so false finds no
    // victim. With true the lightmap is offered even though it was just used.
    EXPECT_EQ(texture_server.choose_downgrade_victim(false), nullptr);
    EXPECT_EQ(texture_server.choose_downgrade_victim(true), lightmap);
    // The lightmap class is offered for upgrades first.
    normal->set_last_used_frame(now);
    texture_server.downgrade(lightmap);
    // Both textures are now at their resident levels and were used in the same frame, so only
    // their class decides.
    EXPECT_EQ(texture_server.choose_upgrade_candidate(), lightmap);
}

// Saves four textures in different states, loads them back and compares them by handle: one with
// two references, one that streams, one render target and one waiting for destruction.
TEST_F(TextureServerWorld, SavingAndLoadingKeepsIdsAgesAndCounts) {
    const TextureFixture first_fixture = make_levels_fixture(0x20006000, 0);
    const TextureFixture second_fixture = make_levels_fixture(0x20006100, 1);
    open_world({first_fixture, second_fixture});
    TextureObject* const first = texture_server.create_texture(first_fixture.id);
    texture_server.create_texture(first_fixture.id);
    TextureObject* const second = texture_server.create_texture(second_fixture.id);
    TextureObject* const target = texture_server.create_texture(make_small_target_id(40));
    TextureObject* const queued = texture_server.create_texture(make_small_target_id(41));
    // Running frames moves the frame counter on before ages are measured.
    for (uint32_t frame = 0; frame < 3; ++frame) {
        run_frame(second);
    }
    texture_server.release_texture(queued);
    // An age of its own, so that a load resetting ages to a common value would be noticed.
    second->set_last_used_frame(read_completed_counter() - 7);
    // Turns streaming off for the save. It is turned on again before the load, so finding it off
    // afterwards shows that the setting came from the stream.
    test_support::call_texture_builtin(635, {0});
    struct Saved {
        core::ObjectHandle handle;
        uint32_t id;
        uint32_t count;
        // Frames since last use. The comparison is of ages rather than frame numbers, as the
        // counter itself need not be the same after loading.
        uint32_t age;
    };
    std::vector<Saved> saved;
    for (const TextureObject* texture : {first, second, target, queued}) {
        saved.push_back({texture->get_handle(), texture->get_id(), texture->get_reference_count(),
                         read_completed_counter() - texture->get_last_used_frame()});
    }
    {
        // The block ends the save stream's life before the load stream opens the same slot, 3.
        storage::MemorySaveStream stream;
        ASSERT_TRUE(stream.open(3));
        core::save_all_servers(stream);
        ASSERT_TRUE(stream.finish());
    }
    test_support::call_texture_builtin(635, {1});
    storage::MemoryLoadStream stream;
    ASSERT_TRUE(stream.open(3));
    ASSERT_TRUE(core::load_all_servers(stream));
    EXPECT_FALSE(texture_server.is_streaming_enabled());
    for (const Saved& expected : saved) {
        SCOPED_TRACE(expected.id);
        // Handles must still be valid after a load, since they are what the test looks the
        // textures up by.
        TextureObject* const texture = texture_server.get_typed_object(expected.handle);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->get_id(), expected.id);
        EXPECT_EQ(texture->get_reference_count(), expected.count);
        EXPECT_EQ(read_completed_counter() - texture->get_last_used_frame(), expected.age);
        EXPECT_EQ(texture_server.find_texture(expected.id), texture);
    }
    // The loaded queue still holds the texture without references.
    EXPECT_TRUE(texture_server.destroy_queued_textures());
    // Index 3 is the queued texture, in the order of the list above.
    EXPECT_EQ(texture_server.get_typed_object(saved[3].handle), nullptr);
    // Uploaded textures took their GL textures back from the cache.
    EXPECT_EQ(texture_server.get_typed_object(saved[1].handle)->get_upload_state(), State::resident_levels);
}

// Covers the current owner, which textures created meanwhile are attached to, and the builtin that
// creates textures for headers already loaded.
TEST_F(TextureServerWorld, BuiltinsSetTheOwnerAndMakeTexturesOfLoadedHeaders) {
    const TextureFixture first_fixture = make_levels_fixture(0x20007000, 0);
    const TextureFixture second_fixture = make_levels_fixture(0x20007100, 0);
    open_world({first_fixture, second_fixture});
    core::string_server.register_server();
    // Any server object with a handle can be the owner; a string object is simply easy to make
    // here.
    core::ServerObject* const owner = core::string_server.create_object_internal(0);
    EXPECT_EQ(test_support::call_texture_builtin(640), texture_server.get_video_memory_budget());
    // Builtin 638 sets the owner and answers the previous one: 0 here, and the string object when
    // it is set back to 0 below.
    EXPECT_EQ(test_support::call_texture_builtin(638, {owner->get_handle()}), 0u);
    EXPECT_EQ(test_support::call_texture_builtin(639), owner->get_handle());

    TextureObject* const first = texture_server.create_texture(first_fixture.id);
    // One create gives two references, the caller's and one kept on behalf of the owner.
    EXPECT_EQ(first->get_reference_count(), 2u);
    EXPECT_EQ(first->get_owner(), owner);
    EXPECT_EQ(test_support::call_texture_builtin(638, {0}), owner->get_handle());

    test_support::call_texture_builtin(634, {owner->get_handle()});
    // The first texture already existed, so builtin 634 adds a reference for the owner instead of
    // making a new one.
    EXPECT_EQ(first->get_reference_count(), 3u);
    // The test never created this texture itself; it exists because its header was loaded. Its
    // single reference is the owner's.
    TextureObject* const second = texture_server.find_texture(second_fixture.id);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->get_reference_count(), 1u);
    EXPECT_EQ(second->get_owner(), owner);
    // The owner passed to builtin 634 applies to that call only and does not become the current
    // owner.
    EXPECT_EQ(texture_server.get_texture_owner(), 0u);

    // The owner takes its textures with it.
    const core::ObjectHandle second_handle = second->get_handle();
    // The second texture has no reference but the owner's, so it is destroyed along with it.
    core::destroy_object(owner);
    EXPECT_EQ(texture_server.get_typed_object(second_handle), nullptr);
    core::string_server.unregister_server();
}

// Renders a frame with the compatibility setting off and then on, counting glBegin calls as draws.
TEST_F(TextureServerWorld, DummyDrawsDrawEveryUploadedRenderTargetOnce) {
    open_world({});
    texture_server.create_texture(make_small_target_id(50));
    texture_server.create_texture(make_small_target_id(51));
    texture_server.initialize_pending_textures(false);
    {
        // Recorded in a block of its own, so this recorder is gone before the second one starts.
        test::GlCallRecorder recorder;
        issue_rendering_command(render_frame_command);
        EXPECT_EQ(recorder.count("glBegin"), 0u);
    }
    test::ScopedValue<bool> dummy(opengl::compatibility_fix_dummy_draw_textures, true);
    test::GlCallRecorder recorder;
    issue_rendering_command(render_frame_command);
    // One draw for each of the two render targets created above.
    EXPECT_EQ(recorder.count("glBegin"), 2u);
    // The dummy draws bind textures to unit 0 and must leave it empty for whatever is drawn next.
    EXPECT_EQ(texture_server.get_bound_texture(0), nullptr);
}

TEST_F(TextureServerWorld, FrameBufferCopiesAndClonesKeepTheirTexels) {
    const TextureFixture fixture = make_levels_fixture(0x20008000, 1);
    open_world({fixture});
    TextureObject* const target = texture_server.create_texture(make_small_target_id(60));
    TextureObject* const texture = texture_server.create_texture(fixture.id);
    texture_server.initialize_pending_textures(true);
    // Magenta is copied into the target, then the frame buffer is cleared to black, so magenta
    // found later can only come from the texture.
    gl.glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    target->copy_from_frame_buffer(0, 0, 64, 64);  // clipped to the 4 x 4 target
    gl.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    draw_texture(target, 0, 0, 4, 4);
    // (3, 3) is the far corner of the 4 x 4 target, so the copy reached its last texel.
    EXPECT_EQ(read_pixel(3, 3), (test_support::Pixel{255, 0, 255, 255}));

    // A clone is the resident levels in a GL texture of the caller's.
    const uint64_t bytes = get_buffer_object_bytes();
    GLuint clone = texture->clone();
    ASSERT_NE(clone, 0u);
    EXPECT_NE(clone, texture->get_upload_record().name);
    // The clone belongs to the caller and is not counted by the server's budget, so the caller
    // deletes it below.
    EXPECT_EQ(get_buffer_object_bytes(), bytes);
    gl.glBindTexture(GL_TEXTURE_2D, clone);
    GLint width = 0;
    gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 8);  // the top streamed level is not resident
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glDeleteTextures(1, &clone);
    // A render target cannot be cloned, and 0 says so.
    EXPECT_EQ(target->clone(), 0u);
}

GLint units_reported = 0;
// Replaces glGetIntegerv: it answers the unit count query with units_reported and any other query
// with 0.
void get_integer_with_few_units(GLenum name, GLint* value) {
    *value = name == GL_MAX_TEXTURE_IMAGE_UNITS_ARB ? units_reported : 0;
}

TEST_F(TextureServerWorld, FewerThanSixteenUnitsEndTheProgram) {
    // Registration ends the process when units are missing, so it runs in a child. The replaced GL
    // function exists only there and later tests keep the real one.
    const test::ChildResult result = test::run_in_child([] {
        units_reported = 8;
        gl.glGetIntegerv = &get_integer_with_few_units;
        texture_server.register_server();
    });
    EXPECT_EQ(result.exit_code, ExitCode::graphics_below_minimum);
    EXPECT_NE(result.standard_error.find("The system claims to support only 8 texture units however 16 is required."),
              std::string::npos)
        << result.standard_error;
}

}  // namespace
}  // namespace zolt::renderer
