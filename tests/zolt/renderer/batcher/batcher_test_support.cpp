/*
 * Builds a small shader library from JSON text and gives batcher tests a world in which to draw
 * flat shapes and read the pixels back. The string helpers each produce one pass or a set of
 * setups, and make_library_description joins them into numbered entries that SetUp compiles before
 * it opens the world. A test then asks make_material for one of those entries with two colours,
 * queues quads with it through offer_quad, and reads the result as pixels. Vertex and index
 * streams stay in quads_ until TearDown, which undoes SetUp and also copes with a SetUp that
 * stopped early.
 */
#include "zolt/renderer/batcher/batcher_test_support.h"

#include <string>

#include "zcontent/lib/shader_library_compiler.h"
#include "zolt/core/object_server/alias_server.h"
#include "zolt/renderer/backend/frame_buffer.h"
#include "zolt/renderer/backend/stream_fibres.h"
#include "zolt/renderer/batcher/batcher.h"
#include "zolt/renderer/batcher/quad_batcher.h"
#include "zolt/renderer/batcher/render_layer_table.h"
#include "zolt/renderer/batcher/screen_copies.h"
#include "zolt/renderer/batcher/stream_pool.h"
#include "zolt/renderer/graphics_library/display_mode.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/shaders/shader_attribute_targets.h"
#include "zolt/renderer/shaders/shader_gl_state.h"
#include "zolt/renderer/shaders/shader_library.h"
#include "zolt/renderer/shaders/shader_parameter_blocks.h"
#include "zolt/renderer/shaders/shader_tags.h"

namespace zolt::renderer::test_support {

namespace library = shader_library;
using opengl::gl;

namespace {

// The index stream as stream 1 (quads when asked), positions as three
// floats at the start of stream 0.
uint32_t index_fibre_tag(bool quads) {
    // The stream number goes in the source stream field, so 1 selects the second stream of a
    // request. The quad bit is added only when asked for; the rest of the tag stays the same.
    return (1u << library::fibre_source_stream_shift) | (quads ? 0x100000u : 0u);
}
// Fibre tags are told apart by their place in a material's or entry's list: the index tag is 0,
// this one is 1, colour is 2. The "tag": 1 in the position bindings below therefore means this
// format.
const uint32_t position_fibre_tag = make_fibre_format(FibreSourceFormat::float_3, 0);
// The colour sits at 16, not directly behind the position, whose three floats take 3 x 4 = 12
// bytes. Vertices drawn with this tag need that gap of four bytes.
const uint32_t colour_fibre_tag = make_fibre_format(FibreSourceFormat::unsigned_byte_4_normalised, 16);

// A flat pass of the material's vector 0 or 1, with or without a depth test.
std::string flat_pass(uint32_t program, uint32_t tag, const char* depth) {
    // The depth word is pasted between quotes that are already in the text, so it must be a bare
    // word such as less_equal. The tag picks which constant lands in the four-float uniform at
    // index 0: tag 0 shows the material's first colour, tag 1 its second. The program index must
    // stay paired with the same two shaders wherever it is used in the library; index 1, for
    // example, is the flat pair throughout.
    return std::string(R"({"vertex": {"glsl": "flat_vertex"}, "pixel": {"glsl": "flat_pixel"}, "program_index": )") +
           std::to_string(program) + R"(, "target_setup": {"cull": "off", "depth": ")" + depth +
           R"(", "blend": "off", "alpha_test": "off", "stencil": "off"}, "fibre_bindings": [{"tag": 1, "target": "position"}], "constant_bindings": [{"tag": )" +
           std::to_string(tag) + R"(, "target": "glsl_uniform", "index": 0, "count": 4}]})";
}

// A flat pass of constant tag 0 placed by the object transform at the
// request's scale (constant tag 1).
std::string object_flat_pass(uint32_t program, const char* depth) {
    // Differs from flat_pass in the vertex shader and in one more constant binding. The scale is
    // tag 1 here, not tag 2 as in the light passes, so entries using this pass list their colour
    // source first and the scale source second.
    return std::string(
               R"({"vertex": {"glsl": "object_flat_vertex"}, "pixel": {"glsl": "flat_pixel"}, "program_index": )") +
           std::to_string(program) + R"(, "target_setup": {"cull": "off", "depth": ")" + depth +
           R"(", "blend": "off", "alpha_test": "off", "stencil": "off"}, "fibre_bindings": [{"tag": 1, "target": "position"}], "constant_bindings": [{"tag": 0, "target": "glsl_uniform", "index": 0, "count": 4}, {"tag": 1, "target": "texture_coordinate_constant", "index": 4}]})";
}

// The request's scale (constant tag 2 of the colour entries) where the
// object passes read it.
const std::string object_scale_binding =
    R"("constant_bindings": [{"tag": 2, "target": "texture_coordinate_constant", "index": 4}])";

// A light's pass: added over the base pass, the stencil left to the
// lighting layers' default.
std::string light_pass(uint32_t program, const char* shaders) {
    // The prefix is used twice: "spot" gives spot_vertex and spot_pixel, and both names must exist
    // under glsl_shaders in the description. Depth is less_equal because a light is drawn over a
    // surface whose depth the base pass may already have written; a strict less would reject
    // fragments at the equal depth. The pass reads constant tag 2, so an entry that uses it must
    // list 2 in its constant_tags.
    return std::string(R"({"vertex": {"glsl": ")") + shaders + R"(_vertex"}, "pixel": {"glsl": ")" + shaders +
           R"(_pixel"}, "program_index": )" + std::to_string(program) +
           R"(, "target_setup": {"cull": "off", "depth": "less_equal", "blend": "add", "alpha_test": "off"}, "fibre_bindings": [{"tag": 1, "target": "position"}], )" +
           object_scale_binding + "}";
}

// Setups 0 to 6 of a lit slot: the base in vector 0, the shadowed and plain
// global light as the directional light, spot (with and without shadow),
// point, directional, and the fog adding vector 1.
std::string lit_setups() {
    const std::string base = flat_pass(1, 0, "less_equal");
    // Written out in full because flat_pass fixes blending to off, while fog has to add to what is
    // there. It keeps program 1, since only the constant and the target setup differ from the
    // base. With a first colour of (0.25, 0, 0) and a second of (0, 0.5, 0), base plus fog with no
    // light gives (0.25, 0.5, 0).
    const std::string fog = std::string(
        R"({"vertex": {"glsl": "flat_vertex"}, "pixel": {"glsl": "flat_pixel"}, "program_index": 1, "target_setup": {"cull": "off", "depth": "less_equal", "blend": "add", "alpha_test": "off", "stencil": "off"}, "fibre_bindings": [{"tag": 1, "target": "position"}], "constant_bindings": [{"tag": 1, "target": "glsl_uniform", "index": 0, "count": 4}]})");
    const std::string spot = light_pass(30, "spot");
    const std::string point = light_pass(31, "point");
    const std::string directional = light_pass(32, "directional");
    // The place in this list is the setup number, so the order matters. The spot pass fills 2 and
    // 3 and the directional pass fills 1 and 5. The outer brackets are included, so callers paste
    // the result straight after "setups".
    return "[[" + base + "], [" + directional + "], [" + spot + "], [" + spot + "], [" + point + "], [" + directional +
           "], [" + fog + "]]";
}

// As lit_setups, with setup 1 the global light over its cascades and setup
// 2 the spot light over its shadow map.
std::string shadowed_lit_setups() {
    std::string setups = lit_setups();
    const std::string directional = light_pass(32, "directional");
    // The search finds the first match only, so setup 1 changes while the identical pass in setup
    // 5 stays plain. The text must be rebuilt with the same arguments as in lit_setups; if the two
    // drift apart, find returns npos and replace throws std::out_of_range.
    setups.replace(setups.find(directional), directional.size(), light_pass(35, "global_shadowed"));
    const std::string spot = light_pass(30, "spot");
    // Again only the first match changes: setup 2 gets the shadow map and setup 3 remains the spot
    // light without a shadow.
    setups.replace(setups.find(spot), spot.size(), light_pass(33, "spot_shadowed"));
    return setups;
}

// Vertex colours from fibre tag 2; a skinned pass also binds its weights
// (tag 3) and palette entries (tag 4) to texture coordinate sets 1 and 2.
std::string vertex_colour_pass(uint32_t program, const std::string& shaders) {
    // The parameter is a std::string, so this compares the text. With a const char* the same
    // expression would compare addresses.
    const bool skinned = shaders == "skinned";
    return R"({"vertex": {"glsl": ")" + shaders + R"(_vertex"}, "pixel": {"glsl": ")" + shaders +
           R"(_pixel"}, "program_index": )" + std::to_string(program) +
           R"(, "target_setup": {"cull": "off", "depth": "less_equal", "blend": "off", "alpha_test": "off", "stencil": "off"}, "fibre_bindings": [{"tag": 1, "target": "position"}, {"tag": 2, "target": "colour"})" +
           (skinned
                ? R"(, {"tag": 3, "target": "texture_coordinates", "index": 1}, {"tag": 4, "target": "texture_coordinates", "index": 2})"
                : "") +
           "]}";
}

// Joins raw JSON pieces with the generated passes. The index of an entry is the number
// make_material passes on as the shader index, so renumbering one here breaks the tests that ask
// for it. Fibre tags are written as decimal numbers through std::to_string because JSON has no
// hexadecimal form.
std::string make_library_description() {
    const std::string fixed_function =
        R"({"vertex": "fixed_function", "target_setup": {"cull": "off", "depth": "less_equal", "blend": "off", "alpha_test": "off", "stencil": "off"}})";
    // The default material draws occlusion proxies: positions only.
    const std::string positioned =
        R"({"vertex": "fixed_function", "fibre_bindings": [{"tag": 1, "target": "position"}], "target_setup": {"cull": "off", "depth": "less_equal", "blend": "off", "alpha_test": "off", "stencil": "off"}})";
    // The position in this list is the constant tag: 0 and 1 are the material's two vectors, and 2
    // is the scale the light passes read. Entries whose passes need only the colours still share
    // the list but name just tags 0 and 1 in constant_tags.
    const std::string colour_defaults =
        R"("constant_tag_defaults": [{"source": "material", "parameter": 0}, {"source": "material", "parameter": 1}, {"source": "special", "parameter": 19}])";
    // Program 1 showing the first colour with no depth test. Several slots reuse it as their first
    // setup.
    const std::string first = flat_pass(1, 0, "off");
    // A slot's setups are a list of lists: the outer level is the setup number, the inner one
    // holds the passes of that setup. Hence the "[[", "], [" and "]]" around the single passes,
    // while lit_setups brings its own brackets. In entry 20 the depth slot has three setups: 0 and
    // 1 show the first colour and 2 the second, so a pixel in the second colour cannot have come
    // from setup 0 or 1. Every shader name used by a pass must match a key in glsl_shaders.
    return R"({
  "glsl_shaders": {
    "flat_vertex": {"sources": ["flat.vert"], "uniforms": ["material_colour"]},
    "flat_pixel": {"sources": ["flat.frag"]},
    "object_flat_vertex": {"sources": ["object_flat.vert"], "uniforms": ["material_colour"]},
    "colour_vertex": {"sources": ["vertex_colour.vert"]},
    "colour_pixel": {"sources": ["vertex_colour.frag"]},
    "spot_vertex": {"sources": ["spot_light.vert"]},
    "spot_pixel": {"sources": ["spot_light.frag", "light_untextured.frag"]},
    "point_vertex": {"sources": ["point_light.vert"]},
    "point_pixel": {"sources": ["point_light.frag", "light_untextured.frag"]},
    "directional_vertex": {"sources": ["directional_light.vert"]},
    "directional_pixel": {"sources": ["directional_light.frag", "light_untextured.frag"]},
    "spot_shadowed_vertex": {"sources": ["spot_light.vert"], "samplers": {"shadow_map": 15}},
    "spot_shadowed_pixel": {"sources": ["spot_light_shadowed.frag", "light_untextured.frag"]},
    "global_shadowed_vertex": {"sources": ["global_light_shadowed.vert"], "samplers": {"shadow_map": 15}},
    "global_shadowed_pixel": {"sources": ["sun_shadow.frag", "global_light_shadowed.frag", "light_untextured.frag"]},
    "shadow_depth_vertex": {"sources": ["shadow_depth.vert"]},
    "shadow_depth_pixel": {"sources": ["shadow_depth.frag"]},
    "skinned_vertex": {"sources": ["skinned.vert"]},
    "skinned_pixel": {"sources": ["skinned.frag"]}
  },
  "entries": [
    {"index": 0, "variants": [{"passes": [{"slot": "direct", "setups": [[)" +
           fixed_function + R"(]]}]}]},
    {"index": 3, "variants": [{"passes": [{"slot": "direct", "setups": [[)" +
           fixed_function + "], [" + fixed_function + R"(]]}]}]},
    {"index": 10, "fibre_tag_defaults": [)" +
           std::to_string(index_fibre_tag(false)) + ", " + std::to_string(position_fibre_tag) +
           R"(], "variants": [{"passes": [{"slot": "depth", "setups": [[)" + positioned + "], [" + positioned + "], [" +
           positioned + R"(]]}]}]},
    {"index": 18, "variants": [{"passes": [{"slot": "direct", "setups": [[)" +
           fixed_function + R"(]]}]}]},
    {"index": 20, )" +
           colour_defaults + R"(, "variants": [{"constant_tags": [0, 1], "passes": [
      {"slot": "depth", "setups": [[)" +
           first + "], [" + flat_pass(2, 0, "less_equal") + "], [" + flat_pass(3, 1, "less_equal") + R"(]]},
      {"slot": "mask", "setups": [[)" +
           first + R"(]]},
      {"slot": "screen_copy", "setups": [[)" +
           flat_pass(4, 1, "off") + R"(]]},
      {"slot": "depth_only", "setups": [[)" +
           first + R"(]]},
      {"slot": 4, "setups": [[)" +
           first + R"(]]}
    ]}]},
    {"index": 21, )" +
           colour_defaults + R"(, "variants": [{"constant_tags": [0, 1], "passes": [
      {"slot": "depth", "flags": ["back_to_front"], "setups": [[)" +
           first + "], [" + flat_pass(5, 0, "off") + R"(]]}
    ]}]},
    {"index": 22, )" +
           colour_defaults + R"(, "variants": [{"constant_tags": [0, 1], "passes": [
      {"slot": "screen_copy", "setups": [[)" +
           flat_pass(6, 0, "off") + R"(]]}
    ]}]},
    {"index": 23, "fibre_tag_defaults": [)" +
           std::to_string(index_fibre_tag(true)) + ", " + std::to_string(position_fibre_tag) + ", " +
           std::to_string(colour_fibre_tag) +
           R"(], "variants": [{"passes": [
      {"slot": "screen_copy", "setups": [[{"vertex": {"glsl": "colour_vertex"}, "pixel": {"glsl": "colour_pixel"}, "program_index": 7, "target_setup": {"cull": "off", "depth": "off", "blend": "off", "alpha_test": "off", "stencil": "off"}, "fibre_bindings": [{"tag": 1, "target": "position"}, {"tag": 2, "target": "colour"}]}]]}
    ]}]},
    {"index": 24, "constant_tag_defaults": [{"source": "special", "parameter": 18}], "fibre_tag_defaults": [)" +
           std::to_string(index_fibre_tag(false)) + ", " + std::to_string(position_fibre_tag) +
           R"(], "variants": [{"constant_tags": [0], "passes": [
      {"slot": 8, "setups": [[)" +
           flat_pass(8, 0, "off") + R"(]]}
    ]}]},
    {"index": 25, )" +
           colour_defaults + R"(, "variants": [{"constant_tags": [0, 1, 2], "passes": [
      {"slot": 6, "setups": )" +
           lit_setups() + R"(}
    ]}]},
    {"index": 26, )" +
           colour_defaults + R"(, "variants": [{"constant_tags": [0, 1, 2], "passes": [
      {"slot": 6, "flags": ["after_deferred_fog"], "setups": )" +
           lit_setups() + R"(}
    ]}]},
    {"index": 27, )" +
           colour_defaults + R"(, "variants": [{"constant_tags": [0, 1, 2], "passes": [
      {"slot": 9, "setups": )" +
           lit_setups() + R"(},
      {"slot": 11, "setups": )" +
           lit_setups() + R"(}
    ]}]},
    {"index": 28, )" +
           colour_defaults + R"(, "variants": [{"constant_tags": [0, 1], "passes": [
      {"slot": 10, "setups": [[)" +
           flat_pass(1, 0, "off") + R"(]]}
    ]}]},
    {"index": 29, )" +
           colour_defaults + R"(, "variants": [{"constant_tags": [0, 1, 2], "passes": [
      {"slot": 6, "setups": )" +
           shadowed_lit_setups() + R"(},
      {"slot": "shadow_depth", "setups": [[{"vertex": {"glsl": "shadow_depth_vertex"}, "pixel": {"glsl": "shadow_depth_pixel"}, "program_index": 34, "target_setup": {"cull": "off", "depth": "less_equal", "blend": "off", "alpha_test": "off", "stencil": "off"}, "fibre_bindings": [{"tag": 1, "target": "position"}], )" +
           object_scale_binding + R"(}]]}
    ]}]},
    {"index": 30, "setup_pairs": true, "variants": [{"passes": [
      {"slot": "depth", "setups": [[)" +
           first + "], [" + first + "], [" + vertex_colour_pass(36, "colour") + "], [" +
           vertex_colour_pass(37, "skinned") + R"(]]}
    ]}]},
    {"index": 31, "constant_tag_defaults": [{"source": "special", "parameter": 18}, {"source": "special", "parameter": 19}], "fibre_tag_defaults": [)" +
           std::to_string(index_fibre_tag(false)) + ", " + std::to_string(position_fibre_tag) +
           R"(], "variants": [{"constant_tags": [0, 1], "passes": [
      {"slot": 8, "setups": [[)" +
           object_flat_pass(38, "off") + R"(]]}
    ]}]},
    {"index": 32, "constant_tag_defaults": [{"source": "material", "parameter": 0}, {"source": "special", "parameter": 19}], "variants": [{"constant_tags": [0, 1], "passes": [
      {"slot": 4, "setups": [[)" +
           object_flat_pass(38, "less_equal") + R"(]]}
    ]}]},
    {"index": 33, "constant_tag_defaults": [{"source": "property", "parameter": 1073741914}, {"source": "special", "parameter": 19}], "fibre_tag_defaults": [)" +
           std::to_string(index_fibre_tag(false)) + ", " + std::to_string(position_fibre_tag) +
           R"(], "variants": [{"constant_tags": [0, 1], "passes": [
      {"slot": 8, "setups": [[)" +
           object_flat_pass(38, "less_equal") + R"(]]}
    ]}]}
  ]
})";
}

}  // namespace

// Brings up the shader library, display mode, pools, world and servers in that order, on top of
// what TextureWorld sets up. Each ASSERT returns from here at once, leaving the later steps
// undone, which is why TearDown checks before it undoes some of them.
void BatcherWorld::SetUp() {
    TextureWorld::SetUp();
    // A skip or fatal failure in the base SetUp only ends that function, so it has to be checked
    // here before going on.
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    // Filled by the compiler and shown if the assertion fails. When the sample library is asked
    // for, the || stops before the compile call and library_override_ is left as it was.
    std::string error;
    // The sample's flat shaders, found beside where the description would lie.
    ASSERT_TRUE(use_sample_shader_library_ ||
                tools::compile_shader_library(make_library_description(),
                                              std::string(ZOLT_CONTENT_SOURCE_PATH) + "/shaders/batcher_test.json",
                                              &library_override_, &error))
        << error;
    reset_display_modes();
    // The mode, the target and the viewport below share one width and height, so a position in
    // pixels means the same in each of them.
    ASSERT_TRUE(add_display_mode({width, height, 0}));
    ASSERT_TRUE(set_display_mode(1, true));
    install_batcher_rendering_steps();
    initialize_batcher_pools();
    open_world({});
    core::alias_server.register_server();
    material_server.register_server();
    set_target_size(width, height);
    set_viewport(0, 0, width, height);
    set_active_render_layers(default_viewport_layer_mask);
    take_screen_copies();
}

// GoogleTest runs this even when SetUp skipped or failed, so it may meet a half-built world.
// Renderer resources are released before the base class tears down its part, and the library state
// and display modes are reset last, so that the next test does not start from this one's.
void BatcherWorld::TearDown() {
    // Without a context there are no graphics resources to give back, and the release calls below
    // are passed over.
    if (context_made_) {
        clear_screen_copies();
        library::reset_state();
        library::release_all_fibres();
        release_batcher_pools();
        release_all_streams();
        // Copy 0 of both streams is freed by hand before clear() destroys the objects that own
        // them.
        for (auto& quad : quads_) {
            quad->vertices.free_copy(0);
            quad->indices.free_copy(0);
        }
        quads_.clear();
    }
    // The servers go in the reverse of the order SetUp registered them. The checks cover a SetUp
    // that returned before reaching the registration.
    if (material_server.is_registered()) {
        material_server.unregister_server();
    }
    if (core::alias_server.is_registered()) {
        core::alias_server.unregister_server();
    }
    core::alias_server.clear_alias(default_material_alias);
    remove_batcher_rendering_steps();
    TextureWorld::TearDown();
    library::get_library_state() = {};
    reset_display_modes();
}

// Makes a material whose two vectors are the given colours with alpha 1, which the entry's
// constant tags 0 and 1 then select between. The material server creates it, so it must be
// registered, as SetUp does.
Material* BatcherWorld::make_material(uint32_t entry, Colour first, Colour second) {
    library::ConstantValue* const vectors = new library::ConstantValue[2];
    vectors[0].set_floats(first.red, first.green, first.blue, 1.0f);
    vectors[1].set_floats(second.red, second.green, second.blue, 1.0f);
    const bool quads = entry == quad_entry;
    // Static, so the address handed to the description stays valid after this function returns.
    // The rows differ only in the quad bit of the index tag; row 1 is used for quad_entry and row
    // 0 for the other entries. Each row follows the tag order the passes expect, index first and
    // position second.
    static uint32_t fibre_tags[2][2] = {{index_fibre_tag(false), position_fibre_tag},
                                        {index_fibre_tag(true), position_fibre_tag}};
    MaterialDescription description;
    description.shader_index = entry;
    description.vectors = {vectors, 2};
    description.fibre_tags = {fibre_tags[quads ? 1 : 0], 2};
    Material* const material = material_server.create_material(description);
    // The description points into this array, so it may be freed only once create_material has
    // returned.
    delete[] vectors;
    material->update_pending();
    return material;
}

// Lays out a rectangle at one depth by walking round its edge. For (0, 0) to (10, 5) the corners
// are (0, 0), (10, 0), (10, 5) and (0, 5), the order the index pattern in offer_quad_corners
// relies on.
void BatcherWorld::offer_quad(const RenderInfo& info, Material* material, float x0, float y0, float x1, float y1,
                              float z) {
    const float corners[] = {x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z};
    offer_quad_corners(info, material, corners);
}

// Takes four corners of three floats each, which need not share a depth. The corners must run
// round the outline: the indices cut the shape along the diagonal from corner 0 to corner 2, and a
// crossed order would fold it.
void BatcherWorld::offer_quad_corners(const RenderInfo& info, Material* material, const float (&corners)[12]) {
    static constexpr uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    auto quad = std::make_unique<QuadStreams>();
    // The corners are passed as a reference to an array, so sizeof gives all 12 x 4 = 48 bytes,
    // where a pointer parameter would give only the pointer's size. The leading 12 is the size of
    // one position.
    quad->vertices.initialize({12, 0, sizeof corners, 0}, corners);
    // The size of one index is combined with the index flag in a single word. Six indices of two
    // bytes make 12 bytes in all.
    quad->indices.initialize({stream_format_index | sizeof(uint16_t), 0, sizeof indices, 0}, indices);
    // The fibre tags take positions from stream 0 and indices from stream 1, so the two streams
    // have to be handed over in that order.
    queue_render_request(info, quad->streams, 2, material, 0, 0);
    // Keeps the streams alive until TearDown. Only the pointer moves, so the address of
    // quad->streams given to the request stays good while quads_ grows.
    quads_.push_back(std::move(quad));
}

// Overwrites the frame buffer from its corner at (0, 0), so pixels a test still needs must be read
// first. Since the texture is drawn unscaled, texel (3, 5) is read as pixel (3, 5).
Pixel BatcherWorld::read_texel(TextureObject* texture, int32_t x, int32_t y) {
    // Drawn over the whole picture at its own size, then read back.
    draw_texture(texture, 0, 0, static_cast<int32_t>(texture->get_width()),
                 static_cast<int32_t>(texture->get_height()));
    return read_pixel(x, y);
}

void BatcherWorld::clear_to(uint32_t packed_colour) const {
    clear_frame_buffer(packed_colour);
}

}  // namespace zolt::renderer::test_support
