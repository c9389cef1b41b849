/*
 * Gives tests a live GL context and logs the GL calls made through the engine's entry-point table.
 * Setup makes the context, loads the table and resets the engine's cached GL state; teardown drops
 * shaders and framebuffers while table and context still exist. The recorder copies the table,
 * replaces its loaded slots with trampolines and copies the old table back at its end. Trampolines
 * find it through one file-wide pointer, so it must be made after the table is loaded, and
 * recorders must not overlap.
 */
#include "support/gl_context.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "libs/opengl/buffer_binding.h"
#include "libs/opengl/depth_bounds.h"
#include "libs/opengl/shader_objects.h"
#include "libs/opengl/shadowmap_framebuffer.h"
#include "libs/opengl/stencil_clear_tag.h"
#include "libs/opengl/stencil_operations.h"

namespace zolt::test {

namespace {

GlCallRecorder* active_recorder = nullptr;
bool driver_skipped = false;

template <auto Slot, typename Function>
struct RecordingTrampoline;

// Slot is part of the type, so two entry points with the same signature still keep separate
// statics; a plain function pointer could not carry them.
template <auto Slot, typename Result, typename... Arguments>
struct RecordingTrampoline<Slot, Result (*)(Arguments...)> {
    static inline Result (*original)(Arguments...) = nullptr;
    static inline const char* name = nullptr;

    static Result call(Arguments... arguments) {
        GlCallRecorder::note(name);
        if (driver_skipped) {
            if constexpr (std::is_void_v<Result>) {
                return;
            } else {
                // Only the return value is made up: memory the caller passed for results stays as
                // it was.
                return Result{};
            }
        }
        return original(arguments...);
    }
};

template <auto Slot, typename Function>
void wrap_slot(const char* name) {
    using Trampoline = RecordingTrampoline<Slot, Function>;
    Function& slot = opengl::gl.*Slot;
    // An entry point that was not loaded stays null, so callers testing the slot get the same
    // answer while recording.
    if (slot == nullptr) {
        return;
    }
    // Must come before the slot is overwritten, or the trampoline would store its own address and
    // call itself forever.
    Trampoline::original = slot;
    Trampoline::name = name;
    slot = &Trampoline::call;
}

}  // namespace

void GlContextTest::SetUp() {
    if (!context_.open_display()) {
        GTEST_SKIP() << "no EGL display: " << context_.get_failure();
    }
    ASSERT_TRUE(context_.create(width, height)) << context_.get_failure();
    context_made_ = true;
    opengl::set_entry_point_resolver({&platform::EglTestContext::get_proc_address, nullptr});
    opengl::initialize_entry_points();
    // A new context starts with nothing bound and the default stencil state.
    opengl::invalidate_buffer_bindings();
    opengl::clear_depth_bounds_test_enabled();
    opengl::reset_stencil_state();
    opengl::reset_stencil_clear_tag();
    opengl::gl.glViewport(0, 0, width, height);
}

void GlContextTest::TearDown() {
    // googletest calls TearDown even after SetUp skipped or failed, and the first process of an
    // override test never makes a context.
    if (!context_made_) {
        return;
    }
    opengl::delete_cached_shaders();
    opengl::framebuffer_object_shutdown();
    opengl::reset_entry_points();
    context_.destroy();
}

std::vector<uint8_t> GlContextTest::read_stencil_values() const {
    std::vector<uint8_t> values(width * height);
    // Alignment 1 leaves no padding between rows, so pixel (x, y) is at y * width + x for any
    // width.
    opengl::gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    opengl::gl.glReadPixels(0, 0, width, height, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, values.data());
    return values;
}

uint32_t GlContextTest::count_nonzero_stencil_values() const {
    uint32_t count = 0;
    for (uint8_t value : read_stencil_values()) {
        count += value != 0 ? 1 : 0;
    }
    return count;
}

std::vector<uint8_t> GlContextTest::read_colors() const {
    std::vector<uint8_t> colors(4 * width * height);
    opengl::gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    opengl::gl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, colors.data());
    return colors;
}

void GlOverrideTest::SetUp() {
    if (is_gl_child_process()) {
        GlContextTest::SetUp();
        return;
    }
    std::string failure;
    if (!can_open_gl_display(&failure)) {
        GTEST_SKIP() << "no EGL display: " << failure;
    }
}

bool GlOverrideTest::run_in_child_with(const std::vector<std::string>& environment_overrides) {
    if (is_gl_child_process()) {
        return false;
    }
    const ChildResult result = run_current_test_in_child(environment_overrides);
    EXPECT_TRUE(child_test_passed(result)) << result.standard_output << result.standard_error;
    return true;
}

bool can_open_gl_display(std::string* failure) {
    platform::EglTestContext context;
    if (context.open_display()) {
        return true;
    }
    *failure = context.get_failure();
    return false;
}

bool is_gl_child_process() {
    return is_test_child_process();
}

GlCallRecorder::GlCallRecorder(Driver driver) : saved_(opengl::gl) {
    active_recorder = this;
    driver_skipped = driver == Driver::skipped;
#define ZOLT_WRAP_ENTRY_POINT(name, type) wrap_slot<&opengl::OpenGLEntryPoints::name, type>(#name);
    ZOLT_OPENGL_ENTRY_POINTS(ZOLT_WRAP_ENTRY_POINT)
#undef ZOLT_WRAP_ENTRY_POINT
}

GlCallRecorder::~GlCallRecorder() {
    opengl::gl = saved_;
    active_recorder = nullptr;
    driver_skipped = false;
}

uint32_t GlCallRecorder::count(const char* name) const {
    uint32_t count = 0;
    for (const char* const call : names_) {
        // Compares the text, because a caller's literal need not share its address with the
        // recorded name.
        count += std::strcmp(call, name) == 0 ? 1 : 0;
    }
    return count;
}

void GlCallRecorder::note(const char* name) {
    // A trampoline pointer copied out of the table can outlive the recorder; it then calls the
    // driver without noting anything.
    if (active_recorder != nullptr) {
        active_recorder->names_.push_back(name);
    }
}

}  // namespace zolt::test
