#pragma once
// A lit request's base pass and its lights drawn as one composed program
// instead of a pass each: the lighting layers gather the lights as each
// would have been drawn (its block, its textures, its setup) and draw the
// sum once, four lights a program and a further program adding the rest.
// The picture is the multi-pass one to the byte on a target of 8 bits a
// channel, where one_pass_lighting has it used; elsewhere the passes stay
// apart. A light confined to its volume (a spot or point light) joins only
// when its pass confines itself (shader_pass_marks.h): without the light
// range's stencil, scissor and depth bounds, a pass relying on them would
// light pixels outside the volume. Rendering thread only.
#include <cstdint>

#include "zolt/renderer/shaders/shader_composed_pass.h"

namespace zolt::renderer {

struct RenderRequest;
class TextureObject;

extern bool one_pass_lighting;

// The lit slots the opaque lit layers compose: 6 in layers 2 and 12, 7 in
// layers 6 and 13.
constexpr uint32_t one_pass_slots[] = {6, 7};

// The global light and the seven listed ones.
constexpr uint32_t max_one_pass_lights = 8;

class OnePassLights {
public:
    // The request's base pass in the slot; false when it has none.
    bool begin(const RenderRequest& request, uint32_t slot);
    // The light just made current for the request's setup, with its block as
    // uploaded and its textures for units 14 and 15; false when its setup
    // cannot be composed.
    bool add(const RenderRequest& request, uint32_t slot, uint32_t setup, TextureObject* const (&textures)[2]);
    // Whether light k's pass keeps to the light's volume by itself.
    bool confines_itself(uint32_t k) const;
    // Draws the request; false, drawing nothing, when a composed program is
    // not to be had.
    bool draw(const RenderRequest& request, uint32_t slot) const;
    uint32_t get_light_count() const { return light_count_; }
    uint32_t get_setup(uint32_t k) const { return setups_[k]; }

private:
    shader_library::ShaderPass base_{};
    shader_library::ShaderPass lights_[max_one_pass_lights]{};
    uint32_t setups_[max_one_pass_lights] = {};
    shader_library::ComposedLightInput inputs_[max_one_pass_lights];
    uint32_t light_count_ = 0;
};

// A light's input as its own pass would read it: the block of its setup's
// kind as uploaded now, and its textures for units 14 and 15; false for a
// setup that is no light.
bool make_one_pass_light_input(uint32_t setup, TextureObject* const (&textures)[2],
                               shader_library::ComposedLightInput* input);

// The composed passes that draw a base and its lights, four lights a
// program (the first with the base, the rest adding to it), their programs
// built when not yet; their number, or 0 when one is not to be had.
constexpr uint32_t max_one_pass_programs =
    (max_one_pass_lights + shader_library::max_composed_lights - 1) / shader_library::max_composed_lights;
uint32_t make_one_pass_passes(const shader_library::ShaderPass& base, const shader_library::ShaderPass* lights,
                              const shader_library::ComposedLightInput* inputs, uint32_t light_count,
                              shader_library::ComposedPass (&passes)[max_one_pass_programs]);

// What the bound draw target is to one pass. Its sums are exact on 8 bits
// a colour channel. Alpha has no part in the light: a light's pass sets
// the alpha wherever it draws, so on a target with alpha one pass holds
// only for lights no volume confines (the passes of a light confined to
// its volume leave the alpha alone outside it). The target's channels are
// asked of GL once for each target drawn to (gl_object_stamps.h).
enum class OnePassTarget { none, without_alpha, with_alpha };
OnePassTarget get_one_pass_target();

}  // namespace zolt::renderer
