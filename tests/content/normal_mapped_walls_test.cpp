// The normal-mapped walls of the sample under the shadowed lights, in the
// whole program. The spot light, with its shadow map and its gobo, is aimed
// from room A through the door at room B's east wall, as the sectors test
// aims it; the sun is turned to fall through room C's roof window onto
// room C's west wall, past room C's pillar. Each light's share of a wall
// pixel is the frame with the light less the frame without it, and is
// computed here for every pixel whose filtered texels are all alike: the
// light's colour, falloff and fog, the brick's colour from "wall.png" and
// the cosine to the normal that "wall_normal.png" gives there (its bevels
// lean towards the mortar, so that the flat normal would light them as the
// brick's face). Where the pillar's shadow falls the light stays out: all
// of the spot light's, four fifths of the sun's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/sample_camera.h"
#include "support/sample_capture.h"
#include "support/sample_spot_light.h"
#include "zcontent/lib/png_reader.h"
#include "zolt/renderer/lights/light_server.h"

namespace zolt {
namespace {

using Vector = std::array<double, 3>;

constexpr uint32_t frame_width = 320;
constexpr uint32_t frame_height = 240;

// Room B's wall under the spot light with the level's sector list (no
// shadow in room B), without it (the pillar's shadow), with the light off;
// then room C's wall in the sun and without the sun.
constexpr uint32_t spot_frame = 40;
constexpr uint32_t spot_unrestricted_frame = 50;
constexpr uint32_t spot_off_frame = 60;
constexpr uint32_t sun_frame = 70;
constexpr uint32_t sun_off_frame = 80;

constexpr uint32_t room_b_record = 1;

// The fog of the level's viewport: density per metre.
constexpr double fog_density = 0.02;

// The spot light as aimed here: half a metre before the door to room B,
// along +x at room B's east wall, with the level's colour and cone (tan of
// the half angle 1) and the gobo it gives.
constexpr Vector spot_position = {7.5, 4.8, 2.0};
constexpr Vector spot_colour = {0.95, 1.0, 1.0};
constexpr double spot_intensity = 1.5;
constexpr double spot_range = 16.0;
constexpr double room_b_wall_x = 16.0;
// Room B's pillar, and the eye 1.4 m before the wall looking along +x.
constexpr Vector room_b_pillar_minimum = {12.0, 4.3, 0.0};
constexpr Vector room_b_pillar_maximum = {13.0, 5.3, 3.0};
constexpr Vector room_b_eye = {14.6, 4.9, 1.3};

// The sun as turned here: at 45 degrees towards -x, brighter than the
// level's so that the bevels' shares are well apart, with the level's
// colour and shadow strength. It falls through the window (x 1 to 4, y 9
// to 12 in the ceiling 3 m up) onto room C's west wall, where room C's
// pillar shadows the wall's foot.
constexpr Vector sun_direction = {-0.70710678, 0.0, -0.70710678};
constexpr Vector sun_colour = {0.3, 0.32, 0.4};
constexpr double sun_intensity = 2.5;
constexpr double shadow_strength = 0.8;
constexpr double ceiling_height = 3.0;
constexpr double window_minimum[2] = {1.0, 9.0};
constexpr double window_maximum[2] = {4.0, 12.0};
constexpr Vector room_c_pillar_minimum = {2.0, 10.0, 0.0};
constexpr Vector room_c_pillar_maximum = {3.0, 11.0, 3.0};
// The eye 1.3 m before the wall, looking along -x.
constexpr Vector room_c_eye = {1.3, 10.5, 1.0};

// The wall's textures repeat once a metre over 64 texels, u along y and v
// up the wall (row 0 of the file at v = 0).
constexpr int texels_per_metre = 64;
constexpr int wall_texture_size = 64;
// How much further than the filter's own reach a pixel's texels must agree:
// the projection below and the rasteriser may differ by a little.
constexpr double texel_margin = 0.3;

double dot(const Vector& a, const Vector& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vector normalise(const Vector& v) {
    const double length = std::sqrt(dot(v, v));
    return {v[0] / length, v[1] / length, v[2] / length};
}

Vector subtract(const Vector& a, const Vector& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// Whether the segment from a to b meets the box.
bool segment_meets_box(const Vector& a, const Vector& b, const Vector& minimum, const Vector& maximum) {
    double enter = 0;
    double leave = 1;
    for (int axis = 0; axis < 3; ++axis) {
        const double along = b[axis] - a[axis];
        if (std::abs(along) < 1e-12) {
            if (a[axis] < minimum[axis] || a[axis] > maximum[axis]) {
                return false;
            }
            continue;
        }
        double near = (minimum[axis] - a[axis]) / along;
        double far = (maximum[axis] - a[axis]) / along;
        if (near > far) {
            std::swap(near, far);
        }
        enter = std::max(enter, near);
        leave = std::min(leave, far);
    }
    return enter < leave;
}

// One of the two walls as the camera before it sees it: the wall x =
// wall_x with its normal, looked at along -normal with +z up.
struct WallView {
    double wall_x;
    Vector normal;
    Vector eye;
};

constexpr WallView room_b_view = {room_b_wall_x, {-1, 0, 0}, room_b_eye};
constexpr WallView room_c_view = {0.0, {1, 0, 0}, room_c_eye};

// The wall point a pixel's centre shows: 60 degrees high at 4:3; the
// screen's right is the wall's +y when the wall faces +x.
Vector get_wall_point(const WallView& view, uint32_t column, uint32_t row) {
    const double tan_half_height = std::tan(3.14159265358979 / 6);
    const double tan_half_width = tan_half_height * frame_width / frame_height;
    const double across = ((column + 0.5) / frame_width * 2 - 1) * tan_half_width;
    const double up = ((row + 0.5) / frame_height * 2 - 1) * tan_half_height;
    const double ahead = std::abs(view.eye[0] - view.wall_x);
    return {view.wall_x, view.eye[1] + view.normal[0] * across * ahead, view.eye[2] + up * ahead};
}

// What filtering reads at a wall point, when every texel it may read holds
// the same normal and colour.
struct Surface {
    std::array<int, 3> stored_normal;
    std::array<double, 3> albedo;  // 0 to 255
};

class WallTextures {
public:
    bool load(std::string* error) {
        const std::string folder = std::string(ZOLT_CONTENT_SOURCE_PATH) + "/textures/";
        return tools::read_png_file(folder + "wall.png", wall_texture_size, &colour_, error) &&
               tools::read_png_file(folder + "wall_normal.png", wall_texture_size, &normals_, error);
    }

    bool get_surface(const Vector& point, Surface* surface) const {
        const double u = point[1] * texels_per_metre;
        const double v = point[2] * texels_per_metre;
        bool first = true;
        for (int x = static_cast<int>(std::floor(u - 1.5 - texel_margin));
             x <= static_cast<int>(std::floor(u + 0.5 + texel_margin)); ++x) {
            for (int y = static_cast<int>(std::floor(v - 1.5 - texel_margin));
                 y <= static_cast<int>(std::floor(v + 0.5 + texel_margin)); ++y) {
                if (std::abs(x + 0.5 - u) >= 1 + texel_margin || std::abs(y + 0.5 - v) >= 1 + texel_margin) {
                    continue;
                }
                const auto wrap = [](int texel) {
                    return static_cast<uint32_t>((texel % wall_texture_size + wall_texture_size) % wall_texture_size);
                };
                const uint32_t tx = wrap(x);
                const uint32_t ty = wrap(y);
                Surface texel;
                for (uint32_t channel = 0; channel < 3; ++channel) {
                    texel.stored_normal[channel] = normals_.get(tx, ty, channel) / 257;
                    texel.albedo[channel] = colour_.get(tx, ty, channel) / 257;
                }
                if (!first && (texel.stored_normal != surface->stored_normal || texel.albedo != surface->albedo)) {
                    return false;
                }
                *surface = texel;
                first = false;
            }
        }
        return !first;
    }

private:
    tools::SourceImage colour_;
    tools::SourceImage normals_;
};

// The map's normal on the wall: on both walls the tangent runs along +y
// (u) and the bitangent up (v); z is out of the wall.
Vector get_mapped_normal(const WallView& view, const std::array<int, 3>& stored) {
    const auto decode = [](int byte) { return byte / 255.0 * 2 - 1; };
    const double along = decode(stored[0]);
    const double up = decode(stored[1]);
    const double out = decode(stored[2]);
    return normalise({view.normal[0] * out, along, up});
}

bool is_flat(const std::array<int, 3>& stored) {
    return stored[0] == 128 && stored[1] == 128;
}

// The HUD, which every frame shows alike: its health bar along the top,
// its texts at the bottom left, its icons at the bottom right and its
// crosshair in the middle.
bool is_under_hud(uint32_t column, uint32_t row) {
    const bool crosshair = std::abs(static_cast<int>(column) - static_cast<int>(frame_width / 2)) <= 8 &&
                           std::abs(static_cast<int>(row) - static_cast<int>(frame_height / 2)) <= 8;
    const bool texts = column < 100 && row < 64;
    return crosshair || texts || row < 32 || row >= frame_height - 32;
}

// A light's expected share of one wall pixel, channel by channel, and the
// share the flat normal would give.
struct Expected {
    std::array<double, 3> share;
    std::array<double, 3> flat_share;
};

// Every pixel checked against its expected share, and how many of the
// bevels' pixels the flat normal would have got wrong.
struct WallCheck {
    uint32_t checked = 0;
    uint32_t bevels = 0;
    uint32_t bevels_flat_would_miss = 0;
    uint32_t failures = 0;
    std::string first_failures;

    static double get_tolerance(double expected) { return 3 + 0.04 * expected; }

    void check(uint32_t column, uint32_t row, const std::array<int, 3>& lit, const std::array<int, 3>& unlit,
               const Expected& expected, bool bevel) {
        ++checked;
        bool flat_misses = false;
        bool wrong = false;
        for (int channel = 0; channel < 3; ++channel) {
            const int share = lit[channel] - unlit[channel];
            const double tolerance = get_tolerance(expected.share[channel]);
            wrong = wrong || std::abs(share - expected.share[channel]) > tolerance;
            flat_misses = flat_misses || std::abs(share - expected.flat_share[channel]) > tolerance;
        }
        if (bevel) {
            ++bevels;
            bevels_flat_would_miss += flat_misses ? 1 : 0;
        }
        if (wrong && ++failures <= 5) {
            first_failures += "\n  pixel (" + std::to_string(column) + ", " + std::to_string(row) +
                              "): " + std::to_string(lit[0] - unlit[0]) + " " + std::to_string(lit[1] - unlit[1]) +
                              " " + std::to_string(lit[2] - unlit[2]) + ", expected " +
                              std::to_string(expected.share[0]) + " " + std::to_string(expected.share[1]) + " " +
                              std::to_string(expected.share[2]);
        }
    }
};

// The spot light's gobo (scripts/make-gobo-texture.py): 64 texels square,
// no light through a bar, where x mod 16 < 4 or y mod 32 < 4.
constexpr int gobo_size = 64;

bool is_gobo_bar(int column, int row) {
    return column % 16 < 4 || row % 32 < 4;
}

// Looking along +x, the light's texture runs along -y and up +z: a wall
// point's texel, and whether every texel within one of it is of one kind.
enum class Gobo { pane, bar, mixed };

Gobo get_gobo(const Vector& point) {
    const double ahead = point[0] - spot_position[0];
    const double s = 0.5 - 0.5 * (point[1] - spot_position[1]) / ahead;
    const double t = 0.5 + 0.5 * (point[2] - spot_position[2]) / ahead;
    const int column = static_cast<int>(std::floor(s * gobo_size));
    const int row = static_cast<int>(std::floor(t * gobo_size));
    int bars = 0;
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            const int x = column + dx;
            const int y = row + dy;
            if (x < 0 || y < 0 || x >= gobo_size || y >= gobo_size) {
                return Gobo::mixed;
            }
            bars += is_gobo_bar(x, y) ? 1 : 0;
        }
    }
    return bars == 0 ? Gobo::pane : (bars == 9 ? Gobo::bar : Gobo::mixed);
}

// Whether the pillar in room B stands between the light and the wall point,
// and whether that stays so 5 cm around, past the shadow map's blur.
enum class Shadow { open, shadowed, edge };

template <typename Blocked>
Shadow classify_shadow(const Vector& point, Blocked blocked) {
    int shadowed = 0;
    for (const double dy : {-0.05, 0.0, 0.05}) {
        for (const double dz : {-0.05, 0.0, 0.05}) {
            shadowed += blocked({point[0], point[1] + dy, point[2] + dz}) ? 1 : 0;
        }
    }
    return shadowed == 0 ? Shadow::open : (shadowed == 9 ? Shadow::shadowed : Shadow::edge);
}

Shadow get_spot_shadow(const Vector& point) {
    return classify_shadow(point, [](const Vector& p) {
        return segment_meets_box(p, spot_position, room_b_pillar_minimum, room_b_pillar_maximum);
    });
}

// The sun reaches a wall point through the window unless room C's pillar
// or the ceiling around the window stands in the way.
Shadow get_sun_shadow(const Vector& point) {
    return classify_shadow(point, [](const Vector& p) {
        const Vector towards_sun = {-sun_direction[0], -sun_direction[1], -sun_direction[2]};
        const double rise = (ceiling_height - p[2]) / towards_sun[2];
        const Vector at_ceiling = {p[0] + towards_sun[0] * rise, p[1] + towards_sun[1] * rise, ceiling_height};
        const bool through_window = at_ceiling[0] > window_minimum[0] && at_ceiling[0] < window_maximum[0] &&
                                    at_ceiling[1] > window_minimum[1] && at_ceiling[1] < window_maximum[1];
        return !through_window || segment_meets_box(p, at_ceiling, room_c_pillar_minimum, room_c_pillar_maximum);
    });
}

double get_fog_transmission(const Vector& point, const Vector& eye) {
    const Vector between = subtract(point, eye);
    return std::exp(-fog_density * std::sqrt(dot(between, between)));
}

// blocked: the pillar's shadow or a bar of the gobo keeps the light out.
Expected get_spot_share(const Vector& point, const Vector& normal, const Vector& flat, const Surface& surface,
                        bool blocked) {
    const Vector to_light = subtract(spot_position, point);
    const double distance = std::sqrt(dot(to_light, to_light));
    const Vector towards = {to_light[0] / distance, to_light[1] / distance, to_light[2] / distance};
    const double falloff = std::clamp(1 - distance / spot_range, 0.0, 1.0);
    const double light = blocked ? 0.0 : falloff * spot_intensity * get_fog_transmission(point, room_b_eye);
    Expected expected;
    for (int channel = 0; channel < 3; ++channel) {
        const double scale = light * spot_colour[channel] * surface.albedo[channel];
        expected.share[channel] = scale * std::max(dot(normal, towards), 0.0);
        expected.flat_share[channel] = scale * std::max(dot(flat, towards), 0.0);
    }
    return expected;
}

Expected get_sun_share(const Vector& point, const Vector& normal, const Vector& flat, const Surface& surface,
                       bool shadowed) {
    const Vector towards = normalise({-sun_direction[0], -sun_direction[1], -sun_direction[2]});
    const double light =
        (shadowed ? 1 - shadow_strength : 1.0) * sun_intensity * get_fog_transmission(point, room_c_eye);
    Expected expected;
    for (int channel = 0; channel < 3; ++channel) {
        const double scale = light * sun_colour[channel] * surface.albedo[channel];
        expected.share[channel] = scale * std::max(dot(normal, towards), 0.0);
        expected.flat_share[channel] = scale * std::max(dot(flat, towards), 0.0);
    }
    return expected;
}

// In the child.
bool aimed = false;

// The light moved and reaching room B (an instance there, as a level would
// give it), once the level has made it.
void aim_the_spot_light() {
    if (!aimed) {
        aimed = test::aim_spot_light(spot_position, static_cast<float>(spot_range), static_cast<float>(spot_intensity),
                                     room_b_record);
    }
}

void set_sun(float intensity) {
    renderer::GlobalLightSettings& sun = renderer::light_server.get_global_light();
    sun.direction = {static_cast<float>(sun_direction[0]), static_cast<float>(sun_direction[1]),
                     static_cast<float>(sun_direction[2]), sun.direction.w};
    sun.intensity = intensity;
    sun.recompute_on();
}

void on_frame(uint32_t frame) {
    aim_the_spot_light();
    renderer::Light* const light = test::find_spot_light();
    if (light != nullptr && frame == spot_frame) {
        test::set_word(*light, 0x030000E1, 0xFFFFFFFF);  // no sector list
    } else if (light != nullptr && frame == spot_unrestricted_frame) {
        test::set_word(*light, 0x0300005B, 0);  // off
    } else if (frame == spot_off_frame) {
        set_sun(static_cast<float>(sun_intensity));
    } else if (frame == sun_frame) {
        set_sun(0.0f);
    }
    // Quarter turns about Z: the camera's forward (+Y) along +x, then -x.
    if (frame < spot_off_frame) {
        test::place_sample_camera(room_b_eye, {0, 0, -0.70710678f, 0.70710678f});
    } else {
        test::place_sample_camera(room_c_eye, {0, 0, 0.70710678f, 0.70710678f});
    }
}

// The five frames, taken once for the suite.
class SampleNormalMappedWalls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!test::is_fresh_process()) {
            return;
        }
        test::SampleCapture request;
        request.width = frame_width;
        request.height = frame_height;
        request.frames = {spot_frame, spot_unrestricted_frame, spot_off_frame, sun_frame, sun_off_frame};
        // The glow is off so that a pixel is its lights alone.
        request.settings = {{"compatibility_fix_disable_glow", "1"}};
        request.on_frame = on_frame;
        test::ChildResult result;
        frames_ = test::run_sample_and_capture(request, &result);
        failure_ = result.exit_code != 0 ? result.standard_error : "";
        for (const test::Frame& frame : frames_) {
            if (frame.rgba.size() != size_t{frame_width} * frame_height * 4) {
                failure_ += "a frame is missing: " + result.standard_error;
            }
        }
        if (failure_.empty() && !textures_.load(&failure_)) {
            failure_ += " (the wall's textures)";
        }
    }

    void SetUp() override { ASSERT_TRUE(failure_.empty()) << failure_; }

    static const test::Frame& get_frame(uint32_t number) {
        static constexpr uint32_t numbers[] = {spot_frame, spot_unrestricted_frame, spot_off_frame, sun_frame,
                                               sun_off_frame};
        return frames_[std::find(std::begin(numbers), std::end(numbers), number) - std::begin(numbers)];
    }

    // Every pixel of the wall whose texels agree, where `select` takes it,
    // held against the share `expect` gives.
    template <typename Select, typename Expect>
    static WallCheck check_wall(const WallView& view, const test::Frame& lit, const test::Frame& unlit, Select select,
                                Expect expect) {
        WallCheck check;
        for (uint32_t row = 0; row < frame_height; ++row) {
            for (uint32_t column = 0; column < frame_width; ++column) {
                const Vector point = get_wall_point(view, column, row);
                Surface surface;
                if (is_under_hud(column, row) || !textures_.get_surface(point, &surface) || !select(point)) {
                    continue;
                }
                const Vector normal = get_mapped_normal(view, surface.stored_normal);
                const Expected expected = expect(point, normal, view.normal, surface);
                const test::FramePixel at{column, row};
                check.check(column, row, test::read_frame_pixel(lit, at), test::read_frame_pixel(unlit, at), expected,
                            !is_flat(surface.stored_normal));
            }
        }
        return check;
    }

    static std::vector<test::Frame> frames_;
    static std::string failure_;
    static WallTextures textures_;
};

std::vector<test::Frame> SampleNormalMappedWalls::frames_;
std::string SampleNormalMappedWalls::failure_;
WallTextures SampleNormalMappedWalls::textures_;

// Enough pixels of the bevels to tell the normals apart, and the flat
// normal wrong on nearly all of them.
void expect_bevels_told_apart(const WallCheck& check, uint32_t least) {
    EXPECT_GE(check.bevels, least) << "of " << check.checked << " pixels";
    EXPECT_GE(check.bevels_flat_would_miss, check.bevels * 9 / 10) << "of " << check.bevels;
}

TEST_F(SampleNormalMappedWalls, TheShadowedSpotLightsTheBricksByTheirMappedNormalsThroughItsGobo) {
    if (test::run_in_fresh_process(test::FreshProcess::suite)) {
        return;
    }
    const WallCheck lit = check_wall(
        room_b_view, get_frame(spot_frame), get_frame(spot_off_frame),
        [](const Vector& point) { return get_gobo(point) == Gobo::pane; },
        [](const Vector& point, const Vector& normal, const Vector& flat, const Surface& surface) {
            return get_spot_share(point, normal, flat, surface, false);
        });
    EXPECT_EQ(lit.failures, 0u) << "of " << lit.checked << lit.first_failures;
    expect_bevels_told_apart(lit, 400);

    // Under a bar of the gobo no light passes, whatever the normal.
    const WallCheck barred = check_wall(
        room_b_view, get_frame(spot_frame), get_frame(spot_off_frame),
        [](const Vector& point) { return get_gobo(point) == Gobo::bar; },
        [](const Vector& point, const Vector& normal, const Vector& flat, const Surface& surface) {
            return get_spot_share(point, normal, flat, surface, true);
        });
    EXPECT_EQ(barred.failures, 0u) << "of " << barred.checked << barred.first_failures;
    EXPECT_GE(barred.checked, 1000u);
}

TEST_F(SampleNormalMappedWalls, BevelsTurnedToTheSpotLightStayDarkInThePillarsShadow) {
    if (test::run_in_fresh_process(test::FreshProcess::suite)) {
        return;
    }
    const WallCheck shadowed = check_wall(
        room_b_view, get_frame(spot_unrestricted_frame), get_frame(spot_off_frame),
        [](const Vector& point) { return get_gobo(point) == Gobo::pane && get_spot_shadow(point) == Shadow::shadowed; },
        [](const Vector& point, const Vector& normal, const Vector& flat, const Surface& surface) {
            return get_spot_share(point, normal, flat, surface, true);
        });
    EXPECT_EQ(shadowed.failures, 0u) << "of " << shadowed.checked << shadowed.first_failures;
    EXPECT_GE(shadowed.bevels, 400u) << "of " << shadowed.checked;
}

TEST_F(SampleNormalMappedWalls, TheSunLightsTheBricksByTheirMappedNormalsAndTheirShadowKeepsAFifth) {
    if (test::run_in_fresh_process(test::FreshProcess::suite)) {
        return;
    }
    for (const Shadow kind : {Shadow::open, Shadow::shadowed}) {
        SCOPED_TRACE(kind == Shadow::open ? "in the sun" : "in the pillar's shadow");
        const WallCheck check = check_wall(
            room_c_view, get_frame(sun_frame), get_frame(sun_off_frame),
            [kind](const Vector& point) { return get_sun_shadow(point) == kind; },
            [kind](const Vector& point, const Vector& normal, const Vector& flat, const Surface& surface) {
                return get_sun_share(point, normal, flat, surface, kind == Shadow::shadowed);
            });
        EXPECT_EQ(check.failures, 0u) << "of " << check.checked << check.first_failures;
        if (kind == Shadow::open) {
            expect_bevels_told_apart(check, 400);
        } else {
            EXPECT_GE(check.bevels, 400u) << "of " << check.checked;
        }
    }
}

}  // namespace
}  // namespace zolt
