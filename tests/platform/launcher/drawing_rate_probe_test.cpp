#include "platform/launcher/drawing_rate_probe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zolt::platform {
namespace {

// The probe draws on the machine's own renderer, here Mesa's software one
// without a display: its shaders build, its target is complete, its draws
// raise no error, and a pass over a pixel takes a time a renderer can take.
TEST(DrawingRateProbe, TimesItsPassesOnTheMachinesRenderer) {
    const std::optional<DrawingRate> rate = measure_drawing_rate();
    ASSERT_TRUE(rate.has_value());
    EXPECT_TRUE(std::isfinite(rate->seconds_per_pixel_pass));
    EXPECT_GT(rate->seconds_per_pixel_pass, 1e-12);
    EXPECT_LT(rate->seconds_per_pixel_pass, 1e-3);
}

}  // namespace
}  // namespace zolt::platform
