/*
 * Adds a glow to the finished frame once the layer's pass ends. The layer takes no requests, so
 * its work hangs on end_pass: it shrinks the frame into target A, blurs it back and forth between
 * targets A and B, and blends the result over the window. The reduced images are drawn straight
 * into the targets where a framebuffer object can be activated; otherwise they are drawn in a
 * corner of the window and copied out, and the window is repainted before the blend. update must
 * have found the material and both targets, or nothing is drawn. The sizes, divisors and view that
 * the steps share are set at the start of end_pass.
 */
#include "zolt/renderer/batcher/render_layer_glow.h"

#include <algorithm>

#include "libs/opengl/opengl_capabilities.h"
#include "libs/opengl/opengl_config.h"
#include "libs/opengl/shadowmap_framebuffer.h"
#include "zolt/renderer/backend/frame_buffer.h"
#include "zolt/renderer/batcher/render_layer_comparators.h"
#include "zolt/renderer/batcher/render_layer_table.h"
#include "zolt/renderer/batcher/render_view_hooks.h"
#include "zolt/renderer/graphics_library/display_mode.h"
#include "zolt/renderer/materials/material.h"
#include "zolt/renderer/materials/material_warm_up.h"
#include "zolt/renderer/shaders/shader_gl_state.h"
#include "zolt/renderer/shaders/shader_library.h"
#include "zolt/renderer/shaders/shader_tags.h"
#include "zolt/renderer/texture/texture_object.h"
#include "zolt/renderer/texture/texture_server.h"
#include "zolt/renderer/viewport/viewport.h"

namespace zolt::renderer {

namespace {

namespace library = shader_library;
using opengl::gl;

constexpr uint32_t finished_frame_slot = 0;
constexpr uint32_t target_a_slot = 8;
constexpr uint32_t target_b_slot = 9;
constexpr uint32_t blur_b_setup = 1;
constexpr uint32_t blur_a_setup = 2;
// Room around the reduced image, so that blur taps past its edge read black.
constexpr uint32_t copy_margin = 4;
// Offsets in texels from the pixel being blurred. Pixel 3 has its centre at 3.5, so the taps fall
// at 1, 3, 4 and 6, on the borders between texels; with linear filtering each one averages two
// neighbours.
constexpr float blur_tap_offsets[4] = {-2.5f, -0.5f, 0.5f, 2.5f};
constexpr float far_distance_share = 20.0f;

library::ConstantValue make_value(float x, float y, float z, float w) {
    library::ConstantValue value;
    value.set_floats(x, y, z, w);
    return value;
}

library::ConstantValue make_value(const geometry::Vector4& vector) {
    return make_value(vector.x, vector.y, vector.z, vector.w);
}

// Rounds up, so that dividing by the result fits: 1920 over 512 gives 4, and 1920 / 4 = 480 is
// within 512. A divisor of 0 returns the value itself.
uint32_t divide_up(uint32_t value, uint32_t divisor) {
    return divisor != 0 ? (value + divisor - 1) / divisor : value;
}

// The frame buffer from the viewport's origin into the texture, no larger
// than the texture.
void copy_into(TextureObject* texture, uint32_t width, uint32_t height) {
    const FrameBufferState& state = get_frame_buffer_state();
    texture->copy_from_frame_buffer(state.viewport_x, state.viewport_y,
                                    static_cast<int32_t>(std::min(width, texture->get_width())),
                                    static_cast<int32_t>(std::min(height, texture->get_height())));
}

// With the blur off, the setup draws the finished frame as it is.
uint32_t combine_setup(const ViewportRender& view, bool blur_on) {
    const ViewportLayerParameters& p = view.parameters;
    const geometry::Vector4& tint = p.glow_267;
    // Each effect in use adds its own power of two, so the 16 combinations have consecutive setup
    // numbers. Tint and blur alone give the first setup plus 6.
    return glow_first_combine_setup + (p.glow_264.z > 0 ? 1 : 0) +
           (tint.x > 0 || tint.y > 0 || tint.z > 0 || tint.w > 0 ? 2 : 0) + (blur_on ? 4 : 0) +
           (p.glow_269.x > 0 || p.glow_269.y > 0 ? 8 : 0);
}

}  // namespace

// Both conditions must hold: x = 0.8 with y = 0.5 turns the blur on, x = 1 turns it off. When off,
// end_pass skips the extract and blur steps and the combine setup goes without its 4.
bool is_glow_blur_on(const ViewportRender& view) {
    const geometry::Vector4& blur = view.parameters.glow_262;
    return blur.y > 0 && blur.x < 1;
}

uint32_t get_glow_combine_setup(const ViewportRender& view) {
    return combine_setup(view, is_glow_blur_on(view));
}

// A pass slot mask of 0 takes no requests, so the heap stays empty and the comparator has nothing
// to order.
RenderLayerGlow::RenderLayerGlow() : SortedRenderLayer(0, &compare_none, 0, 0) {}

void RenderLayerGlow::initialize(uint32_t) {
    for (const uint32_t id : {glow_target_a_id, glow_target_b_id}) {
        // Looking first keeps targets that already exist when this runs again.
        if (texture_server.find_texture(id) == nullptr) {
            texture_server.create_texture(id);
        }
    }
}

void RenderLayerGlow::update(uint32_t) {
    // Cleared before the checks, so that each early return leaves the glow off rather than holding
    // last frame's pointers.
    layer_material_ = nullptr;
    target_a_ = target_b_ = nullptr;
    if (opengl::compatibility_fix_disable_glow) {
        return;
    }
    Material* const material = get_layer_material(glow_material_alias, glow_shader_index);
    if (material == nullptr || !material->has_pass(0)) {
        return;
    }
    target_a_ = texture_server.find_texture(glow_target_a_id);
    target_b_ = texture_server.find_texture(glow_target_b_id);
    // Without its targets the glow has nowhere to blur.
    if (target_a_ != nullptr && target_b_ != nullptr) {
        layer_material_ = material;
    }
}

void RenderLayerGlow::forget_materials() {
    layer_material_ = nullptr;
    target_a_ = target_b_ = nullptr;
}

void RenderLayerGlow::warm_up(uint32_t) {
    if (layer_material_ == nullptr) {
        return;
    }
    // The targets are bound as they are in end_pass while the setups are built, and unbound again
    // afterwards.
    library::set_renderer_texture(target_a_slot, target_a_);
    library::set_renderer_texture(target_b_slot, target_b_);
    layer_material_->update_pending();
    if (layer_material_->has_pass(0)) {
        for (uint32_t setup = glow_extract_setup; setup <= glow_last_combine_setup; ++setup) {
            library::ShaderLibraryContext context;
            warm_up_setup_immediate(*layer_material_, setup, context, nullptr);
        }
    }
    library::set_renderer_texture(target_a_slot, nullptr);
    library::set_renderer_texture(target_b_slot, nullptr);
}

void RenderLayerGlow::upload_parameters(const ViewportRender& view) const {
    const ViewportLayerParameters& p = view.parameters;
    const float far_distance = render_view_hooks.get_far_distance != nullptr ? render_view_hooks.get_far_distance() : 0;
    // The remainder is taken on integers before the conversion, so a long running time loses no
    // precision. With a cycle of 1000 ticks, a time of 2250 gives 0.25; the result starts again
    // from 0 with each cycle.
    const float time = static_cast<float>(library::get_library_state().shader_time % library::shader_time_cycle_ticks) /
                       static_cast<float>(library::shader_time_cycle_ticks);
    const library::ConstantValue values[] = {
        make_value(p.glow_262),
        make_value(p.glow_257),
        make_value(p.glow_258, p.glow_258, p.glow_258, p.glow_258),
        make_value(p.glow_263.x, p.glow_263.y, p.glow_263.z, 0),
        make_value(p.glow_265),
        make_value(p.glow_266),
        make_value(p.glow_267),
        make_value(p.glow_268.x, p.glow_268.y, p.glow_268.z, 0),
        make_value(p.glow_264),
        make_value(p.glow_269.x, p.glow_269.y, far_distance / far_distance_share, time),
    };
    // A value's place in the array is its user vector number, so inserting or reordering entries
    // changes what the material's shaders read.
    for (uint32_t index = 0; index < std::size(values); ++index) {
        library::set_user_vector(index, values[index]);
    }
}

// Runs whether or not the pass drew anything, since the last argument is ignored. The order
// matters: parameters and divisors first, then extract, blur and combine, and last the shared
// state is put back.
void RenderLayerGlow::end_pass(uint32_t, bool active, bool) {
    if (layer_material_ == nullptr) {
        return;
    }
    const ViewportRender* const view =
        render_view_hooks.get_current_view != nullptr ? render_view_hooks.get_current_view() : nullptr;
    if (!active || view == nullptr) {
        return;
    }
    view_ = view;
    const DisplayMode& mode = get_current_display_mode();
    // Takes the larger of the view's own divisor and the smallest one that fits the display mode
    // into the target. For 1920 pixels and a target 512 wide, a view asking for 2 gets 4. Target A
    // alone is measured, so B is expected to have the same size.
    divisor_x_ = std::max(view->parameters.glow_divisor_x, divide_up(mode.width, target_a_->get_width()));
    divisor_y_ = std::max(view->parameters.glow_divisor_y, divide_up(mode.height, target_a_->get_height()));
    // The divisors are divided by below, so 0 must not get through.
    divisor_x_ = std::max(divisor_x_, 1u);
    divisor_y_ = std::max(divisor_y_, 1u);

    library::set_renderer_texture(target_a_slot, target_a_);
    library::set_renderer_texture(target_b_slot, target_b_);
    upload_parameters(*view);

    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadIdentity();
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadIdentity();
    // Maps the viewport to the unit square, so a quad reaching to 1/divisor covers exactly the
    // reduced image. The z of 1 used by the quads falls on the near plane.
    gl.glOrtho(0, 1, 0, 1, -1, 1);
    gl.glMatrixMode(GL_MODELVIEW);
    const FrameBufferState& state = get_frame_buffer_state();
    // A negative size would become a huge number once unsigned, so it is raised to 0 first.
    const auto width = static_cast<uint32_t>(std::max(state.viewport_width, 0));
    const auto height = static_cast<uint32_t>(std::max(state.viewport_height, 0));
    reduced_width_ = width / divisor_x_;
    reduced_height_ = height / divisor_y_;
    // True when the image does not match the target's size, such as 480 texels in a target of 512.
    // The rest of the target must then be cleared, or the blur would pull in old texels.
    partial_ = reduced_width_ != target_a_->get_width() || reduced_height_ != target_a_->get_height();

    if (is_glow_blur_on(*view)) {
        extract(width, height);
        // Each round blurs A into B along x, then B into A along y, so the result is back in A
        // whatever the count. With no rounds the extracted image is used unblurred.
        for (uint32_t iteration = 0; iteration < view->parameters.glow_blur_iterations; ++iteration) {
            blur(target_b_, blur_b_setup, 1, 0, iteration == 0, width, height);
            blur(target_a_, blur_a_setup, 0, 1, false, width, height);
        }
    }
    // The last blur may have left a target active, while the combine has to land in the window.
    draw_into_window();
    combine(*view, width, height);

    library::set_renderer_texture(target_a_slot, nullptr);
    library::set_renderer_texture(target_b_slot, nullptr);
    library::invalidate_texture_cache();
    // The projection and modelview matrices were overwritten above, so the view's own are applied
    // again for what is drawn next.
    if (render_view_hooks.apply_current_view_matrices != nullptr) {
        render_view_hooks.apply_current_view_matrices();
    }
    view_ = nullptr;
    library::reset_state();
}

// Returns true when draws now go straight into the texture. On false they go to the window, and
// the caller must copy the result into the texture itself.
bool RenderLayerGlow::draw_into(TextureObject* texture, uint32_t width, uint32_t height) {
    const uint32_t name = texture->get_bound_name();
    // The window's state is saved just when leaving it. Between two targets the current state
    // describes the previous target, and saving that would lose the window.
    if (!window_left_) {
        const FrameBufferState& state = get_frame_buffer_state();
        window_target_[0] = state.target_width;
        window_target_[1] = state.target_height;
        window_viewport_[0] = state.viewport_x;
        window_viewport_[1] = state.viewport_y;
        window_viewport_[2] = state.viewport_width;
        window_viewport_[3] = state.viewport_height;
    }
    if (name == 0 || !opengl::framebuffer_object_activate_colour(name, 0)) {
        draw_into_window();
        // Tells combine that the frame in the window has been drawn over.
        window_scratched_ = true;
        return false;
    }
    window_left_ = true;
    // The viewport keeps the window's size, so that the draws cover the
    // texels they would cover in the window from the viewport's corner.
    set_target_size(static_cast<int32_t>(texture->get_width()), static_cast<int32_t>(texture->get_height()));
    set_viewport(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height));
    return true;
}

void RenderLayerGlow::draw_into_window() {
    // Does nothing while the window is already the target, so callers need not keep track.
    if (!window_left_) {
        return;
    }
    window_left_ = false;
    opengl::framebuffer_object_deactivate();
    set_target_size(window_target_[0], window_target_[1]);
    set_viewport(window_viewport_[0], window_viewport_[1], window_viewport_[2], window_viewport_[3]);
}

// Draws the whole frame into the lower left corner at 1/divisor of its size. With a width of 1920
// and a divisor of 4, the quad spans a quarter of the viewport, 480 pixels, and reads frame texels
// 0 to 1920.
void RenderLayerGlow::extract(uint32_t width, uint32_t height) {
    const bool into_target = draw_into(target_a_, width, height);
    library::ShaderLibraryContext context;
    context.view = view_;
    context.fibre_parameter = -1;
    layer_material_->setup_pass(glow_extract_setup, context);
    if (partial_) {
        gl.glClear(GL_COLOR_BUFFER_BIT);
    }
    const TextureObject* const frame = library::get_renderer_texture(finished_frame_slot);
    // The frame texture may be larger than the viewport, so coordinates are divided by the
    // texture's size. Without a frame texture a size of 1 stands in.
    const float sw = frame != nullptr ? static_cast<float>(frame->get_width()) : 1.0f;
    const float sh = frame != nullptr ? static_cast<float>(frame->get_height()) : 1.0f;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float right = 1.0f / static_cast<float>(divisor_x_), top = 1.0f / static_cast<float>(divisor_y_);
    gl.glBegin(GL_QUADS);
    // The half texel moves samples off texel borders for even divisors. With a divisor of 4, pixel
    // 0 would read at 2.0, between two texels, and reads at 2.5 instead, the centre of texel 2.
    gl.glMultiTexCoord2f(GL_TEXTURE0, 0.5f / sw, 0.5f / sh);
    gl.glVertex3f(0, 0, 1);
    gl.glMultiTexCoord2f(GL_TEXTURE0, (w + 0.5f) / sw, 0.5f / sh);
    gl.glVertex3f(right, 0, 1);
    gl.glMultiTexCoord2f(GL_TEXTURE0, (w + 0.5f) / sw, (h + 0.5f) / sh);
    gl.glVertex3f(right, top, 1);
    gl.glMultiTexCoord2f(GL_TEXTURE0, 0.5f / sw, (h + 0.5f) / sh);
    gl.glVertex3f(0, top, 1);
    gl.glEnd();
    if (!into_target) {
        copy_into(target_a_, std::min(reduced_width_ + copy_margin, width),
                  std::min(reduced_height_ + copy_margin, height));
    }
}

// One blur step along the axis given by dx and dy, reading the target that is not the destination.
// The flag first marks the first draw into B since the extract, when B still holds an older image.
void RenderLayerGlow::blur(TextureObject* destination, uint32_t setup, float dx, float dy, bool first, uint32_t width,
                           uint32_t height) {
    const TextureObject* const source = destination == target_b_ ? target_a_ : target_b_;
    const bool into_target = draw_into(destination, width, height);
    // Later steps need no clear: A was cleared by the extract and B here, and the blur quads stay
    // within the reduced image.
    if (partial_ && first) {
        gl.glClear(GL_COLOR_BUFFER_BIT);
    }
    library::ShaderLibraryContext context;
    context.view = view_;
    context.fibre_parameter = -1;
    layer_material_->setup_pass(setup, context);
    const float sw = static_cast<float>(source->get_width()), sh = static_cast<float>(source->get_height());
    const float rw = static_cast<float>(reduced_width_), rh = static_cast<float>(reduced_height_);
    const float right = 1.0f / static_cast<float>(divisor_x_), top = 1.0f / static_cast<float>(divisor_y_);
    // Each row holds the source position in texels, then the quad's corner in the unit square.
    const float corners[4][4] = {{0, 0, 0, 0}, {rw, 0, right, 0}, {rw, rh, right, top}, {0, rh, 0, top}};
    gl.glBegin(GL_QUADS);
    for (const auto& corner : corners) {
        // One texture unit per tap, so a single quad reads all four. Along x, the left edge's
        // first tap starts at texel -2.5, outside the image.
        for (uint32_t unit = 0; unit < 4; ++unit) {
            const float k = blur_tap_offsets[unit];
            gl.glMultiTexCoord2f(GL_TEXTURE0 + unit, (k * dx + corner[0]) / sw, (k * dy + corner[1]) / sh);
        }
        gl.glVertex3f(corner[2], corner[3], 1);
    }
    gl.glEnd();
    if (into_target) {
        return;
    }
    // The first copy carries the cleared margin into the texture along with the image. Later
    // copies take the image alone and leave that margin as it is.
    if (first) {
        copy_into(destination, std::min(reduced_width_ + copy_margin, width),
                  std::min(reduced_height_ + copy_margin, height));
    } else {
        copy_into(destination, reduced_width_, reduced_height_);
    }
}

void RenderLayerGlow::combine(const ViewportRender& view, uint32_t width, uint32_t height) {
    // The blurred glow is blended onto the window, which must hold the
    // finished frame again if the reduced images were drawn there.
    if (window_scratched_) {
        draw_combine_quad(combine_setup(view, false), width, height);
    }
    // Reset for the next frame, which may be able to draw into its targets directly.
    window_scratched_ = false;
    draw_combine_quad(get_glow_combine_setup(view), width, height);
}

// Covers the whole viewport with one quad. Unit 0 reads the finished frame and unit 1 the reduced
// image, each limited to the part of its texture in use: 480 texels of a target 512 wide end at
// 0.9375.
void RenderLayerGlow::draw_combine_quad(uint32_t setup, uint32_t width, uint32_t height) {
    library::ShaderLibraryContext context;
    context.view = view_;
    context.fibre_parameter = -1;
    layer_material_->setup_pass(setup, context);
    const TextureObject* const frame = library::get_renderer_texture(finished_frame_slot);
    const float sw = frame != nullptr ? static_cast<float>(frame->get_width()) : 1.0f;
    const float sh = frame != nullptr ? static_cast<float>(frame->get_height()) : 1.0f;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float u = w / sw, v = h / sh;
    const float ru = static_cast<float>(reduced_width_) / static_cast<float>(target_a_->get_width());
    const float rv = static_cast<float>(reduced_height_) / static_cast<float>(target_a_->get_height());
    // Set once before the quad, so all four corners share it and unit 2 stays at the centre of the
    // frame throughout.
    gl.glMultiTexCoord2f(GL_TEXTURE2, 0.5f * u, 0.5f * v);
    // Each row holds the corner, then the frame coordinates, then those of the reduced image.
    const float corners[4][6] = {{0, 0, 0, 0, 0, 0}, {1, 0, u, 0, ru, 0}, {1, 1, u, v, ru, rv}, {0, 1, 0, v, 0, rv}};
    gl.glBegin(GL_QUADS);
    for (const auto& corner : corners) {
        gl.glMultiTexCoord2f(GL_TEXTURE0, corner[2], corner[3]);
        gl.glMultiTexCoord2f(GL_TEXTURE1, corner[4], corner[5]);
        gl.glVertex3f(corner[0], corner[1], 1);
    }
    gl.glEnd();
}

}  // namespace zolt::renderer
