// The sample figure's entry of the sample library, its programs built on
// llvmpipe and walked setup by setup: each light's setup pair gets a
// program of that light's kind, and the skinned half of every pair (depth,
// light and shadow-depth passes alike) poses its vertices through
// "skinning_matrices", while the rigid half does not.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/gl_context.h"
#include "zolt/renderer/batcher/render_layer_nmap_base.h"
#include "zolt/renderer/shaders/shader_gl_state.h"
#include "zolt/renderer/shaders/shader_library.h"
#include "zolt/renderer/shaders/shader_library_data.h"
#include "zolt/renderer/shaders/shader_library_test_support.h"
#include "zolt/renderer/shaders/shader_program_glsl.h"
#include "zolt/renderer/shaders/shader_program_setup.h"
#include "zolt/renderer/shaders/shader_program_warm_up.h"

namespace zolt::renderer {
namespace {

namespace library = shader_library;

// The figure's material (content/figure.json).
constexpr uint32_t skinned_figure_entry = 27;
constexpr uint32_t depth_slot = 1;
constexpr uint32_t lit_opaque_slot = 6;
constexpr uint32_t shadow_depth_slot = 3;
// The depth layer's setups: the main heap's and the near heap's.
constexpr uint32_t depth_setups[] = {1, 2};

class SkinnedFigurePrograms : public test::GlContextTest {
protected:
    void SetUp() override {
        GlContextTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        library_ = library::test_support::compile_sample_library();
        ASSERT_FALSE(library_.empty());
        library::install_library(library_.data(), static_cast<uint32_t>(library_.size()));
        library::reset_gl_caches();
        std::memcpy(&header_, library_.data(), sizeof header_);
    }
    void TearDown() override {
        if (context_made_) {
            library::unbind_all_programs();
            library::delete_glsl_programs();
        }
        library::uninstall_library();
        GlContextTest::TearDown();
    }

    static bool is_glsl(const library::ShaderPass& pass) {
        return library::get_vertex_setup_kind(pass.setup_kinds) == library::VertexSetupKind::glsl ||
               library::get_pixel_setup_kind(pass.setup_kinds) == library::PixelSetupKind::glsl;
    }

    // The first shader pass of setup n of the entry's first variant's pass
    // in the slot, setup pairs counted as the library lays them out.
    library::ShaderPass get_setup_pass(uint32_t entry_index, uint32_t slot, uint32_t setup) const {
        const auto entry = library::read_record<library::ShaderEntry>(header_.entries, entry_index);
        const auto variant = library::read_record<library::ShaderVariant>(header_.variants, entry.first_variant);
        EXPECT_NE(variant.slot_mask & (1u << slot), 0u) << "slot " << slot;
        const auto slot_pass_index =
            library::read_record<uint32_t>(header_.pass_indices, variant.pass_index_base + slot);
        const auto slot_pass = library::read_record<library::ShaderSlotPass>(header_.slot_passes, slot_pass_index);
        EXPECT_LT(setup, slot_pass.setup_count) << "slot " << slot;
        const auto setup_index =
            library::read_record<uint32_t>(header_.setup_indices, slot_pass.setup_index_base + setup);
        const auto record = library::read_record<library::ShaderSetup>(header_.setups, setup_index);
        return library::read_record<library::ShaderPass>(header_.shader_passes, record.first_shader_pass);
    }

    const library::GlslProgram& build(const library::ShaderPass& pass) const {
        EXPECT_TRUE(is_glsl(pass)) << "program " << pass.program_index;
        EXPECT_NE(library::get_program(pass), nullptr) << "program " << pass.program_index;
        return library::get_glsl_program_entry(pass.program_index);
    }

    std::vector<uint8_t> library_;
    library::ShaderLibraryHeader header_{};
};

TEST_F(SkinnedFigurePrograms, TheSkinnedFigureHasALitProgramOfEachLightsKindAndPosesEveryPass) {
    const auto entry = library::read_record<library::ShaderEntry>(header_.entries, skinned_figure_entry);
    ASSERT_NE(entry.flags & library::entry_flag_setup_pairs, 0u);
    struct LitSetup {
        uint32_t setup;
        uint32_t light_kind;  // 1 global, 2 spot, 3 point, 4 directional
    };
    const LitSetup lit_setups[] = {
        {base_setup, 0}, {global_shadowed_setup, 1}, {spot_shadowed_setup, 2},
        {spot_setup, 2}, {point_setup, 3},           {directional_setup, 4},
    };
    for (const LitSetup& lit : lit_setups) {
        for (const uint32_t skinned : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "setup " << lit.setup << (skinned != 0 ? ", skinned" : ", rigid"));
            const library::GlslProgram& program =
                build(get_setup_pass(skinned_figure_entry, lit_opaque_slot,
                                     library::apply_setup_pairs(entry.flags, lit.setup, skinned != 0)));
            EXPECT_EQ(program.light_kind, lit.light_kind);
            const int32_t skinning =
                program.engine_locations[static_cast<uint32_t>(library::EngineUniform::skinning_matrices)];
            EXPECT_EQ(skinning != library::no_uniform_location, skinned != 0);
        }
    }
    // The depth layer draws its main and near setups, the shadow passes
    // setup 0: the skinned half of each poses the figure as its light passes
    // do, so its depth and its shadow lie where it is drawn.
    for (const uint32_t setup : depth_setups) {
        SCOPED_TRACE(testing::Message() << "depth setup " << setup);
        const library::GlslProgram& program = build(
            get_setup_pass(skinned_figure_entry, depth_slot, library::apply_setup_pairs(entry.flags, setup, true)));
        EXPECT_NE(program.engine_locations[static_cast<uint32_t>(library::EngineUniform::skinning_matrices)],
                  library::no_uniform_location);
    }
    const library::GlslProgram& shadow_depth = build(
        get_setup_pass(skinned_figure_entry, shadow_depth_slot, library::apply_setup_pairs(entry.flags, 0, true)));
    EXPECT_NE(shadow_depth.engine_locations[static_cast<uint32_t>(library::EngineUniform::skinning_matrices)],
              library::no_uniform_location);
}

}  // namespace
}  // namespace zolt::renderer
