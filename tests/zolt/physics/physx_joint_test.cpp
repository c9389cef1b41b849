/*
 * Makes joints the way a script does and checks what they do to boxes in a stepped world. The
 * usual path is this: acquire lends out the server's single descriptor and answers an owner
 * number, builtins fill fields under that number, create builds the joint from them, and release
 * ends the loan. While it lasts, a further acquire answers 0, so acquire and release must come in
 * pairs. Motion tests compare measured angles, positions and rates with values worked out by hand;
 * the rest cover field round trips, refused input, joint lists, saving and fatal errors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "libs/system/exit_code.h"
#include "physx_test_support.h"
#include "platform/physics/physics_joint.h"
#include "support/byte_streams.h"
#include "support/child_process.h"
#include "zolt/core/events/message.h"
#include "zolt/physics/physx_joint.h"
#include "zolt/physics/physx_joint_server.h"

namespace zolt::test {
namespace {

namespace ps = platform::physics;
namespace jp = physics::joint_property;
namespace ap = physics::actor_property;
using geometry::Quaternion;
using geometry::Vector3;

constexpr float pi = std::numbers::pi_v<float>;
constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

namespace jb {
// From linear_motions to slerp the builtins act on a finished joint and take its handle first;
// release and the setters from first_actor on take the owner number. create takes both, the handle
// first. The twins write the same field as the builtin they are named after.
constexpr uint32_t create = 378, linear_motions = 379, angular_motions = 380, position_drives = 381, drive_spring = 382,
                   velocity_drives = 383, force_limit = 384, slerp = 385, acquire = 435, release = 436,
                   first_actor = 437, second_actor = 438, anchor = 439, axis = 440, max_force = 441,
                   max_force_twin = 442, slerp_flag = 443, x_motion = 444, y_motion = 445, z_motion = 446,
                   swing1_motion = 447, swing2_motion = 448, twist_motion = 449, linear_limit = 450, swing1_limit = 451,
                   swing2_limit = 452, twist_low = 453, twist_high = 454, x_position_drive = 455,
                   x_velocity_drive = 457, swing_position_drive = 467, twist_position_drive = 471,
                   twist_velocity_drive = 473, disable_twist_velocity_drive = 474, slerp_position_drive = 475,
                   disable_slerp_position_drive = 476, slerp_flag_twin = 479, projection = 480, no_projection = 481,
                   gear = 482, no_gear = 483;
}  // namespace jb

// A call as a script makes it; "owner" stands first and is filled in.
struct Call {
    uint32_t id;
    std::vector<uint32_t> arguments;
};

// Float arguments reach a builtin as 32-bit words. A call that mixes in a plain integer, such as
// the side index of an anchor, can't use this and lists its words one by one.
std::vector<uint32_t> words(std::initializer_list<float> values) {
    std::vector<uint32_t> out;
    for (const float value : values) {
        out.push_back(word(value));
    }
    return out;
}

// Each length is spelled out because call_builtin_words is given its words as a braced list. One
// value after the owner makes 2, an anchor or a limit 5, an axis with its normal 8. A builtin with
// another count, 6 for instance, needs a case of its own or the test fails here. FAIL returns from
// the function, which must therefore stay void.
void call_owned(uint32_t owner, const Call& call) {
    std::vector<uint32_t> arguments = {owner};
    arguments.insert(arguments.end(), call.arguments.begin(), call.arguments.end());
    switch (arguments.size()) {
    case 1:
        call_builtin_words(call.id, {arguments[0]});
        break;
    case 2:
        call_builtin_words(call.id, {arguments[0], arguments[1]});
        break;
    case 3:
        call_builtin_words(call.id, {arguments[0], arguments[1], arguments[2]});
        break;
    case 4:
        call_builtin_words(call.id, {arguments[0], arguments[1], arguments[2], arguments[3]});
        break;
    case 5:
        call_builtin_words(call.id, {arguments[0], arguments[1], arguments[2], arguments[3], arguments[4]});
        break;
    case 8:
        call_builtin_words(call.id, {arguments[0], arguments[1], arguments[2], arguments[3], arguments[4], arguments[5],
                                     arguments[6], arguments[7]});
        break;
    default:
        FAIL() << "no call shape for " << arguments.size() << " arguments";
    }
}

const ps::D6JointDescriptor& lent() {
    return physics::physx_server.get_joint_descriptor().descriptor;
}

// Compares raw bytes, padding included, so the copy to compare with must come from memcpy; plain
// assignment need not carry the padding over.
bool same_descriptor(const ps::D6JointDescriptor& a, const ps::D6JointDescriptor& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void expect_same_vector(const Vector3& actual, const Vector3& expected) {
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.z, expected.z);
}

// Holds for a turn about world x alone, whose quaternion is (sin(a/2), 0, 0, cos(a/2)): a turn of
// pi/6 gives 0.259 and 0.966, and twice their arctangent is 0.524 again. The sign is kept, so a
// fall below level reads as negative.
float twist_angle(const physics::PhysXActor* actor) {
    const Quaternion q = actor->get_sdk_actor()->get_global_orientation();
    return 2.0f * std::atan2(q.x, q.w);
}

// Wraps the steps of making a joint in helpers that go through the same builtins a script calls,
// so the tests cover the argument order and the answers too. A joint object and its SDK joint are
// separate things: make_joint gives the first, create the second.
class PhysXJoints : public PhysXWorld {
protected:
    static physics::PhysXJoint* make_joint() {
        return static_cast<physics::PhysXJoint*>(physics::physx_joint_server.create_object_internal(0));
    }

    // Answers 0 when the descriptor is already lent, which is why 0 can't be an owner number.
    static uint32_t acquire() { return call_builtin_words(jb::acquire).word(); }
    static void release(uint32_t owner) { call_builtin_words(jb::release, {owner}); }
    // Answers 1 when the joint was made and 0 when it was refused. A refusal leaves the descriptor
    // lent with its fields, so the caller can change one and try again, and still has to release
    // it.
    static uint32_t create(physics::PhysXJoint* joint, uint32_t owner) {
        return call_builtin_words(jb::create, {joint->get_handle(), owner}).word();
    }

    // A hinge about world x through (0, 0, 5), from the world to a unit box
    // whose centre hangs one unit along +y from it; every axis locked but the
    // twist.
    static physics::PhysXJoint* make_hinge(physics::PhysXActor* box, const std::vector<Call>& extra = {}) {
        // Only the second side gets an actor. The first stays unset, which stands for the world,
        // so its anchor and axis are in world coordinates and the box's are in its own frame.
        const uint32_t owner = acquire();
        call_builtin_words(jb::second_actor, {owner, box->get_handle()});
        call_owned(owner, {jb::anchor, {0, word(0), word(0), word(5)}});
        // Both anchors must name one point, or the joint starts out strained: a box at (0, 1, 5)
        // puts its local (0, -1, 0) at (0, 0, 5), the world's anchor. Callers therefore place the
        // box there.
        call_owned(owner, {jb::anchor, {1, word(0), word(-1), word(0)}});
        for (const uint32_t which : {0u, 1u}) {
            // Axis x and normal y, the same on both sides, so an unturned box starts with a twist
            // of zero. The two must be unit vectors at right angles; the builtin refuses others.
            call_owned(owner, {jb::axis, {which, word(1), word(0), word(0), word(0), word(1), word(0)}});
        }
        for (const uint32_t motion : {jb::x_motion, jb::y_motion, jb::z_motion, jb::swing1_motion, jb::swing2_motion}) {
            call_owned(owner, {motion, {ps::joint_motion::locked}});
        }
        // These come last so that they can undo what was set above: the drive tests free the x
        // motion that the loop has just locked.
        for (const Call& call : extra) {
            call_owned(owner, call);
        }
        physics::PhysXJoint* const joint = make_joint();
        EXPECT_EQ(create(joint, owner), 1u);
        release(owner);
        return joint;
    }
};

// The box starts level with the hinge and swings down until its limit stops it. Its resting angle
// is the low limit turned into radians: -0.125 turns are -pi/4, or -0.785, and -0.0625 are -pi/8.
// The high limit, 0.125 or 0.25 turns, plays no part.
TEST_F(PhysXJoints, HingeWithTwistLimitsStopsAtItsLimitUnderGravity) {
    struct Case {
        float low_turns;
        float high_turns;
        float expected_radians;
    };
    // The box falls towards negative twist: the low limit holds it.
    for (const Case& c : {Case{-0.125f, 0.125f, -pi / 4}, Case{-0.0625f, 0.25f, -pi / 8}}) {
        physics::PhysXActor* const box = add_box({0, 1, 5}, 0.25f);
        physics::PhysXJoint* const joint = make_hinge(box, {{jb::twist_motion, {ps::joint_motion::limited}},
                                                            {jb::twist_low, words({c.low_turns, 0, 0, 0})},
                                                            {jb::twist_high, words({c.high_turns, 0, 0, 0})}});
        float lowest = 0.0f;
        for (int step = 0; step < 240; ++step) {
            step_main();
            // Taken after every step, since an overshoot that has swung back by the end wouldn't
            // show in the final angle.
            lowest = std::min(lowest, twist_angle(box));
        }
        EXPECT_NEAR(twist_angle(box), c.expected_radians, 0.03f) << c.low_turns;
        EXPECT_GT(lowest, c.expected_radians - 0.06f) << "never swings far past the limit";
        const Vector3 centre = box->get_sdk_actor()->get_global_position();
        EXPECT_NEAR(std::hypot(centre.y, centre.z - 5.0f), 1.0f, 0.01f) << "the hinge holds its anchor";
        EXPECT_EQ(get(joint, jp::state).get_u32(), 1u);
        physics::physx_actor_server.destroy_object_internal(box);
        EXPECT_FALSE(physics::physx_joint_server.get_joint(joint->get_handle()) != nullptr)
            << "the box took its joint with it";
    }
}

// The builtin's 1000 is the drive's force limit, enough to bring the box to its target within 60
// steps. Both sides of the angular case are in turns, so a target of 0.5 asks for half a turn per
// second and the box's own property must read 0.5 as well.
TEST_F(PhysXJoints, VelocityDrivesReachTheirTargetVelocity) {
    call_builtin_words(builtin::set_gravity, {0, 0, 0});
    struct Case {
        const char* name;
        std::vector<Call> setup;
        uint32_t target_property;
        Vector3 target;
        uint32_t measured_property;
    };
    // make_hinge locks x and leaves the twist free, so the linear case has to free x before its
    // drive can move anything, while the twist case needs no motion call.
    const Case cases[] = {
        {"twist",
         {{jb::twist_velocity_drive, words({1000})}},
         jp::drive_angular_velocity,
         {0.5f, 0, 0},
         ap::angular_velocity},
        {"x",
         {{jb::x_motion, {ps::joint_motion::free}}, {jb::x_velocity_drive, words({1000})}},
         jp::drive_linear_velocity,
         {1.5f, 0, 0},
         ap::linear_velocity},
    };
    for (const Case& c : cases) {
        physics::PhysXActor* const box = add_box({0, 1, 5}, 0.25f);
        physics::PhysXJoint* const joint = make_hinge(box, c.setup);
        EXPECT_TRUE(set_vector(joint, c.target_property, c.target));
        step_main(60);
        const Vector3 measured = get_vector(box, c.measured_property);
        EXPECT_NEAR(measured.x, c.target.x, 0.02f) << c.name;
        EXPECT_NEAR(get_vector(joint, c.target_property).x, c.target.x, 1e-6f) << c.name;
        physics::physx_actor_server.destroy_object_internal(box);
    }
}

TEST_F(PhysXJoints, PositionDrivesSettleAtTheirTarget) {
    call_builtin_words(builtin::set_gravity, {0, 0, 0});
    // Along the joint's x the box's anchor moves off the world's by the
    // target; about it the box turns by the target's angle.
    physics::PhysXActor* const slider = add_box({0, 1, 5}, 0.25f);
    // Spring 200 and damping 30 pull the slide to its target. World anchor and box anchor both lie
    // at x = 0 at the start, so a target of 0.5 puts the box's centre at x = 0.5.
    physics::PhysXJoint* const slide =
        make_hinge(slider, {{jb::x_motion, {ps::joint_motion::free}}, {jb::x_position_drive, words({200, 30})}});
    EXPECT_TRUE(set_vector(slide, jp::drive_position, {0.5f, 0, 0}));
    physics::PhysXActor* const turner = add_box({0, 11, 5}, 0.25f);
    // make_hinge can't serve here, as its world anchor is fixed at y = 0. This one sits at (0, 10,
    // 5), where a box at y = 11 has its local (0, -1, 0), and keeps the two boxes well apart.
    const uint32_t owner = acquire();
    call_builtin_words(jb::second_actor, {owner, turner->get_handle()});
    call_owned(owner, {jb::anchor, {0, word(0), word(10), word(5)}});
    call_owned(owner, {jb::anchor, {1, word(0), word(-1), word(0)}});
    for (const uint32_t which : {0u, 1u}) {
        call_owned(owner, {jb::axis, {which, word(1), word(0), word(0), word(0), word(1), word(0)}});
    }
    for (const uint32_t motion : {jb::x_motion, jb::y_motion, jb::z_motion, jb::swing1_motion, jb::swing2_motion}) {
        call_owned(owner, {motion, {ps::joint_motion::locked}});
    }
    call_owned(owner, {jb::twist_position_drive, words({20, 3})});
    physics::PhysXJoint* const turn = make_joint();
    ASSERT_EQ(create(turn, owner), 1u);
    release(owner);
    core::Property orientation;
    // A turn of pi/6 about x as a quaternion: half the angle goes into sine and cosine, which
    // gives (0.259, 0, 0, 0.966). twist_angle doubles it again, so the turner must settle at pi/6.
    const float sixth[4] = {std::sin(pi / 12), 0, 0, std::cos(pi / 12)};
    orientation.set_floats(jp::drive_orientation, sixth, 4);
    EXPECT_TRUE(turn->set_property(jp::drive_orientation, orientation));
    step_main(300);
    EXPECT_NEAR(slider->get_sdk_actor()->get_global_position().x, 0.5f, 0.02f);
    EXPECT_NEAR(twist_angle(turner), pi / 6, 0.02f);
}

TEST_F(PhysXJoints, BreakForceHoldsBelowItAndBreaksAboveWithOneMessage) {
    // Limits and loads are told in weights of the box, so the outcome can be read off the row: 1 +
    // 0.3 stays below 1.5 and holds, 1 + 1 exceeds it and breaks, and 0.8 breaks under the box's
    // own weight. The last row repeats that without a recipient and expects no message.
    struct Case {
        float max_force_in_weights;
        float extra_load_in_weights;
        bool breaks;
        bool has_recipient;
    };
    const Case cases[] = {
        {1.5f, 0.0f, false, true}, {1.5f, 0.3f, false, true}, {1.5f, 1.0f, true, true},
        {0.8f, 0.0f, true, true},  {0.8f, 0.0f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.max_force_in_weights << " " << c.extra_load_in_weights);
        // The box hangs straight below its anchor: the centre at 4.5 plus the local 0.5 makes 5.
        // Its weight then pulls along the line through the anchor and adds no turning load.
        physics::PhysXActor* const box = add_box({0, 0, 4.5f}, 0.5f);
        const float weight = get(box, ap::mass).get_float() * 9.81f;
        const uint32_t owner = acquire();
        call_builtin_words(jb::second_actor, {owner, box->get_handle()});
        call_owned(owner, {jb::anchor, {0, word(0), word(0), word(5)}});
        call_owned(owner, {jb::anchor, {1, word(0), word(0), word(0.5f)}});
        for (const uint32_t motion :
             {jb::x_motion, jb::y_motion, jb::z_motion, jb::swing1_motion, jb::swing2_motion, jb::twist_motion}) {
            call_owned(owner, {motion, {ps::joint_motion::locked}});
        }
        call_owned(owner, {jb::max_force, words({c.max_force_in_weights * weight})});
        physics::PhysXJoint* const joint = make_joint();
        ASSERT_EQ(create(joint, owner), 1u);
        release(owner);
        Recipient* const recipient = recipients.create(false);
        if (c.has_recipient) {
            set_u32(joint, jp::recipient, recipient->get_handle());
            set_u32(joint, jp::event_word, clock_1_event_word);
        }
        float impulse = 0.0f;
        uint32_t message_time = 0;
        // Writes into locals of this round, so the recipient is destroyed at the end of the round,
        // before they go.
        recipient->action = [&](core::Message* message) {
            core::Property out;
            EXPECT_TRUE(message->get_property(core::property_id::joint_message::impulse, out));
            impulse = out.get_float();
            EXPECT_TRUE(message->get_property(core::property_id::joint_message::time, out));
            message_time = out.get_u32();
            EXPECT_EQ(message->get_sender(), joint->get_handle());
        };
        deliveries.clear();
        for (int step = 0; step < 90; ++step) {
            // Given anew before every step, so that the extra pull lasts as long as the weight it
            // is added to. A factor of 0 gives no pull and leaves the weight alone.
            call_builtin_words(builtin::add_force,
                               {box->get_handle(), 0, 0, word(-c.extra_load_in_weights * weight), 0});
            step_main();
            frame();
        }
        // State 1 is a working joint, 2 a broken one. With or without a recipient, the state must
        // change all the same.
        EXPECT_EQ(get(joint, jp::state).get_u32(), c.breaks ? 2u : 1u);
        const size_t expected_messages = c.breaks && c.has_recipient ? 1 : 0;
        EXPECT_EQ(deliveries.size(), expected_messages);
        if (expected_messages == 1) {
            EXPECT_EQ(deliveries[0].id & 0xFF0000, physics::physics_message::joint_broke);
            EXPECT_EQ(deliveries[0].recipient, recipient->get_handle());
            EXPECT_GT(impulse, 0.0f);
            // The time in the message lies on a step boundary: it divides by the ticks of a main
            // step with nothing left over.
            EXPECT_EQ(message_time % physics::main_step_ticks, 0u);
        }
        const float z = box->get_sdk_actor()->get_global_position().z;
        if (c.breaks) {
            EXPECT_LT(z, 0.0f) << "a broken joint lets the box fall";
        } else {
            EXPECT_NEAR(z, 4.5f, 0.02f);
        }
        physics::physx_actor_server.destroy_object_internal(box);
        recipients.destroy_object_internal(recipient);
    }
}

// No builtin sets the break torque; the SDK's descriptor does. A box held
// at arm's length by a fixed joint loads it with the torque of its weight
// about the anchor; the pull of its weight alone is not torque the joint
// carries.
TEST_F(PhysXJoints, BreakTorqueIsTheTurnTheJointHoldsNotThePullsMoment) {
    // Twice the same box and arm, with the limit at 1.5 and at 0.7 times the load: the first holds
    // with state 1, the second breaks with state 2.
    for (const float torque_in_loads : {1.5f, 0.7f}) {
        physics::PhysXActor* const box = add_box({1, 0, 5}, 0.25f);
        const float load = get(box, ap::mass).get_float() * 9.81f * 1.0f;
        // This descriptor is a local one, so nothing is lent and nothing needs releasing. Actor 0
        // keeps its default, the world; the local anchor (-1, 0, 0) of a box at (1, 0, 5) meets
        // the world's at (0, 0, 5).
        ps::D6JointDescriptor descriptor;
        descriptor.actors[1] = box->get_sdk_actor();
        descriptor.local_anchor[0] = {0, 0, 5};
        descriptor.local_anchor[1] = {-1, 0, 0};
        descriptor.x_motion = descriptor.y_motion = descriptor.z_motion = ps::joint_motion::locked;
        descriptor.swing1_motion = descriptor.swing2_motion = descriptor.twist_motion = ps::joint_motion::locked;
        descriptor.max_torque = torque_in_loads * load;
        physics::PhysXJoint* const joint = make_joint();
        joint->attach_sdk_joint(physics::physx_server.create_joint(descriptor));
        step_main(30);
        EXPECT_EQ(get(joint, jp::state).get_u32(), torque_in_loads > 1.0f ? 1u : 2u) << torque_in_loads;
        physics::physx_actor_server.destroy_object_internal(box);
    }
}

// A box torn a metre off its hinge, or turned about its locked swing: with
// projection one step puts it back within the projection distance and
// angle; without, the solver only starts pulling it back.
TEST_F(PhysXJoints, ProjectionPutsADriftedSideBackOnItsAnchor) {
    call_builtin_words(builtin::set_gravity, {0, 0, 0});
    // The angle is given in turns: 0.05 are 0.314 radians. The drifts set below, an error of
    // hypot(1, 1) - 1 = 0.414 or a swing of 1.047, start well outside these bounds and also
    // outside the 1.5 times that the run without projection has to exceed.
    constexpr float distance = 0.1f, angle_turns = 0.05f;
    const float half_turn_z = std::sin(pi / 6);
    for (const bool turned : {false, true}) {
        for (const bool projected : {true, false}) {
            SCOPED_TRACE(testing::Message() << (turned ? "turned" : "moved") << (projected ? ", projected" : ""));
            physics::PhysXActor* const box = add_box({0, 1, 5}, 0.25f);
            std::vector<Call> extra;
            if (projected) {
                extra.push_back({jb::projection, words({distance, angle_turns})});
            }
            make_hinge(box, extra);
            if (turned) {
                // A third of a half turn about z: about the hinge's second
                // swing, which it holds locked.
                core::Property orientation;
                const float lanes[4] = {0, 0, half_turn_z, std::cos(pi / 6)};
                orientation.set_floats(ap::orientation, lanes, 4);
                EXPECT_TRUE(box->set_property(ap::orientation, orientation));
            } else {
                set_vector(box, ap::position, {0, 1, 6});
            }
            step_main();
            const Vector3 centre = box->get_sdk_actor()->get_global_position();
            const Quaternion q = box->get_sdk_actor()->get_global_orientation();
            // The twist is free: the centre may stand anywhere a unit from
            // the hinge, turned about x only.
            const float error = std::fabs(std::hypot(centre.y, centre.z - 5.0f) - 1.0f) + std::fabs(centre.x);
            // The hypotenuse of y and z is the sine of half the swing, whatever the twist: 0.5 at
            // the start of the turned case, so 2 x asin(0.5) = 1.047. The min keeps a sum rounded
            // to just above 1 from giving a NaN.
            const float swing = 2.0f * std::asin(std::min(1.0f, std::hypot(q.y, q.z)));
            const float limit = turned ? angle_turns * 2 * pi : distance;
            const float measured = turned ? swing : error;
            if (projected) {
                EXPECT_LE(measured, limit);
            } else {
                EXPECT_GT(measured, limit * 1.5f);
            }
            physics::physx_actor_server.destroy_object_internal(box);
        }
    }
}

// Four light links hang from the world by ball joints, a heavy weight at
// the end, and swing down from level: the solver lets the links pull apart
// at their joints; with projection no joint's anchors stand further apart
// than its projection distance after any step.
TEST_F(PhysXJoints, ProjectedChainLinksNeverStrayBeyondTheProjectionDistance) {
    constexpr float distance = 0.02f;
    constexpr int link_count = 4;
    constexpr float half = 0.1f, weight_half = 0.6f;
    for (const bool projected : {true, false}) {
        std::vector<physics::PhysXActor*> links;
        // first is null for the link that hangs from the world; anchors[0] is then a world point,
        // otherwise a point in first's own frame.
        struct Pair {
            physics::PhysXActor* first;
            physics::PhysXActor* second;
            Vector3 anchors[2];
        };
        std::vector<Pair> pairs;
        float y = 0.0f;
        for (int index = 0; index <= link_count; ++index) {
            // y is the near face of the next box: links are centred at 0.1, 0.3, 0.5 and 0.7, and
            // the weight, starting at 0.8, at 1.4. Faces touch, so each joint's two anchors begin
            // at the same point. Only the last box is larger, hence half fits every earlier link's
            // far face.
            const float size = index < link_count ? half : weight_half;
            physics::PhysXActor* const link = add_box({0, y + size, 5}, size);
            const Vector3 near{0, -size, 0};
            pairs.push_back({links.empty() ? nullptr : links.back(),
                             link,
                             {links.empty() ? Vector3{0, 0, 5} : Vector3{0, half, 0}, near}});
            links.push_back(link);
            y += 2 * size;
        }
        for (const Pair& pair : pairs) {
            const uint32_t owner = acquire();
            if (pair.first != nullptr) {
                call_builtin_words(jb::first_actor, {owner, pair.first->get_handle()});
            }
            call_builtin_words(jb::second_actor, {owner, pair.second->get_handle()});
            for (uint32_t which = 0; which < 2; ++which) {
                const Vector3& at = pair.anchors[which];
                call_owned(owner, {jb::anchor, {which, word(at.x), word(at.y), word(at.z)}});
            }
            // Only the three linear motions are locked; the angular ones keep their default, which
            // lets each link turn about its joint.
            for (const uint32_t motion : {jb::x_motion, jb::y_motion, jb::z_motion}) {
                call_owned(owner, {motion, {ps::joint_motion::locked}});
            }
            if (projected) {
                call_owned(owner, {jb::projection, words({distance, 0.25f})});
            }
            ASSERT_EQ(create(make_joint(), owner), 1u);
            release(owner);
        }
        const auto world_anchor = [](const physics::PhysXActor* actor, const Vector3& local) {
            if (actor == nullptr) {
                return local;
            }
            const ps::Actor& sdk = *actor->get_sdk_actor();
            return sdk.get_global_position() + geometry::rotate(sdk.get_global_orientation(), local);
        };
        float widest = 0.0f;
        for (int step = 0; step < 120; ++step) {
            step_main();
            for (const Pair& pair : pairs) {
                widest = std::max(widest, geometry::length(world_anchor(pair.first, pair.anchors[0]) -
                                                           world_anchor(pair.second, pair.anchors[1])));
            }
        }
        EXPECT_LT(links.back()->get_sdk_actor()->get_global_position().z, 4.0f) << "the chain swung down";
        if (projected) {
            EXPECT_LE(widest, distance + 1e-4f);
        } else {
            EXPECT_GT(widest, distance * 2) << "the solver alone lets the chain stretch";
        }
        for (physics::PhysXActor* link : links) {
            physics::physx_actor_server.destroy_object_internal(link);
        }
    }
}

// A hinge whose high twist limit has a spring: the box swung into it passes
// the limit as far as its swing's energy carries it against the spring, and
// comes back past it half the spring's period about the hinge later.
TEST_F(PhysXJoints, SoftLimitIsPassedAndTurnsBackAtItsSpringsPeriod) {
    call_builtin_words(builtin::set_gravity, {0, 0, 0});
    constexpr float limit_turns = 0.05f, swing_rate = 2.0f;
    const float limit = limit_turns * 2 * pi;
    for (const float spring : {2.0f, 8.0f}) {
        SCOPED_TRACE(spring);
        physics::PhysXActor* const box = add_box({0, 1, 5}, 0.25f);
        make_hinge(box, {{jb::twist_motion, {ps::joint_motion::limited}},
                         {jb::twist_low, words({-0.25f, 0, 0, 0})},
                         {jb::twist_high, words({limit_turns, 0, spring, 0})}});
        // Damping would take energy out of the swing, and both the turning time and the depth
        // below assume that none is lost.
        EXPECT_TRUE(set_float(box, ap::angular_damping, 0.0f));
        const float mass = get(box, ap::mass).get_float();
        // About the hinge, a unit from the box's centre.
        const float inertia = get_vector(box, ap::mass_inertia).x + mass;
        // Radians per second. The inertia above is moved from the centre to the hinge by the
        // parallel axis rule, the box's own plus mass times the squared distance of 1. A spring of
        // 8 instead of 2 doubles the frequency, so both the time past the limit and the depth
        // halve.
        const float frequency = std::sqrt(spring / inertia);
        set_vector(box, ap::angular_velocity, {swing_rate / (2 * pi), 0, 0});
        // A centre one unit out along +y moves along +z at the angular rate itself. The two
        // velocities have to agree, or the joint would correct the box at the first step and
        // change its energy.
        set_vector(box, ap::linear_velocity, {0, 0, swing_rate});
        int entered = -1, left = -1;
        float farthest = 0.0f;
        for (int step = 0; step < 600 && left < 0; ++step) {
            step_main();
            const float angle = twist_angle(box);
            // entered is the first step found past the limit and left the first one after it back
            // inside; both start at -1, which marks an event that hasn't happened.
            if (entered < 0 && angle > limit) {
                entered = step;
            }
            if (entered >= 0 && angle <= limit) {
                left = step;
            }
            farthest = std::max(farthest, angle - limit);
        }
        ASSERT_GE(entered, 0) << "never reached the limit";
        ASSERT_GE(left, 0) << "never came back";
        const float half_period = pi / frequency;
        const float step_time = physics::main_scene_time_step;
        // Half a period is pi over the frequency. Crossings are seen only at whole steps, so one
        // step is allowed on top of 5 percent.
        EXPECT_NEAR(static_cast<float>(left - entered) * step_time, half_period, half_period * 0.05f + step_time);
        // At the farthest point the swing's energy sits in the spring: inertia times the rate
        // squared equals spring times the depth squared, so the depth is the rate over the
        // frequency.
        EXPECT_NEAR(farthest, swing_rate / frequency, swing_rate / frequency * 0.05f);
        EXPECT_LT(twist_angle(box), limit) << "turned back";
        physics::physx_actor_server.destroy_object_internal(box);
    }
}

// Two boxes on one axis, joined by a joint free to twist with a gear: the
// first set turning drives the second the same way round at the first's
// rate over the ratio. The gear pushes each side as teeth on fixed axles
// would, the second with ratio times the first's push.
TEST_F(PhysXJoints, GearTurnsTheSecondSideAtTheFirstsRateOverTheRatio) {
    call_builtin_words(builtin::set_gravity, {0, 0, 0});
    constexpr float start_turns = 1.0f;
    for (const float ratio : {2.0f, 0.5f, 0.0f}) {
        SCOPED_TRACE(ratio);
        physics::PhysXActor* const first = add_box({0, 0, 5}, 0.25f);
        physics::PhysXActor* const second = add_box({1, 0, 5}, 0.25f);
        const uint32_t owner = acquire();
        call_builtin_words(jb::first_actor, {owner, first->get_handle()});
        call_builtin_words(jb::second_actor, {owner, second->get_handle()});
        call_owned(owner, {jb::anchor, {0, word(0.5f), word(0), word(0)}});
        call_owned(owner, {jb::anchor, {1, word(-0.5f), word(0), word(0)}});
        for (const uint32_t which : {0u, 1u}) {
            call_owned(owner, {jb::axis, {which, word(1), word(0), word(0), word(0), word(1), word(0)}});
        }
        for (const uint32_t motion : {jb::x_motion, jb::y_motion, jb::z_motion, jb::swing1_motion, jb::swing2_motion}) {
            call_owned(owner, {motion, {ps::joint_motion::locked}});
        }
        if (ratio > 0.0f) {
            call_owned(owner, {jb::gear, words({ratio})});
        }
        ASSERT_EQ(create(make_joint(), owner), 1u);
        release(owner);
        for (physics::PhysXActor* box : {first, second}) {
            EXPECT_TRUE(set_float(box, ap::angular_damping, 0.0f));
        }
        set_vector(first, ap::angular_velocity, {start_turns, 0, 0});
        step_main(60);
        const float first_rate = get_vector(first, ap::angular_velocity).x;
        const float second_rate = get_vector(second, ap::angular_velocity).x;
        if (ratio == 0.0f) {
            EXPECT_NEAR(first_rate, start_turns, 0.01f) << "no gear: the second stays still";
            EXPECT_NEAR(second_rate, 0.0f, 0.01f);
        } else {
            // Equal boxes: first = start - push, second = ratio x push and
            // first = ratio x second.
            EXPECT_NEAR(second_rate, start_turns * ratio / (1.0f + ratio * ratio), 0.01f);
            // The three relations together give push = start / (1 + ratio x ratio). For a ratio of
            // 2 the second turns at 2 / 5 = 0.4 and the first at 0.8; for 0.5 they are 0.4 and
            // 0.2.
            EXPECT_NEAR(first_rate, ratio * second_rate, 0.01f);
        }
        physics::physx_actor_server.destroy_object_internal(first);
        physics::physx_actor_server.destroy_object_internal(second);
    }
}

TEST_F(PhysXJoints, SaveRecordKeepsTheWordsAndLoadComesBackWithoutAnSdkJoint) {
    physics::PhysXActor* const box = add_box({0, 1, 5}, 0.25f);
    physics::PhysXJoint* const joint = make_hinge(box);
    set_u32(joint, jp::user_value, 77);
    // A value that survives the setter whole; 0x12345678 would be cut to 0x10000000, and the saved
    // word would not match what was written.
    set_u32(joint, jp::event_word, 0x84000000);
    set_u32(joint, jp::recipient, 0x01300005);
    set_u32(joint, jp::associated_object, 0x01300006);
    ByteSaveStream stream;
    joint->save(stream);
    // The order of these six words is the save format: the joint's handle, its context handle, the
    // associated object, the recipient, the event word and the user value. Motions, limits and
    // anchors aren't among them, so a loaded joint has no SDK joint.
    EXPECT_EQ(stream.get_words(), (std::vector<uint32_t>{joint->get_handle(), joint->get_context_handle(), 0x01300006,
                                                         0x01300005, 0x84000000, 77}));
    const std::vector<uint8_t> bytes = stream.get_bytes();
    // Skips the four bytes of the handle, as load starts at the second word; the copy already has
    // a handle of its own.
    ByteLoadStream load(std::vector<uint8_t>(bytes.begin() + 4, bytes.end()));
    physics::PhysXJoint* const copy = make_joint();
    ASSERT_TRUE(copy->load(load));
    EXPECT_EQ(copy->get_sdk_joint(), nullptr);
    EXPECT_EQ(get(copy, jp::has_sdk_object).get_u32(), 0u);
    EXPECT_EQ(get(copy, jp::recipient).get_u32(), 0x01300005u);
    EXPECT_EQ(get(copy, jp::user_value).get_u32(), 77u);
    EXPECT_EQ(copy->get_link(0).slot, nullptr);
    physics::physx_joint_server.destroy_object_internal(copy);
}

// Each row fills one field through its builtin on top of a joint from a box
// to the world; the joint made from it reads the field back as written.
TEST_F(PhysXJoints, EveryDescriptorFieldRoundTripsThroughCreateAndReadBack) {
    using Check = std::function<bool(const ps::D6JointDescriptor&)>;
    // The check runs twice per row, first on the lent descriptor and then on the one read back
    // from the joint, so it must hold for both.
    struct Row {
        const char* name;
        std::vector<Call> calls;
        Check check;
    };
    const auto v = [](const Vector3& a, float x, float y, float z) { return a.x == x && a.y == y && a.z == z; };
    // Swing and twist limits go in as turns and come out as radians, so a row's 0.5 is checked
    // against pi and 0.125 against pi/4; linear limits are kept as given.
    const auto limit = [](const ps::JointLimit& l, float value, float restitution, float spring, float damping) {
        return l.value == value && l.restitution == restitution && l.spring == spring && l.damping == damping;
    };
    // type is a set of bits: 1 for position, 2 for velocity, 3 for both. Turning a drive off
    // clears its bit and leaves the spring, damping and force limit as they were.
    const auto drive = [](const ps::JointDrive& d, uint32_t type, float spring, float damping, float force) {
        return d.type == type && d.spring == spring && d.damping == damping && d.force_limit == force;
    };
    const float big = ps::JointDrive{}.force_limit;
    // Each row counts on a descriptor with its defaults restored: the gear row expects just its
    // own flag, although rows before it set the slerp flag.
    const std::vector<Row> rows = {
        {"anchor 0",
         {{jb::anchor, {0, word(1), word(2), word(3)}}},
         [&](auto& d) { return v(d.local_anchor[0], 1, 2, 3); }},
        {"anchor 1",
         {{jb::anchor, {1, word(-1), word(0.5f), word(0)}}},
         [&](auto& d) { return v(d.local_anchor[1], -1, 0.5f, 0); }},
        {"axis 0",
         {{jb::axis, {0, word(0), word(1), word(0), word(0), word(0), word(1)}}},
         [&](auto& d) { return v(d.local_axis[0], 0, 1, 0) && v(d.local_normal[0], 0, 0, 1); }},
        {"axis 1",
         {{jb::axis, {1, word(0), word(0), word(-1), word(0.6f), word(0.8f), word(0)}}},
         [&](auto& d) { return v(d.local_axis[1], 0, 0, -1) && v(d.local_normal[1], 0.6f, 0.8f, 0); }},
        {"max force", {{jb::max_force, words({10})}}, [](auto& d) { return d.max_force == 10.0f; }},
        {"max force twin", {{jb::max_force_twin, words({20})}}, [](auto& d) { return d.max_force == 20.0f; }},
        {"slerp flag", {{jb::slerp_flag, {1}}}, [](auto& d) { return d.flags == ps::d6_flag::slerp_drive; }},
        {"slerp flag twin", {{jb::slerp_flag_twin, {1}}}, [](auto& d) { return d.flags == ps::d6_flag::slerp_drive; }},
        {"x motion", {{jb::x_motion, {0}}}, [](auto& d) { return d.x_motion == 0; }},
        {"y motion", {{jb::y_motion, {1}}}, [](auto& d) { return d.y_motion == 1; }},
        {"z motion", {{jb::z_motion, {0}}}, [](auto& d) { return d.z_motion == 0; }},
        {"swing1 motion", {{jb::swing1_motion, {1}}}, [](auto& d) { return d.swing1_motion == 1; }},
        {"swing2 motion", {{jb::swing2_motion, {0}}}, [](auto& d) { return d.swing2_motion == 0; }},
        {"twist motion", {{jb::twist_motion, {1}}}, [](auto& d) { return d.twist_motion == 1; }},
        {"linear limit",
         {{jb::linear_limit, words({0.5f, 0.25f, 3, 4})}},
         [&](auto& d) { return limit(d.linear_limit, 0.5f, 0.25f, 3, 4); }},
        {"swing1 limit",
         {{jb::swing1_limit, words({0.5f, 1, 1, 2})}},
         [&](auto& d) { return limit(d.swing1_limit, pi, 1, 1, 2); }},
        {"swing2 limit",
         {{jb::swing2_limit, words({0.125f, 0, 5, 6})}},
         [&](auto& d) { return limit(d.swing2_limit, pi / 4, 0, 5, 6); }},
        {"twist low",
         {{jb::twist_low, words({-0.5f, 0.5f, 7, 8})}},
         [&](auto& d) { return limit(d.twist_limit.low, -pi, 0.5f, 7, 8); }},
        {"twist high",
         {{jb::twist_high, words({0.25f, 0.75f, 9, 10})}},
         [&](auto& d) { return limit(d.twist_limit.high, pi / 2, 0.75f, 9, 10); }},
        {"x position drive",
         {{jb::x_position_drive, words({-3, 2})}},
         [&](auto& d) { return drive(d.x_drive, 1, -3, 2, big); }},
        {"x both drives",
         {{jb::x_position_drive, words({3, 2})}, {jb::x_velocity_drive, words({7})}},
         [&](auto& d) { return drive(d.x_drive, 3, 3, 2, 7); }},
        {"swing position drive",
         {{jb::swing_position_drive, words({4, 5})}},
         [&](auto& d) { return drive(d.swing_drive, 1, 4, 5, big); }},
        {"twist velocity drive off again",
         {{jb::twist_velocity_drive, words({6})}, {jb::disable_twist_velocity_drive, {}}},
         [&](auto& d) { return drive(d.twist_drive, 0, 0, 0, 6); }},
        {"slerp drive off again",
         {{jb::slerp_position_drive, words({1, 1})}, {jb::disable_slerp_position_drive, {}}},
         [&](auto& d) { return drive(d.slerp_drive, 0, 1, 1, big); }},
        {"projection",
         {{jb::projection, words({0.2f, 0.125f})}},
         [](auto& d) {
             return d.projection_mode == 1 && d.projection_distance == 0.2f && d.projection_angle == pi / 4;
         }},
        {"projection off",
         {{jb::projection, words({0.2f, 0.125f})}, {jb::no_projection, {}}},
         [](auto& d) { return d.projection_mode == 0 && d.projection_distance == 0.2f; }},
        {"gear",
         {{jb::gear, words({2.5f})}},
         [](auto& d) { return d.flags == ps::d6_flag::gear_enabled && d.gear_ratio == 2.5f; }},
        {"gear off",
         {{jb::gear, words({2.5f})}, {jb::no_gear, {}}},
         [](auto& d) { return d.flags == 0 && d.gear_ratio == 2.5f; }},
    };
    physics::PhysXActor* const box = add_box({0, 0, 5});
    for (const Row& row : rows) {
        const uint32_t owner = acquire();
        call_builtin_words(jb::first_actor, {owner, box->get_handle()});
        for (const Call& call : row.calls) {
            call_owned(owner, call);
        }
        EXPECT_TRUE(row.check(lent())) << row.name << " in the descriptor";
        physics::PhysXJoint* const joint = make_joint();
        EXPECT_EQ(create(joint, owner), 1u) << row.name;
        release(owner);
        if (joint->get_sdk_joint() == nullptr) {
            continue;
        }
        ps::D6JointDescriptor back;
        joint->save_to_descriptor(back);
        EXPECT_TRUE(row.check(back)) << row.name << " read back";
        physics::physx_joint_server.destroy_object_internal(joint);
    }
}

TEST_F(PhysXJoints, DriveTargetsAndWordsRoundTripAsProperties) {
    physics::PhysXActor* const box = add_box({0, 1, 5}, 0.25f);
    physics::PhysXJoint* const joint = make_hinge(box);
    EXPECT_TRUE(set_u32(joint, jp::event_word, 0x12345678));
    EXPECT_EQ(get(joint, jp::event_word).get_u32(), 0x10000000u);
    EXPECT_EQ(get(joint, jp::event_word & 0xFFFFFF).get_u32(), 0x10000000u) << "the bare number reads too";
    EXPECT_TRUE(set_vector(joint, jp::drive_position, {1, 2, 3}));
    expect_same_vector(get_vector(joint, jp::drive_position), {1, 2, 3});
    EXPECT_TRUE(set_vector(joint, jp::drive_linear_velocity, {4, 5, 6}));
    expect_same_vector(get_vector(joint, jp::drive_linear_velocity), {4, 5, 6});
    EXPECT_TRUE(set_vector(joint, jp::drive_angular_velocity, {1, 0, 0}));
    EXPECT_NEAR(get_vector(joint, jp::drive_angular_velocity).x, 1.0f, 1e-6f);
    ps::D6JointDescriptor back;
    joint->save_to_descriptor(back);
    EXPECT_NEAR(back.drive_angular_velocity.x, 2 * pi, 1e-5f) << "turns become radians";

    core::Property orientation;
    const float half[4] = {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)};
    orientation.set_floats(jp::drive_orientation, half, 4);
    EXPECT_TRUE(joint->set_property(jp::drive_orientation, orientation));
    // Length 2, not a unit quaternion. A true answer doesn't mean that the value was taken; only
    // reading back tells, and the NaN position below behaves the same way.
    const float doubled[4] = {0, 0, 0, 2};
    orientation.set_floats(jp::drive_orientation, doubled, 4);
    EXPECT_TRUE(joint->set_property(jp::drive_orientation, orientation)) << "answers true";
    EXPECT_FLOAT_EQ(get(joint, jp::drive_orientation).get_float(3), std::sqrt(0.5f)) << "but changes nothing";

    EXPECT_TRUE(set_vector(joint, jp::drive_position, {nan_value, 0, 0}));
    expect_same_vector(get_vector(joint, jp::drive_position), {1, 2, 3});
    EXPECT_EQ(get(joint, jp::first_actor).get_u32(), 0u) << "the world";
    EXPECT_EQ(get(joint, jp::second_actor).get_u32(), box->get_handle());
    expect_same_vector(get_vector(joint, jp::anchor), {0, 0, 5});
    EXPECT_EQ(get(joint, jp::has_sdk_object).get_u32(), 1u);
    EXPECT_EQ(get(joint, jp::visualization).get_u32(), 1u);
    EXPECT_TRUE(set_u32(joint, jp::visualization, 0));
    EXPECT_EQ(get(joint, jp::visualization).get_u32(), 0u);
}

TEST_F(PhysXJoints, LiveJointBuiltinsChangeTheJointAndRefuseBadValues) {
    physics::PhysXActor* const box = add_box({0, 1, 5}, 0.25f);
    physics::PhysXJoint* const joint = make_hinge(box);
    const auto read = [joint] {
        ps::D6JointDescriptor d;
        joint->save_to_descriptor(d);
        return d;
    };
    call_builtin_words(jb::linear_motions, {joint->get_handle(), 2, 1, 0});
    // The values 1 and 2 would be fine by themselves. swing1 stays at the 0 that make_hinge gave
    // it, so a bad third value must stop the first from being written.
    call_builtin_words(jb::angular_motions, {joint->get_handle(), 1, 2, 3});
    EXPECT_EQ(read().x_motion, 2u);
    EXPECT_EQ(read().y_motion, 1u);
    EXPECT_EQ(read().swing1_motion, 0u) << "a twist of 3 refuses the whole call";
    // The first flag covers the linear drives and the second the angular ones, so y ends up with
    // position alone and the twist with velocity alone.
    call_builtin_words(jb::position_drives, {joint->get_handle(), 1, 0});
    call_builtin_words(jb::velocity_drives, {joint->get_handle(), 0, 1});
    EXPECT_EQ(read().y_drive.type, ps::drive_type::position);
    EXPECT_EQ(read().twist_drive.type, ps::drive_type::velocity);
    // A negative spring is accepted, a negative damping is not. The second and third calls are
    // refused whole, so the spring of -2 outlives the later 1.
    call_builtin_words(jb::drive_spring, {joint->get_handle(), word(-2), word(3)});
    call_builtin_words(jb::drive_spring, {joint->get_handle(), word(1), word(-1)});
    call_builtin_words(jb::drive_spring, {joint->get_handle(), word(nan_value), word(1)});
    EXPECT_EQ(read().slerp_drive.spring, -2.0f);
    EXPECT_EQ(read().slerp_drive.damping, 3.0f);
    call_builtin_words(jb::force_limit, {joint->get_handle(), word(50)});
    call_builtin_words(jb::force_limit, {joint->get_handle(), word(infinity)});
    EXPECT_EQ(read().z_drive.force_limit, 50.0f);
    call_builtin_words(jb::slerp, {joint->get_handle(), 1});
    EXPECT_EQ(read().flags, ps::d6_flag::slerp_drive);
}

// A value a check refuses, a NaN or an infinity leaves the descriptor as it
// was.
TEST_F(PhysXJoints, RefusedDescriptorValuesChangeNothing) {
    // Each row carries one bad value. The axis rows break the rule of unit vectors at right
    // angles: a length of 1.0001, a normal leaning 0.6 along the axis, a normal of -x on an axis
    // of x. Swing limits reach up to 0.5 turns and twist limits down to -0.5, so 0.51 is just
    // outside. A restitution of 1.5 exceeds 1; a limit's spring and a drive's damping or force
    // limit may not be negative; max force, projection distance and gear ratio may not be 0.
    const std::vector<Call> refused = {
        {jb::anchor, {0, word(nan_value), word(0), word(0)}},
        {jb::anchor, {1, word(0), word(infinity), word(0)}},
        {jb::axis, {0, word(1.0001f), word(0), word(0), word(0), word(1), word(0)}},
        {jb::axis, {0, word(1), word(0), word(0), word(0.6f), word(0.8f), word(0)}},
        {jb::axis, {0, word(1), word(0), word(0), word(-1), word(0), word(0)}},
        {jb::axis, {0, word(nan_value), word(0), word(0), word(0), word(1), word(0)}},
        {jb::max_force, words({0})},
        {jb::max_force_twin, words({nan_value})},
        {jb::max_force, words({infinity})},
        {jb::x_motion, {3}},
        {jb::linear_limit, words({nan_value, 0, 0, 0})},
        {jb::linear_limit, words({1, 1.5f, 0, 0})},
        {jb::linear_limit, words({1, 0, -1, 0})},
        {jb::swing1_limit, words({0.51f, 0, 0, 0})},
        {jb::swing2_limit, words({nan_value, 0, 0, 0})},
        {jb::twist_low, words({-0.51f, 0, 0, 0})},
        {jb::twist_high, words({0.25f, 0, 0, infinity})},
        {jb::x_position_drive, words({1, -1})},
        {jb::swing_position_drive, words({nan_value, 1})},
        {jb::x_velocity_drive, words({-1})},
        {jb::twist_velocity_drive, words({nan_value})},
        {jb::projection, words({0, 0.1f})},
        {jb::projection, words({0.1f, nan_value})},
        {jb::gear, words({0})},
        {jb::gear, words({infinity})},
    };
    const uint32_t owner = acquire();
    ps::D6JointDescriptor before;
    std::memcpy(&before, &lent(), sizeof before);
    for (const Call& call : refused) {
        call_owned(owner, call);
        EXPECT_TRUE(same_descriptor(before, lent())) << "builtin " << call.id;
        // Taken again so that a row that does change the descriptor is reported once, not again by
        // all the rows after it.
        std::memcpy(&before, &lent(), sizeof before);
    }
    // Nor does anything reach a descriptor through a wrong owner.
    call_owned(owner + 1, {jb::max_force, words({10})});
    EXPECT_TRUE(same_descriptor(before, lent()));
    release(owner + 1);
    EXPECT_EQ(acquire(), 0u) << "still lent";
    release(owner);
}

TEST_F(PhysXJoints, CreationRefusesWhatCannotMakeAJoint) {
    physics::PhysXActor* const box = add_box({0, 0, 5});
    physics::PhysXActor* const other = add_box({3, 0, 5});
    physics::PhysXActor* const secondary = add_box({0, 0, 5}, 0.5f, 1);
    struct Case {
        const char* name;
        std::function<void(uint32_t)> fill;
        uint32_t expected;
    };
    const auto actors = [](physics::PhysXActor* a, physics::PhysXActor* b) {
        return [a, b](uint32_t owner) {
            if (a != nullptr) {
                call_builtin_words(jb::first_actor, {owner, a->get_handle()});
            }
            if (b != nullptr) {
                call_builtin_words(jb::second_actor, {owner, b->get_handle()});
            }
        };
    };
    // Captures copies, since base and calls are gone when the returned function runs. base goes
    // first, so that the calls act on a descriptor with its actors set.
    const auto with = [](std::function<void(uint32_t)> base, std::vector<Call> calls) {
        return [base, calls](uint32_t owner) {
            base(owner);
            for (const Call& call : calls) {
                call_owned(owner, call);
            }
        };
    };
    // In the rows with extra calls every field passes its own builtin; what fails is the
    // combination, which create judges. A twist low of 0.25 and a high of 0.125 are each valid,
    // for instance, but leave no range. A swing1 limit of 0.3 turns, 108 degrees, is accepted with
    // swing2 limited and refused with swing2 free.
    const Case cases[] = {
        {"two actors", actors(box, other), 1},
        {"actor and world", actors(nullptr, box), 1},
        {"no actor", actors(nullptr, nullptr), 0},
        {"an actor and itself", actors(box, box), 0},
        {"two scenes", actors(box, secondary), 0},
        {"slerp with locked twist", with(actors(box, other), {{jb::slerp_flag, {1}}, {jb::twist_motion, {0}}}), 0},
        {"gear with locked twist", with(actors(box, other), {{jb::gear, words({2})}, {jb::twist_motion, {0}}}), 0},
        {"wide swing1, free swing2",
         with(actors(box, other), {{jb::swing1_motion, {1}}, {jb::swing1_limit, words({0.3f, 0, 0, 0})}}), 0},
        {"wide swing1, limited swing2",
         with(actors(box, other),
              {{jb::swing1_motion, {1}}, {jb::swing2_motion, {1}}, {jb::swing1_limit, words({0.3f, 0, 0, 0})}}),
         1},
        {"twist low above high",
         with(actors(box, other),
              {{jb::twist_low, words({0.25f, 0, 0, 0})}, {jb::twist_high, words({0.125f, 0, 0, 0})}}),
         0},
    };
    for (const Case& c : cases) {
        const uint32_t owner = acquire();
        c.fill(owner);
        physics::PhysXJoint* const joint = make_joint();
        EXPECT_EQ(create(joint, owner), c.expected) << c.name;
        EXPECT_EQ(get(joint, jp::has_sdk_object).get_u32(), c.expected) << c.name;
        if (c.expected == 1) {
            EXPECT_EQ(create(joint, owner), 0u) << c.name << ": a joint is made once";
        }
        EXPECT_EQ(create(make_joint(), owner + 1), 0u) << c.name << ": wrong owner";
        release(owner);
        EXPECT_EQ(create(make_joint(), owner), 0u) << c.name << ": descriptor not lent";
    }
    // An actor destroyed after it was set never reaches a joint.
    const uint32_t owner = acquire();
    call_builtin_words(jb::first_actor, {owner, box->get_handle()});
    call_builtin_words(jb::second_actor, {owner, other->get_handle()});
    // The descriptor still refers to this box by the handle set above. create has to notice that
    // it is gone, even with a new box added since.
    physics::physx_actor_server.destroy_object_internal(other);
    physics::PhysXActor* const reused = add_box({6, 0, 5});
    EXPECT_EQ(create(make_joint(), owner), 0u);
    call_builtin_words(jb::second_actor, {owner, reused->get_handle()});
    EXPECT_EQ(create(make_joint(), owner), 1u) << "a live actor in its place";
    release(owner);
}

TEST_F(PhysXJoints, JointListsFollowCreationAndDestruction) {
    physics::PhysXActor* const hub = add_box({0, 0, 5});
    // Each joint has the hub on side 0 and a spoke on side 1, so it is a member of two lists at
    // once, one through each of its links.
    physics::PhysXActor* spokes[3];
    physics::PhysXJoint* joints[3];
    for (int index = 0; index < 3; ++index) {
        spokes[index] = add_box({2.0f * static_cast<float>(index + 1), 0, 5});
        const uint32_t owner = acquire();
        call_builtin_words(jb::first_actor, {owner, hub->get_handle()});
        call_builtin_words(jb::second_actor, {owner, spokes[index]->get_handle()});
        joints[index] = make_joint();
        ASSERT_EQ(create(joints[index], owner), 1u);
        release(owner);
    }
    // Following link 0 is right only because the hub is the first actor of every joint here; an
    // actor on side 1 would need get_link(1).
    const auto hub_list = [hub] {
        std::vector<physics::PhysXJoint*> list;
        for (physics::PhysXJoint* joint = hub->get_joint_list_head(); joint != nullptr;
             joint = joint->get_link(0).next) {
            list.push_back(joint);
        }
        return list;
    };
    EXPECT_EQ(hub_list(), (std::vector<physics::PhysXJoint*>{joints[2], joints[1], joints[0]})) << "newest first";
    physics::physx_joint_server.destroy_object_internal(joints[1]);
    EXPECT_EQ(hub_list(), (std::vector<physics::PhysXJoint*>{joints[2], joints[0]}));
    EXPECT_EQ(spokes[1]->get_joint_list_head(), nullptr);
    // slot is the address of the pointer that leads to this joint. With the middle one gone, that
    // pointer is the next field of joints[2]; a stale slot would break a later unlinking.
    EXPECT_EQ(joints[0]->get_link(0).slot, &joints[2]->get_link(0).next) << "relinked behind the gap";
    EXPECT_EQ(physics::physx_server.get_scene(0)->get_joint_count(), 2u);

    // Copied out now, because destroying the hub destroys both joints, and their pointers must not
    // be used after that.
    const core::ObjectHandle handles[2] = {joints[0]->get_handle(), joints[2]->get_handle()};
    physics::physx_actor_server.destroy_object_internal(hub);
    for (const core::ObjectHandle handle : handles) {
        EXPECT_EQ(physics::physx_joint_server.get_joint(handle), nullptr);
    }
    // The joints hung in the spokes' lists as well, so these must be empty too, or a spoke would
    // point at a destroyed joint.
    EXPECT_EQ(spokes[0]->get_joint_list_head(), nullptr);
    EXPECT_EQ(spokes[2]->get_joint_list_head(), nullptr);
    EXPECT_EQ(physics::physx_server.get_scene(0)->get_joint_count(), 0u);
    step_main(2);
}

TEST_F(PhysXJoints, LendingAndTheWorldReset) {
    const uint32_t first = acquire();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(acquire(), 0u);
    EXPECT_EQ(call_builtin_words(builtin::reset_world).word(), 0u) << "refused while lent";
    release(first);
    EXPECT_EQ(acquire(), first + 1);
    release(first + 1);
    // Puts the counter at its end: the next number would wrap to 0, which acquire uses to say that
    // nothing was lent, so it moves on to 1.
    physics::physx_server.get_joint_descriptor().owner = 0xFFFFFFFF;
    EXPECT_EQ(acquire(), 1u) << "0 is never handed out";
    release(1);

    physics::PhysXActor* const box = add_box({0, 1, 5}, 0.25f);
    physics::PhysXJoint* const joint = make_hinge(box);
    // The world without actors but with a joint: the joint goes first.
    physics::physx_joint_server.destroy_object_internal(joint);
    physics::physx_actor_server.destroy_object_internal(box);
    EXPECT_EQ(call_builtin_words(builtin::reset_world).word(), 1u);
    // The hinge took number 2, so without the restart this would be 3.
    EXPECT_EQ(acquire(), 1u) << "owner ids restart with the world";
    release(1);
}

TEST_F(PhysXJoints, MoreJointsThanThePoolHoldsIsThePoolsFatalError) {
    for (uint32_t index = 0; index < physics::joint_capacity; ++index) {
        ASSERT_NE(make_joint(), nullptr);
    }
    // A fatal error ends the process, so the one joint too many is asked for in a child, which
    // starts with the full pool.
    const ChildResult result = run_in_child([] { make_joint(); });
    EXPECT_EQ(result.exit_code, ExitCode::crash);
    EXPECT_NE(result.standard_error.find("can't allocate more objects in PhysXJointServer"), std::string::npos)
        << result.standard_error;
}

TEST_F(PhysXJoints, SavingOrTearingDownWhileTheDescriptorIsLentIsFatal) {
    acquire();
    const ChildResult result = run_in_child([] { physics::physx_server.unregister_server(); });
    EXPECT_EQ(result.exit_code, ExitCode::crash);
    EXPECT_NE(result.standard_error.find("PhysX joint descriptor is acquired."), std::string::npos)
        << result.standard_error;
    // Only the child has ended; here the descriptor is still lent and has to be released before
    // the fixture goes on to tear the world down. The answer of acquire wasn't kept, so the number
    // is read from the descriptor.
    physics::physx_server.get_joint_descriptor().release(physics::physx_server.get_joint_descriptor().owner);
}

}  // namespace
}  // namespace zolt::test
