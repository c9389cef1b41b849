#include "platform/launcher/drawing_rate_probe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zolt::platform {
namespace {

// The probe draws on the machine's own renderer, here Mesa's software one
// without a display: its shaders build, its target is complete, its draws
// raise no error, and a pass over a pixel takes a time a renderer can take.
TEST(DrawingRateProbe, TimesItsPassesOnTheMachinesRenderer) {
    const std::optional<double> seconds = measure_drawing_rate();
    ASSERT_TRUE(seconds.has_value());
    EXPECT_TRUE(std::isfinite(*seconds));
    EXPECT_GT(*seconds, 1e-12);
    EXPECT_LT(*seconds, 1e-3);
}

}  // namespace
}  // namespace zolt::platform
