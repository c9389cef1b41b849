// Materials over the sample library in a GL world: textures held through
// the texture server, a pass drawn with a material's constants, and a saved
// and loaded world.
#include <gtest/gtest.h>

#include <bit>

#include "support/world_round_trip.h"
#include "zolt/core/object_server/alias_server.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/core/streams/load_stream_memory.h"
#include "zolt/core/streams/save_stream_memory.h"
#include "zolt/renderer/backend/stream.h"
#include "zolt/renderer/backend/stream_fibres.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/materials/material_warm_up.h"
#include "zolt/renderer/shaders/shader_attribute_targets.h"
#include "zolt/renderer/shaders/shader_draw.h"
#include "zolt/renderer/shaders/shader_gl_state.h"
#include "zolt/renderer/shaders/shader_library.h"
#include "zolt/renderer/shaders/shader_library_data.h"
#include "zolt/renderer/shaders/shader_parameter_blocks.h"
#include "zolt/renderer/shaders/shader_program_warm_up.h"
#include "zolt/renderer/texture/texture_test_support.h"

namespace zolt::renderer {
namespace {

namespace library = shader_library;

// Runs materials against a live GL context and a world holding two small generated textures. The
// fixture registers the alias server and then the material server. Each test creates a material
// from a description and resolves it, either through the server's queue with process_pending or on
// the material itself with update_pending. The checks on held textures, passes, pixels and draw
// calls depend on that step having run. Teardown unregisters in reverse order and resets the
// shader library state the tests share.
constexpr uint32_t material_texture_id = 0x20007000;
constexpr uint32_t library_texture_id = 0x20000010;
// The sample library's flat-colour and textured entries.
constexpr uint32_t flat_entry = 3;
constexpr uint32_t textured_entry = 13;

test_support::TextureFixture make_fixture(uint32_t id) {
    test_support::TextureFixture fixture;
    fixture.id = id;
    fixture.format = make_texture_format(TexelFormat::rgba8, TextureTarget::texture_2d, 1, TextureFilter::nearest, 0);
    fixture.width = fixture.height = 4;
    // The callback writes bytes 0 and 3 of each texel, which in rgba8 are red and alpha.
    fixture.surfaces = test_support::make_surfaces(
        fixture.format, 4, 4, 1, [](uint32_t, uint32_t, uint32_t, uint32_t, uint8_t* e) { e[0] = e[3] = 255; });
    return fixture;
}

class MaterialWorld : public test_support::TextureWorld {
protected:
    void SetUp() override {
        TextureWorld::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be tested for here before a world is opened.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        open_world({make_fixture(material_texture_id), make_fixture(library_texture_id)});
        // The alias to the default material is saved and loaded with it.
        core::alias_server.register_server();
        material_server.register_server();
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp skipped or failed, so each server is
        // unregistered only if SetUp got as far as registering it. The order is the reverse of
        // registration.
        if (material_server.is_registered()) {
            material_server.unregister_server();
        }
        if (core::alias_server.is_registered()) {
            core::alias_server.unregister_server();
        }
        // Runs whether or not the servers were registered, so a default material set by one test
        // is not left as the alias target for the next.
        core::alias_server.clear_alias(default_material_alias);
        TextureWorld::TearDown();
        // The library state is reached by reference and outlives the fixture. Assigning an empty
        // value drops the transforms and parameters a test changed.
        library::get_library_state() = {};
    }

    // The description and the id array it points at last only for this call, while textures are
    // resolved later by process_pending. The material therefore has to keep its own copy of the
    // ids.
    Material* create_textured() {
        uint32_t textures[] = {material_texture_id};
        MaterialDescription description;
        description.shader_index = textured_entry;
        description.textures = {textures, 1};
        return material_server.create_material(description);
    }
};

TEST_F(MaterialWorld, TexturesAreHeldWhileResolvedAndKeptThroughResolvingAgain) {
    Material* const material = create_textured();
    material_server.process_pending();
    // Stops the test here if nothing is held, since held[0] is dereferenced next.
    ASSERT_EQ(material->texture_bindings.held_count, 1u);
    TextureObject* const texture = material->texture_bindings.held[0];
    EXPECT_EQ(texture->get_id(), material_texture_id);
    // One texture in the description means bit 0 alone, so the mask is 1.
    EXPECT_EQ(material->texture_bindings.tags.resolved_mask, 1u);
    // This baseline already includes the material's own reference, because it is taken after the
    // first resolve.
    const uint32_t references = texture->get_reference_count();

    // Resolving a second time must leave the count balanced. Taking a new reference without
    // dropping the old one would give references + 1 below.
    material_server.queue_texture_update(*material);
    material_server.process_pending();
    ASSERT_EQ(material->texture_bindings.held_count, 1u);
    EXPECT_EQ(material->texture_bindings.held[0], texture);
    EXPECT_EQ(texture->get_reference_count(), references);

    material_server.release_material(material);
    // The material's hold on its texture is expected to be gone once dead objects are freed, one
    // below the baseline. The texture is read after that, so it has to outlive the material.
    material_server.free_all_dead_objects();
    EXPECT_EQ(texture->get_reference_count(), references - 1);
}

TEST_F(MaterialWorld, APassDrawsWithTheMaterialsVector) {
    library::ConstantValue colour;
    // Scaled to bytes these are 0.2 * 255 = 51, 0.6 * 255 = 153 and 1.0 * 255 = 255, the values
    // the centre pixel is compared with.
    colour.set_floats(0.2f, 0.6f, 1.0f, 1.0f);
    MaterialDescription description;
    description.shader_index = flat_entry;
    description.vectors = {&colour, 1};
    Material* const material = material_server.create_material(description);
    material->update_pending();
    // The pass lookup below indexes passes[0], so a material without that pass must end the test
    // here.
    ASSERT_TRUE(material->has_pass(0));

    // Corners run from -1 to 1 in x and y, which fills the target when the transforms leave
    // positions unchanged. The indices split the quad into triangles 0 1 2 and 0 2 3.
    const float quad[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    Stream vertices;
    Stream index_stream;
    vertices.initialize({12, 0, sizeof quad, 0}, quad);
    // An index stream carries the index flag in its format word beside its stride, here 2 bytes.
    // The vertex stream above has a stride of 12, three floats.
    index_stream.initialize({stream_format_index | sizeof(uint16_t), 0, sizeof indices, 0}, indices);
    const Stream* streams[] = {&vertices, &index_stream};
    // The first tag names stream 1 as the source of indices, matching its place in the streams
    // array. The second reads three floats at offset 0 of stream 0.
    uint32_t fibre_tags[] = {1u << library::fibre_source_stream_shift,
                             make_fibre_format(FibreSourceFormat::float_3, 0)};
    library::reset_transforms();
    // Clearing to black means the centre pixel can match only if the draw reached it.
    opengl::gl.glClearColor(0, 0, 0, 1);
    opengl::gl.glClear(GL_COLOR_BUFFER_BIT);
    library::ShaderLibraryContext context;
    context.fibre_tags = {fibre_tags, 2};
    // Follows the library tables from the material to a single pass: its pass entry for slot 0
    // gives a setup index, and that setup record gives the index of its first shader pass.
    const library::ShaderPass pass = [&] {
        const library::ShaderLibraryHeader& header = library::get_library_header();
        const uint32_t setup = library::find_slot_pass_setup(material->passes[0], 0);
        const auto record = library::read_record<library::ShaderSetup>(header.setups, setup);
        return library::read_record<library::ShaderPass>(header.shader_passes, record.first_shader_pass);
    }();
    library::setup_shader_pass(pass, material->make_pass_input(streams, 2), context);
    library::draw_indexed(0, 0);
    const std::vector<uint8_t> pixels = read_colors();
    // Rows are width pixels of four bytes, so the middle pixel starts at (height / 2 * width +
    // width / 2) * 4. For a 64 by 64 target that would be byte 8320.
    const uint8_t* const centre = &pixels[(height / 2 * width + width / 2) * 4];
    EXPECT_NEAR(centre[0], 51, 1);
    EXPECT_NEAR(centre[1], 153, 1);
    EXPECT_NEAR(centre[2], 255, 1);
    library::reset_state();
    // Fibres were set up from these streams, so they are released before the stream copies are
    // freed.
    library::release_all_fibres();
    vertices.free_copy(0);
    index_stream.free_copy(0);
}

TEST_F(MaterialWorld, ImmediateWarmUpDrawsEachWarmedSlotOnce) {
    library::ConstantValue colour;
    colour.set_floats(1, 1, 1, 1);
    MaterialDescription description;
    description.shader_index = 30;  // slot 10 only in the sample library
    description.vectors = {&colour, 1};
    // Three tags describe the 16-byte vertex: indices from stream 1, a position at offset 0, and a
    // four-byte colour at offset 12, straight after the three floats.
    uint32_t fibre_tags[] = {1u << library::fibre_source_stream_shift, make_fibre_format(FibreSourceFormat::float_3, 0),
                             make_fibre_format(FibreSourceFormat::unsigned_byte_4_normalised, 12)};
    description.fibre_tags = {fibre_tags, 3};
    Material* const material = material_server.create_material(description);
    material->update_pending();
    ASSERT_TRUE(material->has_pass(10));

    // Positions, each followed by an opaque white colour word.
    const float white = std::bit_cast<float>(0xFFFFFFFFu);
    // The colour word has all bits set, which is a NaN when read as a float. It is only carried in
    // the array for its bytes and must not go through arithmetic.
    const float triangle[] = {-1, -1, 0, white, 1, -1, 0, white, 0, 1, 0, white};
    const uint16_t indices[] = {0, 1, 2};
    Stream vertices;
    Stream index_stream;
    vertices.initialize({16, 0, sizeof triangle, 0}, triangle);
    index_stream.initialize({stream_format_index | sizeof(uint16_t), 0, sizeof indices, 0}, indices);
    const Stream* streams[] = {&vertices, &index_stream};
    library::ShaderLibraryContext context;
    {
        // The recorder lives in its own block, so only calls made during the warm-up are counted.
        zolt::test::GlCallRecorder recorder;
        render_geometry_immediately(*material, streams, 2, context);
        EXPECT_EQ(recorder.count("glDrawElements"), 1u) << "slot 10's one setup";
    }
    // The recorder shows that a draw was issued, not that GL accepted it, so the error flag is
    // checked as well.
    EXPECT_EQ(opengl::gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(library::get_depth_rendering_parameters().vectors[0].x, 123.556f);
    library::release_all_fibres();
    vertices.free_copy(0);
    index_stream.free_copy(0);
}

TEST_F(MaterialWorld, ASavedWorldBringsMaterialsTheirTablesAndTexturesBack) {
    Material* const material = create_textured();
    // The flag is set before set_vector changes the material's vector table.
    material->description.flags |= material_flag_modifiable;
    library::ConstantValue vector;
    vector.set_floats(1, 2, 3, 4);
    // The description had no vectors, so writing index 2 must grow the table to three entries, 0
    // to 2. That is the count expected after loading.
    material->set_vector(2, vector);
    material->use_count = 3;
    material_server.process_pending();
    // The handle is what identifies the material across the save and load. The old material and
    // texture pointers are not used again afterwards.
    const core::ObjectHandle handle = material->get_handle();
    TextureObject* const texture = material->texture_bindings.held[0];
    const uint32_t references = texture->get_reference_count();
    ASSERT_TRUE(zolt::test::save_and_load_world(3));

    Material* const loaded = material_server.find_material(handle);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->use_count, 3u);
    ASSERT_EQ(loaded->description.vectors.count, 3u);
    EXPECT_EQ(loaded->description.vectors.data[2].get_float(3), 4.0f);
    EXPECT_EQ(loaded->description.textures.data[0], material_texture_id);
    // Loading brings back the description but leaves selection pending, so textures are held again
    // only after the process_pending that follows.
    EXPECT_TRUE(material_server.is_selection_pending(*loaded));
    material_server.process_pending();
    ASSERT_EQ(loaded->texture_bindings.held_count, 1u);
    EXPECT_EQ(loaded->texture_bindings.held[0]->get_id(), material_texture_id);
    // The count must equal the one from before the save, so a reference lost or doubled by the
    // round trip shows up here.
    EXPECT_EQ(loaded->texture_bindings.held[0]->get_reference_count(), references);
    ASSERT_NE(material_server.get_default_material(), nullptr);
    EXPECT_EQ(core::alias_server.get_target(default_material_alias),
              material_server.get_default_material()->get_handle());
}

}  // namespace
}  // namespace zolt::renderer
