// Recorded GL calls on a real context: nothing is made until the replay,
// which leaves the pixel writes out when asked; the log holds the values a
// call points at and the write stamps of what it binds, so a bone palette
// set anew or a buffer written between two logs tells them apart; a call
// the log cannot hold makes everything recorded at once.
#include "libs/opengl/gl_call_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "libs/opengl/gl_object_stamps.h"
#include "libs/opengl/opengl_capabilities.h"
#include "support/gl_context.h"

namespace zolt::opengl {
namespace {

class GlCallCapture : public test::GlContextTest {
protected:
    void SetUp() override {
        test::GlContextTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        install_object_stamp_hooks();
        gl.glClearColor(0, 0, 0, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT);
    }

    void TearDown() override {
        end_call_capture();
        clear_call_log();
        test::GlContextTest::TearDown();
    }

    std::array<uint8_t, 4> centre_colour() const {
        const std::vector<uint8_t> colours = read_colors();
        const size_t at = (size_t{height / 2} * width + width / 2) * 4;
        return {colours[at], colours[at + 1], colours[at + 2], colours[at + 3]};
    }

    // The log of the calls made by record.
    template <typename Record>
    std::vector<uint8_t> log_of(Record record) {
        EXPECT_TRUE(begin_call_capture());
        record();
        EXPECT_TRUE(end_call_capture());
        std::vector<uint8_t> log = get_call_log();
        clear_call_log();
        return log;
    }
};

TEST_F(GlCallCapture, CallsAreMadeAtTheReplayWhichLeavesOutClearsWhenAsked) {
    ASSERT_TRUE(begin_call_capture());
    gl.glClearColor(1, 0, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(end_call_capture());
    using Colour = std::array<uint8_t, 4>;
    EXPECT_EQ(centre_colour(), (Colour{0, 0, 0, 255}));
    GLfloat clear_colour[4] = {};
    gl.glGetFloatv(GL_COLOR_CLEAR_VALUE, clear_colour);
    EXPECT_EQ(clear_colour[0], 0.0f);

    replay_call_log(false);
    gl.glGetFloatv(GL_COLOR_CLEAR_VALUE, clear_colour);
    EXPECT_EQ(clear_colour[0], 1.0f) << "state calls are made";
    EXPECT_EQ(centre_colour(), (Colour{0, 0, 0, 255})) << "the clear is not";

    replay_call_log(true);
    EXPECT_EQ(centre_colour(), (Colour{255, 0, 0, 255}));
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlCallCapture, ACallThatAnswersMakesWhatWasRecordedAtOnce) {
    ASSERT_TRUE(begin_call_capture());
    gl.glClearColor(0, 1, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_FALSE(is_call_capture_on());
    EXPECT_FALSE(end_call_capture());
    EXPECT_TRUE(get_capture_needs().unknown);
    EXPECT_EQ(centre_colour(), (std::array<uint8_t, 4>{0, 255, 0, 255}));
}

TEST_F(GlCallCapture, TheValuesACallPointsAtAreInTheLogNotWhereTheyWere) {
    // A palette of three bones, as a skinned caster sets it per draw.
    const auto palette = [](float shift) {
        std::vector<float> values(12, 0.5f);
        values[7] += shift;
        return values;
    };
    const auto set_palette = [](const std::vector<float>& values) {
        return [values] { gl.glUniform4fv(3, 3, values.data()); };
    };
    const std::vector<uint8_t> first = log_of(set_palette(palette(0)));
    EXPECT_EQ(log_of(set_palette(palette(0))), first);
    EXPECT_NE(log_of(set_palette(palette(0.25f))), first);
}

TEST_F(GlCallCapture, ABufferWrittenBetweenTwoLogsTellsThemApart) {
    GLuint buffer = 0;
    gl.glGenBuffers(1, &buffer);
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const float data[4] = {1, 2, 3, 4};
    gl.glBufferData(GL_ARRAY_BUFFER, sizeof data, data, GL_STATIC_DRAW);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    const auto bind = [buffer] { gl.glBindBuffer(GL_ARRAY_BUFFER, buffer); };
    const uint64_t written = get_buffer_stamp(buffer);
    EXPECT_NE(written, 0u);
    const std::vector<uint8_t> first = log_of(bind);
    EXPECT_EQ(log_of(bind), first);

    gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl.glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof data, data);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_NE(get_buffer_stamp(buffer), written);
    EXPECT_NE(log_of(bind), first);
    gl.glDeleteBuffers(1, &buffer);
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace zolt::opengl
