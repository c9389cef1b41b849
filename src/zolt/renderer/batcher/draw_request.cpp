/*
 * Draws one queued request with a chosen setup of its material's pass for a slot. The setup is
 * looked up first and remembered in the request; then come the scissor, the object matrix and the
 * streams, and finally each shader pass is set up and drawn in turn. render_request_with puts the
 * occlusion query around this, while draw_request goes straight to the drawing. Callers can
 * replace the pass setup with a function of their own.
 */
#include "zolt/renderer/batcher/draw_request.h"

#include "libs/opengl/occlusion_query.h"
#include "zolt/renderer/backend/frame_buffer.h"
#include "zolt/renderer/batcher/quad_batcher.h"
#include "zolt/renderer/batcher/render_request.h"
#include "zolt/renderer/batcher/render_view_hooks.h"
#include "zolt/renderer/materials/material.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/shaders/shader_draw.h"
#include "zolt/renderer/shaders/shader_library.h"
#include "zolt/renderer/shaders/shader_library_data.h"
#include "zolt/renderer/shaders/shader_parameter_blocks.h"
#include "zolt/renderer/shaders/shader_pass_setup.h"
#include "zolt/renderer/shaders/shader_program_warm_up.h"

namespace zolt::renderer {

namespace library = shader_library;

namespace {

// Remembers the last lookup in the request itself, keyed by material, slot and setup number. The
// material's entry flags and the mesh hook's answer also feed the result but are not part of the
// key, so a change in them alone does not cause a new lookup.
uint32_t look_up_request_setup(const RenderRequest& request, uint32_t slot, uint32_t setup_number) {
    const Material& material = *request.material;
    if (request.found_setup_material == &material && request.found_setup_slot == slot &&
        request.found_setup_number == setup_number) {
        // This can be no_setup: a failed lookup is remembered just like a successful one.
        return request.found_setup_index;
    }
    const bool mesh_flag = request.mesh != nullptr && render_view_hooks.mesh_uses_setup_pair != nullptr &&
                           render_view_hooks.mesh_uses_setup_pair(request);
    const uint32_t number = library::apply_setup_pairs(material.selected_entry_flags, setup_number, mesh_flag);
    const uint32_t setup_index = library::find_slot_pass_setup(material.passes[slot], number);
    request.found_setup_material = &material;
    request.found_setup_slot = slot;
    request.found_setup_number = setup_number;
    request.found_setup_index = setup_index;
    return setup_index;
}

}  // namespace

// Without a pass or setup, both outputs are left untouched. A setup with zero shader passes still
// fills them, although the answer is false.
bool find_request_setup(const RenderRequest& request, uint32_t slot, uint32_t setup_number, library::ShaderSetup* setup,
                        uint32_t* slot_pass_flags) {
    const Material& material = *request.material;
    // Must precede the lookup, which indexes the material's passes by slot.
    if (!material.has_pass(slot)) {
        return false;
    }
    const uint32_t setup_index = look_up_request_setup(request, slot, setup_number);
    if (setup_index == library::no_setup) {
        return false;
    }
    const library::ShaderLibraryHeader& header = library::get_library_header();
    *setup = library::read_record<library::ShaderSetup>(header.setups, setup_index);
    if (slot_pass_flags != nullptr) {
        *slot_pass_flags =
            library::read_record<library::ShaderSlotPass>(header.slot_passes, material.passes[slot]).pass_flags;
    }
    return setup->shader_pass_count != 0;
}

// slot_pass_flags is not written when the material has no such pass or setup, so a caller should
// give it a starting value.
uint32_t get_first_program_index(const RenderRequest& request, uint32_t slot, uint32_t setup_number,
                                 uint32_t* slot_pass_flags) {
    library::ShaderSetup setup;
    if (!find_request_setup(request, slot, setup_number, &setup, slot_pass_flags)) {
        return 0;
    }
    const library::ShaderLibraryHeader& header = library::get_library_header();
    return library::read_record<library::ShaderPass>(header.shader_passes, setup.first_shader_pass).program_index;
}

namespace {

// Adapts the library's own setup to the RequestPassSetup signature; the data pointer is not used,
// which is why its callers pass null.
void setup_library_pass(const library::ShaderPass& pass, const library::ShaderPassInput& input,
                        library::ShaderLibraryContext& context, const void*) {
    library::setup_shader_pass(pass, input, context);
}

void draw_request_with(const RenderRequest& request, uint32_t slot, uint32_t setup_number,
                       RequestPassSetup setup_pass, const void* data) {
    library::ShaderSetup setup;
    // Comes before any state is changed, so a request with nothing to draw leaves the scissor and
    // object matrix as they were.
    if (!find_request_setup(request, slot, setup_number, &setup, nullptr)) {
        return;
    }
    if (!set_scissor_rectangle(0, request.clip_rectangle)) {
        return;
    }
    if (render_view_hooks.set_object_matrix != nullptr) {
        geometry::Matrix4 object_matrix;
        // The texture matrix is updated only when the hook answers true; otherwise object_matrix
        // is not used and the library keeps the matrix it had.
        if (render_view_hooks.set_object_matrix(request.rotation, request.position, &object_matrix)) {
            library::set_object_texture_matrix(object_matrix);
        }
    }
    const Material& material = *request.material;
    library::ShaderLibraryContext context;
    context.view = render_view_hooks.get_current_view != nullptr ? render_view_hooks.get_current_view() : nullptr;
    context.request = &request;
    material.fill_fibre_context(context);

    // Declared outside the branch because streams may point into it until the last pass is drawn.
    const Stream* quad_streams[quad_stream_count];
    const Stream* const* streams = request.streams;
    uint32_t stream_count = request.stream_word;
    // For a quad batch, stream_word is a buffer number and not a length. The count has to be
    // replaced along with the pointer, or buffer 7 would be taken for seven streams.
    if (streams == nullptr) {
        get_quad_streams(request.stream_word, quad_streams);
        streams = quad_streams;
        stream_count = quad_stream_count;
    }
    const library::ShaderPassInput input = material.make_pass_input(streams, stream_count);
    const library::ShaderLibraryHeader& header = library::get_library_header();
    for (uint32_t index = 0; index < setup.shader_pass_count; ++index) {
        // A setup's passes are consecutive records: with first_shader_pass 20 and a count of 3,
        // records 20, 21 and 22 are drawn in that order.
        const auto pass =
            library::read_record<library::ShaderPass>(header.shader_passes, setup.first_shader_pass + index);
        // Has to run before the draw of the same pass, since the bone batches read the index
        // stream and the current program that the setup leaves behind.
        setup_pass(pass, input, context, data);
        // A mesh request falls back to the plain indexed draw while no mesh hook is installed.
        if (request.mesh != nullptr && render_view_hooks.draw_mesh_part != nullptr) {
            render_view_hooks.draw_mesh_part(request);
        } else {
            library::draw_indexed(request.index_count, request.first_index);
        }
    }
}

}  // namespace

// Ignores the request's occlusion query, unlike render_request.
void draw_request(const RenderRequest& request, uint32_t slot, uint32_t setup_number) {
    draw_request_with(request, slot, setup_number, &setup_library_pass, nullptr);
}

void render_request(const RenderRequest& request, uint32_t slot, uint32_t setup_number) {
    render_request_with(request, slot, setup_number, &setup_library_pass, nullptr);
}

void render_request_with(const RenderRequest& request, uint32_t slot, uint32_t setup_number,
                         RequestPassSetup setup_pass, const void* data) {
    opengl::OcclusionQuery* const query = request.occlusion_query;
    if (query == nullptr) {
        draw_request_with(request, slot, setup_number, setup_pass, data);
        return;
    }
    // The proxy is recognised by its material pointer alone, so an object that has a query and
    // uses the default material itself is treated as a proxy.
    if (request.material == material_server.get_default_material()) {
        // The proxy: its samples decide whether the object itself is drawn.
        opengl::openglBeginOcclusionQuery(query);
        // May return without drawing; the query is still begun and ended as a pair.
        draw_request_with(request, slot, setup_number, setup_pass, data);
        opengl::openglEndOcclusionQuery();
        return;
    }
    bool visible = false;
    // When the call yields no result, the object is skipped just as if its proxy had been hidden.
    if (opengl::get_current_occlusion_result(query, &visible) && visible) {
        draw_request_with(request, slot, setup_number, setup_pass, data);
    }
}

}  // namespace zolt::renderer
