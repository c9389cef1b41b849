/*
 * Steps small PhysX worlds and checks which messages their actors post and what each actor's table
 * of contact partners remembers. The message tests follow one path: boxes get a recipient,
 * step_main simulates, frame follows, and the shared deliveries log or a recipient's action shows
 * what arrived. That log keeps growing until a test clears it, so a count covers what came since
 * the last clear. The last two tests write partner tables by hand, without a step, to check
 * removal and replacement.
 */
#include <gtest/gtest.h>

#include "physx_test_support.h"

namespace zolt::test {
namespace {

namespace property = physics::actor_property;

using PhysXEvents = PhysXWorld;

constexpr uint32_t frictionless_material = 5;

// The mask keeps bits 16 to 23 of the id, so messages that differ only in the other bits count as
// one kind. The caller passes kind already in place: 0x050000 matches an id of 0x01050003, while a
// plain 5 would match nothing.
uint32_t count_kind(core::ObjectHandle recipient, uint32_t kind) {
    uint32_t count = 0;
    for (const Delivery& delivery : deliveries) {
        count += delivery.recipient == recipient && (delivery.id & 0xFF0000) == kind ? 1 : 0;
    }
    return count;
}

TEST_F(PhysXEvents, TouchingPairPostsOneContactPerActorThenWaitsForTheRepeatInterval) {
    physics::PhysXActor* const ground = add_ground();
    physics::PhysXActor* const box = add_box({0, 0, 0.5f});
    // Spinning on a frictionless floor keeps the pair touching and moving.
    set_u32(box, property::material, frictionless_material);
    set_u32(ground, property::material, frictionless_material);
    Recipient* const box_recipient = recipients.create(false);
    Recipient* const ground_recipient = recipients.create(false);
    set_u32(box, property::recipient, box_recipient->get_handle());
    set_u32(ground, property::recipient, ground_recipient->get_handle());
    set_u32(box, property::event_word, clock_1_event_word);
    set_u32(ground, property::event_word, clock_1_event_word);
    std::vector<int> contact_steps;
    for (int step = 1; step <= 40; ++step) {
        set_vector(box, property::angular_velocity, {0, 0, 1});
        // The log is cleared at the end of each round, so from the second step on this is zero and
        // the difference below is the step's whole output, other kinds of message included.
        const size_t before = deliveries.size();
        step_main();
        frame();
        if (count_kind(box_recipient->get_handle(), physics::physics_message::contact) > 0 &&
            deliveries.size() > before) {
            EXPECT_EQ(deliveries.size() - before, 2u) << "one message per actor at step " << step;
            contact_steps.push_back(step);
        }
        deliveries.clear();
    }
    ASSERT_GE(contact_steps.size(), 2u);
    EXPECT_EQ(contact_steps[0], 1);
    // 18 steps of 1667 ticks are the first to reach 30000.
    EXPECT_EQ(contact_steps[1], 19);
}

TEST_F(PhysXEvents, OnlyActorsWithARecipientPostAndRestingPairsPostNothing) {
    physics::PhysXActor* const ground = add_ground();
    physics::PhysXActor* const box = add_box({0, 0, 0.5f});
    Recipient* const box_recipient = recipients.create(false);
    set_u32(box, property::recipient, box_recipient->get_handle());
    set_u32(box, property::event_word, clock_1_event_word);
    set_u32(box, property::material, frictionless_material);
    set_u32(ground, property::material, frictionless_material);
    // The first steps settle the box; what they report is no concern here.
    step_main(30);
    frame();
    deliveries.clear();
    // The test doesn't fix which side holds the pair's record: it takes the box if its table has
    // an entry and the ground otherwise, then asks for the other side's handle.
    physics::PhysXActor* const owner = box->get_contact_partner_count() != 0 ? box : ground;
    uint32_t settled_time = 0;
    const bool known =
        owner->find_contact_partner_time(owner == box ? ground->get_handle() : box->get_handle(), settled_time);
    step_main(30);
    frame();
    EXPECT_TRUE(deliveries.empty()) << "a resting pair posts nothing";
    uint32_t time = 0;
    EXPECT_EQ(owner->find_contact_partner_time(owner == box ? ground->get_handle() : box->get_handle(), time), known);
    EXPECT_EQ(time, settled_time) << "nor does it touch the partner table";

    // The 30 resting steps lasted 30 x 1667 = 50010 ticks, longer than the 30000 of the repeat
    // interval, so nothing holds this contact back even if the last one came at the end of
    // settling.
    set_vector(box, property::angular_velocity, {0, 0, 1});
    step_main();
    frame();
    EXPECT_EQ(deliveries.size(), 1u) << "the ground has no recipient";
    EXPECT_EQ(count_kind(box_recipient->get_handle(), physics::physics_message::contact), 1u);
}

// Nobody listens to the pair at first, so the step leaves out what only a
// message would carry; the partner table is kept all the same. A recipient
// set while the pair touches gets, message for message, what it would have
// had had it listened from the start.
TEST_F(PhysXEvents, ARecipientSetWhileItsActorTouchesGetsWhatItWouldHaveHadAllAlong) {
    namespace seen_property = core::property_id::contact_message;
    // One contact message flattened to 32-bit words, 16 in all: four single values and four
    // vectors of three lanes. Comparing words makes the match between the two runs exact, with no
    // tolerance.
    struct Seen {
        int step;
        std::vector<uint32_t> words;
    };
    const auto run = [](int listen_from) {
        physics::PhysXActor* const ground = add_ground();
        physics::PhysXActor* const box = add_box({0, 0, 0.5f});
        set_u32(box, property::material, frictionless_material);
        set_u32(ground, property::material, frictionless_material);
        set_u32(box, property::event_word, clock_1_event_word);
        Recipient* const recipient = recipients.create(false);
        std::vector<Seen> seen;
        int step = 0;
        // Refers to seen and step, which end with the call of run, so the recipient must get no
        // message after that. step is declared outside the loop so that each entry carries the
        // step in which it arrived.
        recipient->action = [&seen, &step](core::Message* message) {
            if ((message->get_id() & 0xFF0000) != physics::physics_message::contact) {
                return;
            }
            Seen entry{step, {}};
            for (const uint32_t id : {seen_property::partner_shape_index, seen_property::own_shape_index,
                                      seen_property::point, seen_property::normal, seen_property::normal_force,
                                      seen_property::friction_force, seen_property::time, seen_property::elapsed}) {
                core::Property value;
                EXPECT_TRUE(message->get_property(id, value)) << std::hex << id;
                const uint32_t lanes = id == seen_property::partner_shape_index ||
                                               id == seen_property::own_shape_index || id == seen_property::time ||
                                               id == seen_property::elapsed
                                           ? 1
                                           : 3;
                for (uint32_t lane = 0; lane < lanes; ++lane) {
                    entry.words.push_back(lanes == 1 ? value.get_u32() : word(value.get_float(lane)));
                }
            }
            seen.push_back(entry);
        };
        for (step = 1; step <= 40; ++step) {
            // The recipient is set before the step is simulated, so a contact of step listen_from
            // itself would already be heard; that is why the filter below keeps step 10 too.
            if (step == listen_from) {
                set_u32(box, property::recipient, recipient->get_handle());
            }
            set_vector(box, property::angular_velocity, {0, 0, 1});
            step_main();
            frame();
        }
        return seen;
    };
    const std::vector<Seen> all_along = run(1);
    // The second run needs the same starting world, clock included, since the time is among the
    // compared words.
    TearDown();
    SetUp();
    const std::vector<Seen> from_step_10 = run(10);
    std::vector<Seen> expected;
    // With contacts at steps 1 and 19, as in the first test, the list starts at 19. A table begun
    // only with the recipient would take the pair for new and post at step 10 instead.
    for (const Seen& entry : all_along) {
        if (entry.step >= 10) {
            expected.push_back(entry);
        }
    }
    ASSERT_FALSE(all_along.empty());
    ASSERT_EQ(all_along.front().step, 1) << "the pair touches from the first step";
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(from_step_10.size(), expected.size());
    for (size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(from_step_10[index].step, expected[index].step) << index;
        EXPECT_EQ(from_step_10[index].words, expected[index].words) << index;
    }
}

TEST_F(PhysXEvents, FallingAsleepPostsOneMessage) {
    add_ground();
    physics::PhysXActor* const box = add_box({0, 0, 0.6f});
    Recipient* const recipient = recipients.create(false);
    set_u32(box, property::recipient, recipient->get_handle());
    set_u32(box, property::event_word, clock_1_event_word);
    int asleep_at = 0;
    // The box starts 0.1 above the height where the other tests lay it, so it first drops and
    // settles. The loop ends at the first step that finds it asleep, and 400 steps bound the wait.
    for (int step = 1; step <= 400 && asleep_at == 0; ++step) {
        step_main();
        if (get(box, property::awake).get_u32() == 0) {
            asleep_at = step;
        }
    }
    ASSERT_NE(asleep_at, 0);
    step_main(20);
    frame();
    EXPECT_EQ(count_kind(recipient->get_handle(), physics::physics_message::fell_asleep), 1u);
}

// Also after the server tore every actor down at once, which skips the
// partner tables of actors that are going anyway.
TEST_F(PhysXEvents, DestroyedActorLeavesEveryPartnerTable) {
    for (const bool after_teardown : {false, true}) {
        SCOPED_TRACE(after_teardown ? "after a teardown" : "first world");
        if (after_teardown) {
            physics::physx_actor_server.destroy_all_objects();
            ASSERT_EQ(physics::physx_actor_server.get_live_count(), 0u);
        }
        physics::PhysXActor* const first = add_box({0, 0, 5});
        physics::PhysXActor* const second = add_box({3, 0, 5});
        physics::PhysXActor* const gone = add_box({6, 0, 5});
        // No step runs, and the boxes hang three apart, so the tables hold just these entries.
        // Destroying gone must empty first's table and leave second with its entry for first.
        first->record_contact_partner(gone->get_handle(), 10);
        second->record_contact_partner(gone->get_handle(), 20);
        second->record_contact_partner(first->get_handle(), 30);
        physics::physx_actor_server.destroy_object_internal(gone);
        uint32_t time = 0;
        EXPECT_FALSE(first->find_contact_partner_time(gone->get_handle(), time));
        EXPECT_EQ(first->get_contact_partner_count(), 0u);
        EXPECT_EQ(second->get_contact_partner_count(), 1u);
        EXPECT_TRUE(second->find_contact_partner_time(first->get_handle(), time));
    }
}

// Partner n is recorded at 100 + 10n, so partner 1 is the oldest at 110 and partner 25 the newest
// at 350. An unknown partner answers 0xFFFFFFFF. Partner 7, known since 170, answers 830 at time
// 1000; the twenty-sixth then finds 25 entries and takes the place of partner 1.
TEST(PhysXPartnerTable, TheTwentySixthPartnerReplacesTheOldest) {
    physics::PhysXActor owner;
    owner.initialize(0);
    for (uint32_t partner = 1; partner <= 25; ++partner) {
        EXPECT_EQ(owner.record_contact_partner(partner, 100 + partner * 10), 0xFFFFFFFFu);
    }
    EXPECT_EQ(owner.record_contact_partner(7, 1000), 1000u - 170u) << "a known partner answers the time since";
    EXPECT_EQ(owner.record_contact_partner(26, 2000), 0xFFFFFFFFu);
    uint32_t time = 0;
    EXPECT_FALSE(owner.find_contact_partner_time(1, time)) << "partner 1 was the oldest";
    EXPECT_TRUE(owner.find_contact_partner_time(26, time));
    EXPECT_EQ(owner.get_contact_partner_count(), 25u);
}

}  // namespace
}  // namespace zolt::test
