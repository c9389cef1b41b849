// The sample level's world sprites in the whole program at 320 x 240: the
// name plate over the crate, seen from the level's own camera where the
// camera's projection puts the crate's top, and the lamp's glow seen from
// room C through the door, fading out over frames while room C's pillar
// hides the lamp and back in once the camera steps out from behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/input/fake_input_backend.h"
#include "support/sample_capture.h"
#include "zolt/core/config/config_support_builtins.h"
#include "zolt/core/object_server/property.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/renderer/mesh/mesh.h"
#include "zolt/renderer/sprite/sprite_server.h"
#include "zolt/renderer/viewport/viewport_server.h"
#include "zolt/renderer/visuals/visual.h"
#include "zolt/renderer/visuals/visual_server.h"

namespace zolt {
namespace {

constexpr uint32_t width = 320;
constexpr uint32_t height = 240;

using Colour = std::array<int, 3>;

Colour colour_at(const test::Frame& frame, int x, int y) {
    const uint8_t* const at = frame.rgba.data() + (static_cast<size_t>(y) * frame.width + x) * 4;
    return {at[0], at[1], at[2]};
}

int brightness(const Colour& colour) {
    return colour[0] + colour[1] + colour[2];
}

// A camera at eye looking along forward (+X or -Y here) with +Z up, 60
// degrees high at 4:3; rows count from the bottom, as GL reads them back.
struct Camera {
    double eye[3];
    double forward[3];
    double right[3];
};

struct ScreenPoint {
    double x, y;
    int column() const { return static_cast<int>(x); }
    int row() const { return static_cast<int>(y); }
};

ScreenPoint project(const Camera& camera, double px, double py, double pz) {
    const double d[3] = {px - camera.eye[0], py - camera.eye[1], pz - camera.eye[2]};
    const double depth = d[0] * camera.forward[0] + d[1] * camera.forward[1] + d[2] * camera.forward[2];
    const double across = d[0] * camera.right[0] + d[1] * camera.right[1] + d[2] * camera.right[2];
    const double tan_half_height = std::tan(3.14159265358979 / 6);
    const double tan_half_width = tan_half_height * width / height;
    return {(1 + across / depth / tan_half_width) * width / 2, (1 + d[2] / depth / tan_half_height) * height / 2};
}

// The level script's camera in room A, eye high by its west wall, looking
// east.
constexpr Camera level_camera = {{1.5, 4.0, 1.6}, {1, 0, 0}, {0, -1, 0}};

// Frames of 40 ms however long they take to draw: the fades and the
// level's figure are timed on the frames' clock, so they take the same
// frames on a busy machine; the figure walks in from frame 113.
const std::vector<std::pair<std::string, std::string>> steady_frames = {{"minimum_desired_frame_rate", "25"},
                                                                        {"maximum_desired_frame_rate", "25"}};

// The name plate: 0.8 by 0.2 about (6.2, 2.6, 1.35), over the crate (a
// metre's cube standing about (6.2, 2.6) on the floor); its image is a deep
// blue plate with an orange tab at its left end, cream letters between.
constexpr double crate_x = 6.2, crate_y = 2.6, crate_top = 1.0;
constexpr double label_z = 1.35, label_half_width = 0.4, label_half_height = 0.1;

bool is_plate(const Colour& c) {
    return c[2] > c[0] + 60 && c[2] > c[1] + 40;
}
bool is_tab(const Colour& c) {
    return c[0] > 170 && c[1] > 70 && c[1] < 180 && c[2] < 90;
}

TEST(SampleSprites, TheNamePlateStandsOverTheCratesTopFacingTheCameraAndReadsLeftToRight) {
    if (test::run_in_fresh_process()) {
        return;
    }
    test::SampleCapture request;
    request.width = width;
    request.height = height;
    request.frames = {40};
    request.settings = steady_frames;
    test::ChildResult result;
    const test::Frame frame = test::run_sample_and_capture(request, &result)[0];
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    ASSERT_EQ(frame.rgba.size(), size_t{width} * height * 4) << result.standard_error;

    // Facing the camera, the plate runs across the screen at its height;
    // the camera's right is -Y, so its left end is its +Y end.
    const ScreenPoint centre = project(level_camera, crate_x, crate_y, label_z);
    const ScreenPoint left_end = project(level_camera, crate_x, crate_y + label_half_width, label_z);
    const ScreenPoint right_end = project(level_camera, crate_x, crate_y - label_half_width, label_z);
    const ScreenPoint top = project(level_camera, crate_x, crate_y, label_z + label_half_height);
    const ScreenPoint bottom = project(level_camera, crate_x, crate_y, label_z - label_half_height);
    const ScreenPoint crate = project(level_camera, crate_x, crate_y, crate_top);
    ASSERT_GT(right_end.x - left_end.x, 30);

    // Along its middle row, plate and letters from end to end.
    int plate = 0, letters = 0, inside = 0;
    for (int x = left_end.column() + 2; x <= right_end.column() - 2; ++x) {
        const Colour c = colour_at(frame, x, centre.row());
        ++inside;
        plate += is_plate(c) ? 1 : 0;
        letters += c[0] > 170 && c[1] > 160 && c[2] > 120 ? 1 : 0;
    }
    EXPECT_GE(plate * 2, inside) << "plate along the middle row";
    EXPECT_GE(letters, 3) << "letters along the middle row";
    // Nothing of it beyond its ends.
    EXPECT_FALSE(is_plate(colour_at(frame, left_end.column() - 3, centre.row())));
    EXPECT_FALSE(is_plate(colour_at(frame, right_end.column() + 3, centre.row())));

    // The tab at the left end and none at the right: neither mirrored nor
    // turned.
    const int tab_x = static_cast<int>(left_end.x + (right_end.x - left_end.x) * 0.08);
    const int mirrored_x = static_cast<int>(right_end.x - (right_end.x - left_end.x) * 0.08);
    EXPECT_TRUE(is_tab(colour_at(frame, tab_x, centre.row())));
    EXPECT_FALSE(is_tab(colour_at(frame, mirrored_x, centre.row())));

    // Upwards from the crate's top in the plate's middle column: the wall,
    // then the plate from where its lower edge projects to its upper edge.
    const int column = centre.column() + 1;
    int first_plate_row = -1, last_plate_row = -1;
    for (int y = crate.row(); y < top.row() + 6; ++y) {
        if (is_plate(colour_at(frame, column, y)) || colour_at(frame, column, y)[0] > 170) {
            first_plate_row = first_plate_row < 0 ? y : first_plate_row;
            last_plate_row = y;
        }
    }
    ASSERT_GE(first_plate_row, 0);
    EXPECT_GT(bottom.row() - crate.row(), 8) << "the plate stands clear of the crate";
    EXPECT_NEAR(first_plate_row, bottom.y, 3.0);
    EXPECT_NEAR(last_plate_row, top.y, 3.0);
}

// The lamp: its middle at (4.6, 5.6, 2.45) in room A. Room C's pillar, a
// metre square from (2, 10) to (3, 11) and up to the ceiling, stands
// between the door from room A (x 3 to 5 at y = 8, up to 2.2) and a camera
// at (1, 14, 1) looking south, which sees the lamp itself through the door
// from (4, 14, 1).
constexpr double lamp[3] = {4.6, 5.6, 2.45};
constexpr Camera seeing_camera = {{4.0, 14.0, 1.0}, {0, -1, 0}, {-1, 0, 0}};
constexpr Camera hidden_camera = {{1.0, 14.0, 1.0}, {0, -1, 0}, {-1, 0, 0}};

// The frames of the run: the level's camera until frame 40, then the
// seeing camera, the sprites left out of frames 51 to 55, the hidden
// camera from frame 61 and the seeing one again from frame 81.
constexpr uint32_t sprites_off_after = 50, sprites_on_after = 55, hide_after = 60, show_after = 80;
constexpr uint32_t last_frame = 100;

void put_camera(const Camera& camera) {
    renderer::Viewport* const viewport = renderer::viewport_server.get_active_head();
    if (viewport == nullptr) {
        return;
    }
    core::Property link;
    viewport->get_property(core::make_property_id(core::property_type::object_link, 251), link);
    core::ServerObject* const object = core::get_object(link.get_u32());
    if (object == nullptr) {
        return;
    }
    const uint32_t position_id = core::make_property_id(core::property_type::vector3, 11);
    const uint32_t rotation_id = core::make_property_id(core::property_type::vector4 | 0x01, 12);
    const float position[3] = {static_cast<float>(camera.eye[0]), static_cast<float>(camera.eye[1]),
                               static_cast<float>(camera.eye[2])};
    // Half a turn about +Z: from looking along +Y to looking along -Y.
    const float rotation[4] = {0, 0, 1, 0};
    core::Property value;
    value.set_floats(position_id, position, 3);
    object->set_property(position_id, value);
    value.set_floats(rotation_id, rotation, 4);
    object->set_property(rotation_id, value);
}

// Bit 0 of the view mask draws sprites (and particles); visuals answer to
// every bit.
void set_sprites_drawn(bool drawn) {
    renderer::Viewport* const viewport = renderer::viewport_server.get_active_head();
    if (viewport == nullptr) {
        return;
    }
    const uint32_t view_mask_id = core::make_property_id(core::property_type::unsigned_integer, 255);
    core::Property mask;
    mask.set_u32(view_mask_id, drawn ? 1u : ~1u);
    viewport->set_property(view_mask_id, mask);
}

// The door to room C (mesh 0x18) stands shut in the doorway the cameras
// look through: it is left out of the view.
void hide_the_door() {
    core::for_each_live_object(&renderer::visual_server, [](core::ServerObject* object) {
        const auto* const mesh =
            static_cast<const renderer::Mesh*>(core::get_object(static_cast<renderer::Visual*>(object)->get_mesh()));
        if (mesh != nullptr && (mesh->get_mesh_id() & 0xFFFFu) == 0x18u) {
            core::Property hidden;
            hidden.set_u32(core::property_id::visual::visible, 0);
            object->set_property(core::property_id::visual::visible, hidden);
        }
    });
}

void walk_the_camera(uint32_t frame) {
    switch (frame) {
    case 40:
        hide_the_door();
        put_camera(seeing_camera);
        break;
    case show_after:
        put_camera(seeing_camera);
        break;
    case sprites_off_after:
        set_sprites_drawn(false);
        break;
    case sprites_on_after:
        set_sprites_drawn(true);
        break;
    case hide_after:
        put_camera(hidden_camera);
        break;
    default:
        break;
    }
}

// The glow's light around the lamp: the sum of every channel of a ring of
// pixels 4 to 12 pixels from the lamp's projected middle, where the lamp's
// own cube does not reach.
int ring_light(const test::Frame& frame, const ScreenPoint& middle) {
    int sum = 0;
    for (int dy = -12; dy <= 12; ++dy) {
        for (int dx = -12; dx <= 12; ++dx) {
            const int r2 = dx * dx + dy * dy;
            const int x = middle.column() + dx, y = middle.row() + dy;
            if (r2 >= 16 && r2 <= 144 && x >= 0 && y >= 0 && x < static_cast<int>(width) &&
                y < static_cast<int>(height)) {
                sum += brightness(colour_at(frame, x, y));
            }
        }
    }
    return sum;
}

TEST(SampleSprites, TheLampsGlowFadesOutWhileThePillarHidesTheLampAndBackInWhenSeen) {
    if (test::run_in_fresh_process()) {
        return;
    }
    test::SampleCapture request;
    request.width = width;
    request.height = height;
    for (uint32_t frame = sprites_on_after - 1; frame <= last_frame; ++frame) {
        request.frames.push_back(frame);
    }
    request.on_frame = &walk_the_camera;
    request.settings = steady_frames;
    test::ChildResult result;
    const std::vector<test::Frame> frames = test::run_sample_and_capture(request, &result);
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    const auto frame = [&](uint32_t number) -> const test::Frame& { return frames[number - request.frames.front()]; };
    for (const test::Frame& each : frames) {
        ASSERT_EQ(each.rgba.size(), size_t{width} * height * 4) << result.standard_error;
    }

    // Seen through the door, the glow brightens the ring around the lamp
    // by a good deal over the same view without sprites.
    const ScreenPoint seen = project(seeing_camera, lamp[0], lamp[1], lamp[2]);
    const int without_sprites = ring_light(frame(sprites_on_after - 1), seen);
    const int glowing = ring_light(frame(hide_after), seen);
    EXPECT_GT(glowing - without_sprites, 15000) << glowing << " against " << without_sprites;
    // And the lamp's own middle is where the camera projects it: the
    // brightest spot there is warm white.
    const Colour middle = colour_at(frame(hide_after), seen.column(), seen.row());
    EXPECT_GT(middle[0], 230);
    EXPECT_GT(middle[1], 200);

    // Hidden behind the pillar, the glow goes over some frames: the query
    // answers two frames late, then each frame takes a sixth of the fade
    // away; the ring never brightens meanwhile and ends as the pillar alone.
    const ScreenPoint hidden = project(hidden_camera, lamp[0], lamp[1], lamp[2]);
    std::vector<int> fading_out;
    for (uint32_t number = hide_after + 1; number <= show_after; ++number) {
        fading_out.push_back(ring_light(frame(number), hidden));
    }
    std::string trace;
    for (const int light : fading_out) {
        trace += " " + std::to_string(light);
    }
    for (size_t index = 1; index < fading_out.size(); ++index) {
        EXPECT_LE(fading_out[index], fading_out[index - 1] + 300) << "frame " << hide_after + 1 + index << trace;
    }
    const int settled = fading_out.back();
    EXPECT_GT(fading_out.front() - settled, 10000) << trace;
    // Neither at once nor never: some frames lie between full and gone.
    const auto between = std::count_if(fading_out.begin(), fading_out.end(), [&](int light) {
        return light < fading_out.front() - 2000 && light > settled + 2000;
    });
    EXPECT_GE(between, 3) << trace;
    EXPECT_EQ(fading_out[fading_out.size() - 3], settled) << "faded out for good while hidden" << trace;

    // Seen again, it comes back over frames to what it was.
    std::vector<int> fading_in;
    for (uint32_t number = show_after + 1; number <= last_frame; ++number) {
        fading_in.push_back(ring_light(frame(number), seen));
    }
    trace.clear();
    for (const int light : fading_in) {
        trace += " " + std::to_string(light);
    }
    for (size_t index = 1; index < fading_in.size(); ++index) {
        EXPECT_GE(fading_in[index] + 300, fading_in[index - 1]) << "frame " << show_after + 1 + index << trace;
    }
    EXPECT_LT(fading_in.front(), glowing - 10000) << trace;
    EXPECT_NEAR(fading_in.back(), glowing, 600) << trace;
    const auto rising = std::count_if(fading_in.begin(), fading_in.end(), [&](int light) {
        return light > fading_in.front() + 2000 && light < glowing - 2000;
    });
    EXPECT_GE(rising, 2) << trace;
}

// The quick keys in the whole program: F5 saves the world with its sprites;
// the sprites are then destroyed and are drawn again, where they were, once
// F9 has loaded the save.
constexpr uint32_t scan_f5 = 0x3F;
constexpr uint32_t scan_f9 = 0x43;
constexpr uint32_t before_save = 30, save_pressed = 31, save_released = 34, sprites_destroyed = 40, gone_frame = 45,
                   load_pressed = 46, load_released = 49, loaded_frame = 70;

platform::FakeInputBackend quick_keys;

void save_destroy_and_load(uint32_t frame) {
    switch (frame) {
    case save_pressed:
    case save_released:
        quick_keys.set_key(scan_f5, frame == save_pressed);
        break;
    case sprites_destroyed: {
        std::vector<core::ServerObject*> sprites;
        core::for_each_live_object(&renderer::sprite_server,
                                   [&sprites](core::ServerObject* sprite) { sprites.push_back(sprite); });
        for (core::ServerObject* const sprite : sprites) {
            core::destroy_object(sprite);
        }
        break;
    }
    case load_pressed:
    case load_released:
        quick_keys.set_key(scan_f9, frame == load_pressed);
        break;
    default:
        break;
    }
}

// Most of the plate's middle row is plate.
bool shows_plate(const test::Frame& frame) {
    const ScreenPoint left_end = project(level_camera, crate_x, crate_y + label_half_width, label_z);
    const ScreenPoint right_end = project(level_camera, crate_x, crate_y - label_half_width, label_z);
    int plate = 0, inside = 0;
    for (int x = left_end.column() + 2; x <= right_end.column() - 2; ++x, ++inside) {
        plate += is_plate(colour_at(frame, x, left_end.row())) ? 1 : 0;
    }
    return plate * 2 >= inside;
}

TEST(SampleSprites, TheSpritesComeBackFromAQuickSave) {
    if (test::run_in_fresh_process()) {
        return;
    }
    test::SampleCapture request;
    request.width = width;
    request.height = height;
    request.frames = {before_save, gone_frame, loaded_frame};
    request.before_start = [] { platform::set_input_backend(&quick_keys); };
    request.on_frame = &save_destroy_and_load;
    request.settings = steady_frames;
    test::ChildResult result;
    const std::vector<test::Frame> frames = test::run_sample_and_capture(request, &result);
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    for (const test::Frame& each : frames) {
        ASSERT_EQ(each.rgba.size(), size_t{width} * height * 4) << result.standard_error;
    }
    const ScreenPoint lamp_seen = project(level_camera, lamp[0], lamp[1], lamp[2]);
    EXPECT_TRUE(shows_plate(frames[0]));
    EXPECT_FALSE(shows_plate(frames[1])) << "the sprites were destroyed";
    EXPECT_LT(ring_light(frames[1], lamp_seen) + 10000, ring_light(frames[0], lamp_seen)) << "the glow went";
    EXPECT_TRUE(shows_plate(frames[2])) << "the load brought the plate back";
    EXPECT_NEAR(ring_light(frames[2], lamp_seen), ring_light(frames[0], lamp_seen), 1500) << "and the glow";
}

// The sample's own self-check saves the world into memory, loads it back and
// compares; it runs beside the level and its sprites, which are still there
// and drawn afterwards.
// It reports through configuration variable 27 (0x1FFF: every check passed)
// and asks the game to quit when a check fails.
constexpr uint32_t self_check_frames = 100;
constexpr uint32_t dm_levels = 27;

void report_self_check(uint32_t frame) {
    static bool reported = false;
    if (!reported && builtin_get_config_u32(dm_levels) == 0x1FFF) {
        reported = true;
        std::printf("self-check passed at frame %u with %u sprites\n", frame, renderer::sprite_server.get_live_count());
        std::fflush(stdout);
    }
}

TEST(SampleSprites, TheSamplesSelfCheckPassesWithTheSpritesInTheWorld) {
    if (test::run_in_fresh_process()) {
        return;
    }
    test::SampleCapture request;
    request.width = width;
    request.height = height;
    request.frames = {self_check_frames};
    request.on_frame = &report_self_check;
    request.settings = steady_frames;
    test::ChildResult result;
    const test::Frame frame = test::run_sample_and_capture(request, &result)[0];
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    ASSERT_EQ(frame.rgba.size(), size_t{width} * height * 4) << "the game quit early: " << result.standard_error;
    std::istringstream lines(result.standard_output);
    std::string line;
    bool passed = false;
    while (std::getline(lines, line)) {
        if (line.rfind("self-check passed", 0) == 0) {
            passed = true;
            EXPECT_NE(line.find("with 2 sprites"), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(passed) << result.standard_output;
    EXPECT_TRUE(shows_plate(frame));
}

}  // namespace
}  // namespace zolt
