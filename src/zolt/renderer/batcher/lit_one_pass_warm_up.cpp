/*
 * Builds the composed programs that combinations of the scene's lights would ask for, and draws
 * with the new ones. warm_up_one_pass_programs counts the lights that are on, then build_listed
 * walks the combinations, pushing lights onto a SequenceBuilder, building, and popping them again.
 * The first walk has no global light; if the scene has one, up to two more follow with it at the
 * front of the list.
 */
#include "zolt/renderer/batcher/lit_one_pass_warm_up.h"

#include "zolt/renderer/batcher/light_source.h"
#include "zolt/renderer/batcher/lit_one_pass.h"
#include "zolt/renderer/batcher/render_layer_nmap_base.h"
#include "zolt/renderer/lights/light_selection.h"
#include "zolt/renderer/materials/material.h"
#include "zolt/renderer/shaders/shader_library.h"
#include "zolt/renderer/shaders/shader_library_data.h"
#include "zolt/renderer/shaders/shader_program_glsl.h"
#include "zolt/renderer/shaders/shader_program_warm_up.h"

namespace zolt::renderer {

namespace library = shader_library;

namespace {

// The warm-up leaves half the cache to the combinations it cannot foresee.
constexpr uint32_t warm_up_program_limit = library::composed_program_capacity / 2;

// How many lights of each kind the scene holds on.
struct SceneLights {
    bool global = false;
    uint32_t spots = 0;
    // These are counted in spots as well, so a shadowed spot has its plain sequences built too.
    uint32_t shadowed_spots = 0;
    uint32_t directionals = 0;
    uint32_t points = 0;
};

SceneLights count_scene_lights() {
    SceneLights scene;
    const GlobalLightRender* const global =
        light_source.get_global_light != nullptr ? light_source.get_global_light() : nullptr;
    scene.global = global != nullptr && global->on != 0;
    for (uint32_t index = 0; light_source.get_light != nullptr && index < light_capacity; ++index) {
        const LightRender* const light = light_source.get_light(index);
        if (light == nullptr || light->on == 0) {
            continue;
        }
        switch (static_cast<LightType>(light->type)) {
        case LightType::spot:
            ++scene.spots;
            scene.shadowed_spots += light->casts_shadows != 0 ? 1 : 0;
            break;
        case LightType::directional:
            ++scene.directionals;
            break;
        case LightType::point:
            ++scene.points;
            break;
        }
    }
    return scene;
}

// The slot pass's single shader pass of the setup, as the lit layer reads it.
bool read_setup_pass(uint32_t slot_pass, const Material& material, uint32_t setup_number, bool paired,
                     library::ShaderPass* pass) {
    // The pairs are applied before the lookup, because the slot pass is searched by the resulting
    // number and not by the plain setup number.
    const uint32_t number = library::apply_setup_pairs(material.selected_entry_flags, setup_number, paired);
    const uint32_t setup_index = library::find_slot_pass_setup(slot_pass, number);
    if (setup_index == library::no_setup) {
        return false;
    }
    const library::ShaderLibraryHeader& header = library::get_library_header();
    const library::ShaderSetup setup = library::read_record<library::ShaderSetup>(header.setups, setup_index);
    if (setup.shader_pass_count != 1) {
        return false;
    }
    *pass = library::read_record<library::ShaderPass>(header.shader_passes, setup.first_shader_pass);
    return true;
}

// A stack of lights on top of one base pass. begin must succeed before build, each successful push
// is undone by a pop of the same count, and the material and the draw are held by reference, so
// both must outlive the builder.
class SequenceBuilder {
public:
    SequenceBuilder(uint32_t slot_pass, const Material& material, bool paired, const OnePassWarmUpDraw& draw)
        : slot_pass_(slot_pass), material_(material), paired_(paired), draw_(draw) {}

    bool begin() { return read_setup_pass(slot_pass_, material_, base_setup, paired_, &base_); }

    // The lights so far followed by count lights of the setup; false when
    // the slot has no single pass for it.
    bool push(uint32_t setup, uint32_t count) {
        library::ShaderPass pass;
        library::ComposedLightInput input;
        // A count of 0 succeeds without a lookup, so a slot that lacks, say, a point setup still
        // gets the sequences with no point lights.
        if (count != 0 && (!read_setup_pass(slot_pass_, material_, setup, paired_, &pass) ||
                           !make_one_pass_light_input(setup, draw_.textures, &input))) {
            return false;
        }
        // One sample input serves for each copy: programs are looked up by shader passes and light
        // count, not by inputs. No capacity is tested here, so callers must keep the total within
        // max_one_pass_lights.
        for (uint32_t k = 0; k < count; ++k) {
            lights_[light_count_] = pass;
            inputs_[light_count_++] = input;
        }
        return true;
    }
    void pop(uint32_t count) { light_count_ -= count; }

    // The sequence's programs built and, when new, drawn with once.
    void build() {
        // Tested once for each sequence, so one that needs two programs can end one above the
        // limit.
        if (light_count_ == 0 || library::get_composed_program_count() >= warm_up_program_limit) {
            return;
        }
        // The library's build counter tells new programs from those it already had: if it has not
        // moved, the sequence was covered earlier and needs no draw.
        const uint64_t before = library::get_composed_program_build_count();
        library::ComposedPass passes[max_one_pass_programs];
        const uint32_t pass_count = make_one_pass_passes(base_, lights_, inputs_, light_count_, passes);
        if (pass_count == 0 || library::get_composed_program_build_count() == before) {
            return;
        }
        built_ += static_cast<uint32_t>(library::get_composed_program_build_count() - before);
        for (uint32_t index = 0; index < pass_count; ++index) {
            library::warm_up_draw_composed(passes[index], draw_.input, draw_.context);
        }
    }
    uint32_t get_built() const { return built_; }

private:
    uint32_t slot_pass_;
    const Material& material_;
    bool paired_;
    const OnePassWarmUpDraw& draw_;
    library::ShaderPass base_{};
    library::ShaderPass lights_[max_one_pass_lights]{};
    library::ComposedLightInput inputs_[max_one_pass_lights];
    uint32_t light_count_ = 0;
    uint32_t built_ = 0;
};

// After the global light: the spots, then the directional and the point
// lights, each group up to its count, within the selection's limit.
void build_listed(SequenceBuilder& builder, const SceneLights& scene, uint32_t listed) {
    struct Group {
        uint32_t setup;
        uint32_t count;
    };
    // With 2 spots of which 1 casts shadows, 1 directional light, no points and a limit of at
    // least 3, the plain group gives s 0 to 2 by d 0 to 1, six combinations, and the shadowed
    // group s = 1 by d 0 to 1, two more.
    for (const Group spots : {Group{spot_setup, scene.spots}, Group{spot_shadowed_setup, scene.shadowed_spots}}) {
        // The plain group has already covered the sequences with no spot, so the shadowed group
        // starts at one.
        const uint32_t first_spot = spots.setup == spot_shadowed_setup ? 1 : 0;
        for (uint32_t s = first_spot; s <= spots.count && listed + s <= object_light_limit; ++s) {
            for (uint32_t d = 0; d <= scene.directionals && listed + s + d <= object_light_limit; ++d) {
                for (uint32_t p = 0; p <= scene.points && listed + s + d + p <= object_light_limit; ++p) {
                    // Each pop sits in the success branch of its own push, so a refused setup
                    // skips the combination and leaves the builder as it was.
                    if (builder.push(spots.setup, s)) {
                        if (builder.push(directional_setup, d)) {
                            if (builder.push(point_setup, p)) {
                                builder.build();
                                builder.pop(p);
                            }
                            builder.pop(d);
                        }
                        builder.pop(s);
                    }
                }
            }
        }
    }
}

}  // namespace

uint32_t warm_up_one_pass_programs(uint32_t slot_pass, const Material& material, bool paired,
                                   const OnePassWarmUpDraw& draw) {
    SequenceBuilder builder(slot_pass, material, paired, draw);
    if (!builder.begin()) {
        return 0;
    }
    const SceneLights scene = count_scene_lights();
    build_listed(builder, scene, 0);
    if (scene.global) {
        // The global light with the cascades' shadow, and without it (a
        // directional light to the layers).
        for (const uint32_t setup : {global_shadowed_setup, directional_setup}) {
            // The global light takes no place of object_light_limit, hence the 0 passed below; the
            // builder needs room for one light more than that limit.
            if (builder.push(setup, 1)) {
                build_listed(builder, scene, 0);
                builder.pop(1);
            }
        }
    }
    return builder.get_built();
}

}  // namespace zolt::renderer
