#pragma once
// The lit layers' composed programs built while a material warms up, so
// that the first frames lighting it in one pass do not stall on the
// compiler. A request's lights come in the order the light selection lists
// them: the global light, then the spot, directional and point lights,
// each group by importance. The warm-up knows the scene's lights, not which
// of them will reach which object, so for each slot the lit layers compose
// it builds every sequence of that shape the scene can give: the global
// light shadowed, plain or absent, then up to as many lights of each group
// as the scene holds on (the spots all shadowed or all plain) within the
// selection's limit, and draws once with each new program. Spots of both kinds in one list still build on first
// use. Rendering thread only.
#include <cstdint>

namespace zolt::renderer {

class Material;
class TextureObject;

namespace shader_library {
struct ShaderLibraryContext;
struct ShaderPassInput;
}  // namespace shader_library

// What each new program draws its one primitive with: the material's input
// as its warm-up draws it, and the lights' textures for units 14 and 15.
struct OnePassWarmUpDraw {
    const shader_library::ShaderPassInput& input;
    shader_library::ShaderLibraryContext& context;
    TextureObject* textures[2];
};

// Paired as for render_geometry_immediately; the light blocks hold the
// warm-up's sample lights. Answers how many composed programs were built.
uint32_t warm_up_one_pass_programs(uint32_t slot_pass, const Material& material, bool paired,
                                   const OnePassWarmUpDraw& draw);

}  // namespace zolt::renderer
