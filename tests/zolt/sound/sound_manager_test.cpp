/*
 * Drives the sound manager through simulated time and checks entity states, voice slots, posted
 * messages and the captured output. A typical test plays cues through the fixture, sets properties
 * on the entities, calls run for a span of seconds and measures the level or the steps in what
 * came out. Having a voice and being in a given state are separate: a loop that has won its voice
 * back still reports interrupted_loop, so the tests read get_slot to see who holds a voice. Save
 * and load tests look entities up again by handle.
 */
#include "zolt/sound/sound_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "zolt/core/streams/load_stream_memory.h"
#include "zolt/core/streams/save_stream_memory.h"
#include "zolt/sound/sound_builtins.h"
#include "zolt/sound/sound_voice_slot.h"
#include "zolt/sound/sound_world.h"
#include "zolt/sound/xaudio/xaudio_voice.h"

namespace zolt::sound {
namespace {

using SoundManagerTest = test::SoundWorld;
namespace state = entity_state;

// Cue ids passed to play and create. The tests rely on traits of the cues behind them, such as the
// category, range, fades or loop points, so the expected times and levels change along with those
// cues.
constexpr uint32_t tone = 1, loop = 2, loud_loop = 3, positional_loop = 4, faded = 5, paused_loop = 6, vorbis_loop = 7,
                   refused_vorbis = 8;

// The top byte of a property id goes with the kind of value: the float properties here start with
// 0x5, the words with 0x3 or 0x1.
core::Property float_property(uint32_t id, float value) {
    core::Property property;
    property.set_float(id, value);
    return property;
}

core::Property word_property(uint32_t id, uint32_t value) {
    core::Property property;
    property.set_u32(id, value);
    return property;
}

TEST_F(SoundManagerTest, OneHundredThirtyLoopsAgainst128VoicesGoToTheFirstInCreationOrder) {
    // The test hard-codes 128 as the number of voices, so it is checked first.
    ASSERT_EQ(get_voice_count(), maximum_voice_count);
    std::vector<SoundEntity*> entities;
    for (int i = 0; i < 130; ++i) {
        entities.push_back(play(loop));
    }
    const test::CapturedAudio heard = run(0.12);
    for (int i = 0; i < 128; ++i) {
        EXPECT_GE(entities[i]->get_slot(), 0) << i;
        EXPECT_EQ(entities[i]->get_state(), state::playing);
    }
    // All 130 have the same cue and so equal claims, which leaves creation order to decide. The
    // last two get no voice.
    for (int i = 128; i < 130; ++i) {
        EXPECT_LT(entities[i]->get_slot(), 0);
        EXPECT_EQ(entities[i]->get_state(), state::interrupted_loop) << i;
    }
    EXPECT_EQ(get_candidate_count(), 128u);
    // The looping entities that lost never post the finished message.
    EXPECT_EQ(count_messages(sound_finished_message), 0u);
    // 128 voices in phase: loud and steady after the first update, held at
    // full scale by the output's limiter.
    EXPECT_GT(heard.rms_seconds(0, 0.06, 0.12), 0.6);
    // With no voice freed in the meantime, a loop left out stays interrupted and does not end.
    run(0.3);
    EXPECT_EQ(entities[129]->get_state(), state::interrupted_loop);
}

TEST_F(SoundManagerTest, AHigherCuePriorityTakesTheWeakestVoiceAndTheLoserComesBackAtItsLoopStart) {
    std::vector<SoundEntity*> entities;
    // Fills every voice, so the next sound can only get one by taking it from another.
    for (int i = 0; i < 128; ++i) {
        entities.push_back(play(loop));
    }
    run(0.06);
    SoundEntity* const loud = play(loud_loop);
    run(0.06);
    EXPECT_GE(loud->get_slot(), 0);
    // Adds up to 31.
    EXPECT_EQ(loud->get_priority(), 3u * 8 + 6 + 1);
    // Among equals the first in the list loses.
    EXPECT_LT(entities[0]->get_slot(), 0);
    EXPECT_EQ(entities[0]->get_state(), state::interrupted_loop);
    // Kept to show further down that the time does not start over when the loop gets a voice
    // again.
    const float lost_at = entities[0]->get_playback_time();
    EXPECT_GT(lost_at, 0.0f);

    // A voice frees up: the interrupted loop plays again, from its loop
    // start, in the interrupted state, with its time running on.
    entities[5]->set_property(sound_entity_property::message_target, word_property(0x1000023, 5));
    // Stopping at once frees exactly one voice, and entities[0] is the only entity waiting for
    // one.
    stop_sound(entities[5]->get_handle(), true);
    run(0.06);
    EXPECT_GE(entities[0]->get_slot(), 0);
    EXPECT_EQ(entities[0]->get_state(), state::interrupted_loop);
    EXPECT_GE(entities[0]->get_playback_time(), lost_at);
    EXPECT_EQ(entities[5]->get_state(), state::stopped);
    // Only entities[5] was given a message target, so only its end is reported.
    EXPECT_EQ(count_messages(sound_finished_message), 1u);
}

TEST_F(SoundManagerTest, APositionalSoundKeepsItsVoiceToATenthBeyondItsRangeButNeedsTheRangeToGetOne) {
    core::Placement* const placement = core::placement_server.create_placement();
    SoundEntity* const entity = play(positional_loop);
    entity->set_property(sound_entity_property::placement, word_property(0x100000A, placement->get_handle()));
    struct Step {
        float distance;
        bool has_voice;
    };
    // The order matters, because the outcome depends on whether the entity already has a voice. At
    // 10.5 it keeps the one it holds, since the limit for keeping is 11. After losing it at 11.2
    // it stays without one at the same 10.5, and only 9.9, within the range of 10, brings it back.
    const Step steps[] = {{9.5f, true}, {10.5f, true}, {10.9f, true}, {11.2f, false}, {10.5f, false}, {9.9f, true}};
    for (const Step& step : steps) {
        placement->set_world_position({step.distance, 0, 0});
        run(0.03);
        EXPECT_EQ(entity->get_slot() >= 0, step.has_voice) << step.distance;
    }
    // The entity has a voice again at 9.9, but its state still shows that it was interrupted.
    EXPECT_EQ(entity->get_state(), state::interrupted_loop);
}

TEST_F(SoundManagerTest, APanningEmitterIsLouderInTheNearerChannel) {
    core::Placement* const placement = core::placement_server.create_placement();
    placement->set_world_position({4, 0, 0});
    SoundEntity* const entity = play(positional_loop);
    entity->set_property(sound_entity_property::placement, word_property(0x100000A, placement->get_handle()));
    const test::CapturedAudio right = run(0.3);
    // Channel 0 is left and 1 is right. The window leaves out the first 0.1 s, so the start of the
    // sound and, in the second run, the change of side do not count.
    EXPECT_GT(right.rms_seconds(1, 0.1, 0.3), 2.0 * right.rms_seconds(0, 0.1, 0.3));
    placement->set_world_position({-4, 0, 0});
    const test::CapturedAudio left = run(0.3);
    EXPECT_GT(left.rms_seconds(0, 0.1, 0.3), 2.0 * left.rms_seconds(1, 0.1, 0.3));
}

// The listener follows its placement's turn as well as its position: turned
// a quarter left it faces -x, so +y is on its right and -y on its left.
TEST_F(SoundManagerTest, TheListenersPlacementAndTurnDecideTheSideASourceIsHeardOn) {
    core::Placement* const ear = core::placement_server.create_placement();
    ear->set_world_position({10, 5, 0});
    // A quaternion with z and w of sqrt(0.5), the sine and cosine of 45 degrees, which is half of
    // the 90 degree turn about z.
    ear->set_world_rotation({0, 0, std::sqrt(0.5f), std::sqrt(0.5f)});
    auto* const listener = static_cast<SoundListener*>(sound_listener_server.create_object_internal(0));
    listener->set_property(sound_listener_property::placement, word_property(0x100000A, ear->get_handle()));
    // The placement counts only once the listener is active.
    listener->set_property(sound_listener_property::active, word_property(0x3000185, 1));
    core::Placement* const placement = core::placement_server.create_placement();
    SoundEntity* const entity = play(positional_loop);
    entity->set_property(sound_entity_property::placement, word_property(0x100000A, placement->get_handle()));
    struct Case {
        const char* name;
        geometry::Vector3 offset;
        // 0 the left channel, 1 the right, -1 both alike.
        int louder;
    };
    // The offsets are added to the listener's position (10, 5, 0), so the sources stand at (10, 1,
    // 0), (10, 9, 0) and (6, 5, 0). Each is 4 away, well within the range of the sound, and only
    // the direction differs.
    const Case cases[] = {{"on its left", {0, -4, 0}, 0}, {"on its right", {0, 4, 0}, 1}, {"ahead", {-4, 0, 0}, -1}};
    for (const Case& row : cases) {
        placement->set_world_position(geometry::Vector3(10, 5, 0) + row.offset);
        const test::CapturedAudio heard = run(0.3);
        const double left = heard.rms_seconds(0, 0.1, 0.3);
        const double right = heard.rms_seconds(1, 0.1, 0.3);
        // Needed for the "ahead" row: two silent channels would be equal and pass its comparison.
        EXPECT_GT(left + right, 0.1) << row.name;
        if (row.louder == 0) {
            EXPECT_GT(left, 2.0 * right) << row.name;
        } else if (row.louder == 1) {
            EXPECT_GT(right, 2.0 * left) << row.name;
        } else {
            EXPECT_NEAR(left, right, 0.05 * (left + right)) << row.name;
        }
    }
}

TEST_F(SoundManagerTest, APausedCategoryStopsItsVoicesClocksAndFadesButKeepsTheirSlots) {
    SoundEntity* const entity = play(paused_loop);
    run(0.12);
    const uint32_t clock = get_sound_category(2).clock;
    // A fade to silence is set up right before the pause, with no update in between, so a fade
    // volume of exactly 1 afterwards shows that the fade did not move while paused.
    entity->set_property(sound_entity_property::target_fade_volume, float_property(0x500017B, 0.0f));
    entity->set_property(sound_entity_property::fade_time, float_property(0x500017D, 10.0f));
    set_category_paused(2, true);
    const test::CapturedAudio paused = run(0.3);
    // Measured from 0.06 s on, leaving the voice a moment to fall silent after the pause.
    EXPECT_LT(paused.rms_seconds(0, 0.06, 0.3), 1e-6);
    EXPECT_GE(entity->get_slot(), 0);
    EXPECT_EQ(get_sound_category(2).clock, clock);
    EXPECT_FLOAT_EQ(entity->get_fade_volume(), 1.0f);
    // Another category's clock has passed the stored value, so time did go on and only category 2
    // stood still.
    EXPECT_GT(get_sound_category(0).clock, clock);
    const float position = get_voice_slot(entity->get_slot()).get_position();

    set_category_paused(2, false);
    // The fade time of 0 and the target of 1 cancel the pending fade before the next update, so
    // the level measured below depends on the category volume alone.
    entity->set_property(sound_entity_property::fade_time, float_property(0x500017D, 0.0f));
    entity->set_property(sound_entity_property::target_fade_volume, float_property(0x500017B, 1.0f));
    set_category_volume(2, 0.5f);
    const test::CapturedAudio resumed = run(0.3);
    // Amplitude 0.5 times category volume 0.5, divided by sqrt(2) for the level of a sine, is
    // about 0.177.
    EXPECT_NEAR(resumed.rms_seconds(0, 0.1, 0.3), 0.5 * 0.5 / std::sqrt(2.0), 0.03);
    // The voice goes on from where it was paused: the position has grown by the 0.3 s just played,
    // without the 0.3 s of the pause.
    EXPECT_NEAR(get_voice_slot(entity->get_slot()).get_position(), position + 0.3f, 0.05f);
}

TEST_F(SoundManagerTest, CategoryBuiltinsClampAndAnswerNeutrallyOutsideTheFourCategories) {
    set_category_volume(1, 1.5f);
    EXPECT_EQ(get_category_volume(1), 1.0f);
    set_category_volume(1, -2.0f);
    EXPECT_EQ(get_category_volume(1), 0.0f);
    // A NaN fails ordinary comparisons, so clamping has to deal with it explicitly. The result is
    // 0 and not the old volume.
    set_category_volume(1, std::nanf(""));
    EXPECT_EQ(get_category_volume(1), 0.0f);
    // Categories run from 0 to 3. Outside them a set has no effect, the volume reads 0 and the
    // category counts as paused, even after an attempt to unpause it.
    set_category_volume(7, 0.3f);
    EXPECT_EQ(get_category_volume(7), 0.0f);
    EXPECT_TRUE(is_category_paused(4));
    set_category_paused(4, false);
    EXPECT_TRUE(is_category_paused(4));
    EXPECT_FALSE(is_category_paused(3));
    set_default_bank_a(12);
    set_default_bank_b(13);
    EXPECT_EQ(get_default_bank_a(), 12u);
    EXPECT_EQ(get_default_bank_b(), 13u);
    EXPECT_TRUE(is_sound_environment_enabled());
    set_sound_environment_enabled(false);
    EXPECT_FALSE(sound_environment_enabled);
    // Puts the flag back to the value it had at the start of the test.
    set_sound_environment_enabled(true);
}

TEST_F(SoundManagerTest, TheEnvironmentCrossFadesOverTheListenersFadeTime) {
    SoundListener* const listener = static_cast<SoundListener*>(sound_listener_server.create_object_internal(0));
    listener->set_property(sound_listener_property::active, word_property(0x3000185, 1));
    EXPECT_EQ(get_active_listener().value, listener->get_handle());
    listener->set_property(sound_listener_property::environment, word_property(0x3000186, 3));
    // A fade time of 0 puts the new environment in full effect at the next update, which gives the
    // fade below a settled starting point.
    listener->set_property(sound_listener_property::environment_fade_time, float_property(0x5000187, 0.0f));
    run(0.03);
    EXPECT_EQ(get_listener_environment(), 3u);
    EXPECT_EQ(get_listener_blend_factor(), 1.0f);
    const platform::ReverbParameters room = get_environment_parameters(3);
    EXPECT_FLOAT_EQ(get_current_reverb_parameters().decay_time, room.decay_time);

    listener->set_property(sound_listener_property::environment, word_property(0x3000186, 9));
    listener->set_property(sound_listener_property::environment_fade_time, float_property(0x5000187, 2.0f));
    run(0.99);
    const platform::ReverbParameters cave = get_environment_parameters(9);
    // The whole 0.99 s would give 0.495 of the 2 s fade and 0.96 s would give 0.48. The tolerance
    // covers both, so the result may lag by about one short update.
    EXPECT_NEAR(get_listener_blend_factor(), 0.48f, 0.02f);
    // While fading, a parameter lies on the straight line between the two presets at the current
    // blend factor.
    EXPECT_NEAR(get_current_reverb_parameters().decay_time,
                room.decay_time + (cave.decay_time - room.decay_time) * get_listener_blend_factor(), 0.01f);
    // Brings the total to 2.04 s, just past the end of the fade.
    run(1.05);
    EXPECT_EQ(get_listener_blend_factor(), 1.0f);
    EXPECT_FLOAT_EQ(get_current_reverb_parameters().decay_time, cave.decay_time);

    // Out of range environments store DEFAULT; without an active listener
    // the environment moves to preset 0.
    listener->set_property(sound_listener_property::environment, word_property(0x3000186, 25));
    core::Property environment;
    // get_property takes the id without its top byte: 0x3000186 becomes 0x186, which is 390.
    listener->get_property(390, environment);
    EXPECT_EQ(environment.get_u32(), 0u);
    // Sets a nonzero environment first, so the 0 read at the end comes from the missing listener
    // and not from the listener's own value.
    listener->set_property(sound_listener_property::environment, word_property(0x3000186, 9));
    listener->set_property(sound_listener_property::active, word_property(0x3000185, 0));
    EXPECT_EQ(get_active_listener().value, 0u);
    run(0.03);
    EXPECT_EQ(get_listener_environment(), 0u);
}

TEST_F(SoundManagerTest, FadeInAndFadeOutShapeTheVolumeAndTheFadeOutEndsTheSound) {
    SoundEntity* const entity = play(faded);
    // Without a target or an id base no finished message is posted, and the count at the end would
    // be 0.
    entity->set_property(sound_entity_property::message_target, word_property(0x1000023, 5));
    const test::CapturedAudio start = run(0.51);
    // Half the level at 0.25 s into the fade-in.
    const double full = 0.5 / std::sqrt(2.0);
    EXPECT_NEAR(start.rms_seconds(0, 0.22, 0.28) / full, 0.5, 0.1);
    run(0.99);
    stop_sound(entity->get_handle(), false);
    // Stopping without the immediate flag only starts the release. The entity keeps playing its
    // fade-out until a later update ends it.
    EXPECT_EQ(entity->get_state(), state::release);
    const test::CapturedAudio fading = run(1.02);
    // Half the level around 0.99 s fits a fade-out of 2 s. Together the two runs last 2.07 s, so
    // the sound has ended when the state is checked.
    EXPECT_NEAR(fading.rms_seconds(0, 0.96, 1.02) / full, 0.5, 0.1);
    run(1.05);
    EXPECT_EQ(entity->get_state(), state::stopped);
    EXPECT_LT(entity->get_slot(), 0);
    EXPECT_EQ(count_messages(sound_finished_message), 1u);
}

TEST_F(SoundManagerTest, AReleasedLoopFinishesItsPassThenItsTailThenEnds) {
    SoundEntity* const entity = play(loop);
    entity->set_property(sound_entity_property::message_target, word_property(0x1000023, 5));
    run(0.3);
    stop_sound(entity->get_handle(), false);
    // Within the loop at 0.3 s: the pass ends at 0.6 s, the tail lasts 0.4 s.
    const test::CapturedAudio rest = run(0.9);
    // Times here count from the stop at 0.3 s, so 0.6 to 0.65 is 0.9 to 0.95 s into the sound and
    // still inside the tail. The tail ends at 1.0 s, and the silent window starts at 1.05 s.
    EXPECT_GT(rest.rms_seconds(0, 0.6, 0.65), 0.2);
    EXPECT_LT(rest.rms_seconds(0, 0.75, 0.9), 1e-6);
    EXPECT_EQ(entity->get_state(), state::stopped);
    EXPECT_EQ(count_messages(sound_finished_message), 1u);
}

TEST_F(SoundManagerTest, EntityStatesFollowPlayStopAndVoiceLoss) {
    struct Case {
        const char* name;
        uint32_t cue;
        // A plain function pointer is enough because the lambdas below capture nothing. They get
        // the entity as their argument.
        void (*act)(SoundEntity*);
        uint8_t expected;
    };
    // No time is run between the calls, so the states expected here are set by the calls
    // themselves. Losing a voice interrupts a loop that is still playing but ends a one-shot or a
    // loop already released. Once stopped, an entity cannot be started again by play_sound.
    const Case cases[] = {
        {"new entities are idle", tone, [](SoundEntity*) {}, state::idle},
        {"play", tone, [](SoundEntity* e) { play_sound(e->get_handle()); }, state::playing},
        {"stop now", loop,
         [](SoundEntity* e) {
             play_sound(e->get_handle());
             stop_sound(e->get_handle(), true);
         },
         state::stopped},
        {"stop to release", loop,
         [](SoundEntity* e) {
             play_sound(e->get_handle());
             stop_sound(e->get_handle(), false);
         },
         state::release},
        {"idle stopped without immediately plays once", tone,
         [](SoundEntity* e) { stop_sound(e->get_handle(), false); }, state::release},
        {"a stopped entity stays stopped", tone,
         [](SoundEntity* e) {
             stop_sound(e->get_handle(), true);
             stop_sound(e->get_handle(), false);
             play_sound(e->get_handle());
         },
         state::stopped},
        {"a looping sound that loses its voice", loop,
         [](SoundEntity* e) {
             play_sound(e->get_handle());
             e->release_voice(true);
         },
         state::interrupted_loop},
        {"a released loop that loses its voice", loop,
         [](SoundEntity* e) {
             play_sound(e->get_handle());
             stop_sound(e->get_handle(), false);
             e->release_voice(true);
         },
         state::stopped},
        {"a one-shot that loses its voice", tone,
         [](SoundEntity* e) {
             play_sound(e->get_handle());
             e->release_voice(true);
         },
         state::stopped},
    };
    std::vector<SoundEntity*> entities;
    for (const Case& row : cases) {
        SoundEntity* const entity = create(row.cue);
        row.act(entity);
        EXPECT_EQ(entity->get_state(), row.expected) << row.name;
        // Kept so that their states can be compared once more after the calls with foreign
        // handles.
        entities.push_back(entity);
    }
    // Handles of other servers, and no handle, change nothing: the placement
    // lives on and every entity keeps its state.
    core::ServerObject* const placement = core::placement_server.create_placement();
    play_sound(placement->get_handle());
    stop_sound(placement->get_handle(), true);
    stop_sound(0, true);
    // Had stop_sound acted on the foreign object, its handle would no longer lead to the same
    // placement.
    EXPECT_EQ(core::get_object(placement->get_handle()), placement);
    for (size_t index = 0; index < entities.size(); ++index) {
        EXPECT_EQ(entities[index]->get_state(), cases[index].expected) << cases[index].name;
    }
}

TEST_F(SoundManagerTest, MessagesArePostedOnceAndOnlyWithATargetOrIdBase) {
    SoundEntity* const quiet = play(tone);
    SoundEntity* const told = play(tone);
    // This entity gets only an id base and no target, which is enough for its messages to be
    // posted. The low bits of the base are not kept: 0x04000123 reads back as 0x04000000.
    told->set_property(sound_entity_property::message_id_base, word_property(0x300000F, 0x04000123));
    core::Property base;
    told->get_property(15, base);
    EXPECT_EQ(base.get_u32(), 0x04000000u);
    SoundEntity* const gone = play(tone);
    gone->set_property(sound_entity_property::auto_release, word_property(0x3000178, 5));
    // The handle is taken while the entity exists. After the run it has been released, so the
    // pointer must not be used any more.
    const core::ObjectHandle gone_handle = gone->get_handle();
    run(1.2);
    EXPECT_EQ(quiet->get_state(), state::stopped);
    // The message comes from told alone, since quiet and gone have neither a target nor an id
    // base.
    EXPECT_EQ(count_messages(sound_finished_message), 1u);
    EXPECT_EQ(sound_entity_server.get_typed_object(gone_handle), nullptr);
    // The entity has already finished, so giving up its voice once more must not report the end a
    // second time.
    told->release_voice(true);
    EXPECT_EQ(count_messages(sound_finished_message), 1u);

    // 0.8 to 0 at 2.0 per whole range: 1.6 s; the message carries 0.
    told->set_property(sound_entity_property::current_fade_volume, float_property(0x500017C, 0.8f));
    told->set_property(sound_entity_property::target_fade_volume, float_property(0x500017B, 0.0f));
    told->set_property(sound_entity_property::fade_time, float_property(0x500017D, 2.0f));
    // Called directly with the elapsed time. A step of 0.8 s at 2.0 s for the whole range moves
    // the volume by 0.4, from 0.8 to 0.4, and the second step reaches 0. The message is posted on
    // arrival and not along the way.
    told->update_fade(0.8f);
    EXPECT_NEAR(told->get_fade_volume(), 0.4f, 1e-5f);
    EXPECT_EQ(count_messages(sound_fade_message), 0u);
    told->update_fade(0.8f);
    EXPECT_EQ(told->get_fade_volume(), 0.0f);
    EXPECT_EQ(count_messages(sound_fade_message), 1u);
}

TEST_F(SoundManagerTest, PropertiesClampWhatScriptsSet) {
    SoundEntity* const entity = create(loop);
    struct Case {
        uint32_t id;
        float given;
        float stored;
    };
    // Volumes are held between 0 and 1 and a NaN becomes 0. The distance scale has a lower bound
    // of 0 but may exceed 1, and the fade time is stored as given, even when negative.
    const Case cases[] = {
        {sound_entity_property::volume, 1.7f, 1.0f},
        {sound_entity_property::volume, -0.2f, 0.0f},
        {sound_entity_property::volume, std::nanf(""), 0.0f},
        {sound_entity_property::distance_scale, -3.0f, 0.0f},
        {sound_entity_property::distance_scale, 2.5f, 2.5f},
        {sound_entity_property::target_fade_volume, 4.0f, 1.0f},
        {sound_entity_property::current_fade_volume, -1.0f, 0.0f},
        {sound_entity_property::fade_time, -5.0f, -5.0f},
    };
    for (const Case& row : cases) {
        EXPECT_TRUE(entity->set_property(row.id, float_property(row.id, row.given)));
        core::Property out;
        // A set uses the full id and a get the id without its top byte, so 0x5000179 is read back
        // as 0x179.
        ASSERT_TRUE(entity->get_property(row.id & 0xFFFFFF, out));
        EXPECT_EQ(out.get_float(), row.stored) << std::hex << row.id;
    }
    core::Property out;
    entity->get_property(164, out);
    EXPECT_NEAR(out.get_float(), 1.0f, 1e-4f);
    // 383 is 0x17F, the loops property without its top byte. It reads 1 because the entity was
    // created from a looping cue.
    entity->get_property(383, out);
    EXPECT_EQ(out.get_u32(), 1u);
    entity->get_property(387, out);
    EXPECT_EQ(out.get_u32(), 0u);
    // Read-only ones refuse a set.
    EXPECT_FALSE(entity->set_property(sound_entity_property::loops, word_property(0x300017F, 0)));
}

TEST_F(SoundManagerTest, AnUnknownCueIsSilentAndEndsWithItsMessage) {
    SoundEntity* const entity = play(777);
    // The target is set after play and still gets the message, so the end is reported by a later
    // update and not by the call that starts the sound.
    entity->set_property(sound_entity_property::message_target, word_property(0x1000023, 5));
    EXPECT_FALSE(entity->is_playable());
    run(0.06);
    EXPECT_EQ(entity->get_state(), state::stopped);
    EXPECT_EQ(count_messages(sound_finished_message), 1u);
}

// Counts the warnings that name a wave bank.
class WarningCounter : public MessageHandler {
public:
    // The handler is registered for as long as the object lives, so a local variable in a test
    // collects the warnings of that test only.
    WarningCounter() { register_handler(); }
    ~WarningCounter() override { unregister_handler(); }
    void handle_message(MessageKind kind, const char*, const char*, const char*, uint32_t, const char* format,
                        va_list arguments) override {
        // vsnprintf cuts longer texts to 255 characters and a closing zero, so the bank id has to
        // appear within that length to be counted.
        char text[256];
        std::vsnprintf(text, sizeof text, format, arguments);
        if (kind == MessageKind::Warning && std::string(text).find("wave bank 0x4f002002") != std::string::npos) {
            ++count;
        }
    }
    uint32_t count = 0;
};

TEST_F(SoundManagerTest, AVorbisLoopPlaysSeamlesslyAheadOfItsPositionAndEndsWithoutWrappingWhenReleased) {
    SoundEntity* const entity = play(vorbis_loop);
    const test::CapturedAudio looped = run(1.5);
    const SoundVoiceSlot& slot = get_voice_slot(entity->get_slot());
    // Blocks are decoded ahead of playback, and at least 0.9 s has to be waiting beyond the
    // current position.
    EXPECT_GE(slot.get_queued_seconds(), slot.get_position() + 0.9f);
    // A 441 Hz sine through 0.5 s passes: steady level, no gap at the seams.
    for (double at = 0.1; at < 1.45; at += 0.05) {
        // The 1.5 s contain the seams at 0.5 and 1.0 s. A gap of 10 ms inside a 50 ms window would
        // lower the level from about 0.354 to 0.316, more than the tolerance allows.
        EXPECT_NEAR(looped.rms_seconds(0, at, at + 0.05), 0.5 / std::sqrt(2.0), 0.03) << at;
    }
    entity->set_property(sound_entity_property::message_target, word_property(0x1000023, 5));
    stop_sound(entity->get_handle(), false);
    // What was decoded ahead (about a second) plays out, then it ends.
    run(2.0);
    EXPECT_EQ(entity->get_state(), state::stopped);
    EXPECT_EQ(count_messages(sound_finished_message), 1u);
}

TEST_F(SoundManagerTest, RefusedVorbisDataPlaysSilenceAndIsReportedOnce) {
    // Has to exist before the first play, so that a warning given at that point is counted too.
    WarningCounter warnings;
    SoundEntity* const first = play(refused_vorbis);
    SoundEntity* const second = play(refused_vorbis);
    const test::CapturedAudio heard = run(0.12);
    EXPECT_EQ(first->get_state(), state::stopped);
    EXPECT_EQ(second->get_state(), state::stopped);
    EXPECT_LT(heard.rms_seconds(0, 0.0, 0.12), 1e-6);
    // Two entities meet the same refused data, so a warning for each of them would make this 2.
    EXPECT_EQ(warnings.count, 1u);
}

}  // namespace
}  // namespace zolt::sound

namespace zolt::sound {
namespace {

TEST_F(SoundManagerTest, ASavedLoopComesBackAsAnInterruptedLoopAndAOneShotAsStopped) {
    SoundEntity* const looping = play(loop);
    SoundEntity* const once = play(tone);
    looping->set_property(sound_entity_property::volume, float_property(0x5000179, 0.25f));
    set_category_volume(1, 0.5f);
    set_category_paused(3, true);
    run(0.3);
    // Handles and the playback time are taken before the save, because after the load the entities
    // are looked up again by handle and the old pointers are not used.
    const core::ObjectHandle looping_handle = looping->get_handle();
    const core::ObjectHandle once_handle = once->get_handle();
    const float time = looping->get_playback_time();

    storage::MemorySaveStream save;
    ASSERT_TRUE(save.open(1));
    core::save_all_servers(save);
    ASSERT_TRUE(save.finish());
    // Both settings are changed after the save. Otherwise the checks below would pass even if the
    // load restored nothing.
    set_category_volume(1, 1.0f);
    set_category_paused(3, false);
    storage::MemoryLoadStream load;
    ASSERT_TRUE(load.open(1));
    ASSERT_TRUE(core::load_all_servers(load));

    EXPECT_EQ(get_category_volume(1), 0.5f);
    EXPECT_TRUE(is_category_paused(3));
    SoundEntity* const restored = sound_entity_server.get_typed_object(looping_handle);
    ASSERT_NE(restored, nullptr);
    // A voice is not carried over a load. The loop comes back waiting for one, while the one-shot
    // has nothing to resume and comes back stopped.
    EXPECT_EQ(restored->get_state(), state::interrupted_loop);
    EXPECT_EQ(restored->get_volume(), 0.25f);
    EXPECT_NEAR(restored->get_playback_time(), time, 0.01f);
    ASSERT_NE(sound_entity_server.get_typed_object(once_handle), nullptr);
    EXPECT_EQ(sound_entity_server.get_typed_object(once_handle)->get_state(), state::stopped);
    // Heard again once it wins a voice.
    const test::CapturedAudio heard = run(0.3);
    EXPECT_GE(restored->get_slot(), 0);
    // A tone of amplitude 0.5 at volume 0.25 has a level of about 0.088. The bound lies below that
    // and far above silence.
    EXPECT_GT(heard.rms_seconds(0, 0.1, 0.3), 0.05);
}

}  // namespace
}  // namespace zolt::sound

namespace zolt::sound {
namespace {

// The largest difference between neighbouring frames of the left channel,
// counting from silence before the first.
float largest_step(const test::CapturedAudio& heard) {
    // A capture that starts abruptly shows up as a step from 0 to its first frame. An empty
    // capture gives 0.
    float largest = heard.frame_count() > 0 ? std::fabs(heard.at(0, 0)) : 0.0f;
    for (uint32_t frame = 1; frame < heard.frame_count(); ++frame) {
        largest = std::max(largest, std::fabs(heard.at(frame, 0) - heard.at(frame - 1, 0)));
    }
    return largest;
}

TEST_F(SoundManagerTest, ALoopRestoredByALoadComesInWithoutAStep) {
    SoundEntity* const looping = play(loop);
    const test::CapturedAudio before = run(0.3);
    // The loop's tone: amplitude 0.5 at 441 Hz, its largest step from one
    // frame to the next 2 pi f / rate x A; the level is taken from what was
    // heard, since the output's mapping of a mono voice sets it.
    const double amplitude = before.rms_seconds(0, 0.15, 0.3) * std::sqrt(2.0);
    // A silent capture would make the bounds derived from the amplitude zero, so the test stops
    // here instead.
    ASSERT_GT(amplitude, 0.2);
    const double sine_step = 2.0 * M_PI * 441.0 / test::capture_rate * amplitude;
    // Shows that the undisturbed tone, including its own start, stays within the bound used after
    // the load. The factor 1.2 leaves room for small deviations.
    ASSERT_LT(largest_step(before), 1.2 * sine_step);
    const core::ObjectHandle handle = looping->get_handle();

    storage::MemorySaveStream save;
    ASSERT_TRUE(save.open(1));
    core::save_all_servers(save);
    ASSERT_TRUE(save.finish());
    storage::MemoryLoadStream load;
    ASSERT_TRUE(load.open(1));
    ASSERT_TRUE(core::load_all_servers(load));

    // Restored at its loop start, a tenth of a period into the tone: at full
    // volume its first frame alone would step by more than half the
    // amplitude.
    const test::CapturedAudio after = run(0.3);
    SoundEntity* const restored = sound_entity_server.get_typed_object(handle);
    ASSERT_NE(restored, nullptr);
    EXPECT_GE(restored->get_slot(), 0);
    // A tenth of a period in, the sine stands at sin 36 degrees, about 0.59 of its amplitude. At a
    // capture rate of 44100 Hz the bound would be about 0.075 of the amplitude, so a start at full
    // volume is clearly caught.
    EXPECT_LT(largest_step(after), 1.2 * sine_step);
    // The first 10 ms have to stay below 0.3 of the full level, which shows that the voice is
    // faded in. The next check shows that it then reaches its old level.
    EXPECT_LT(after.rms_seconds(0, 0.0, 0.01), 0.3 * amplitude / std::sqrt(2.0));
    EXPECT_NEAR(after.rms_seconds(0, 0.1, 0.3), amplitude / std::sqrt(2.0), 0.03);
}

// A load fades the voices it tears down: what was heard before the load and
// what comes after join without a step, the loop's tone falling to silence
// within a few milliseconds and coming back once restored.
TEST_F(SoundManagerTest, ALoadFadesTheLoopItTearsDownToSilenceBeforeItsVoiceGoes) {
    play(loop);
    const test::CapturedAudio before = run(0.3);
    const double amplitude = before.rms_seconds(0, 0.15, 0.3) * std::sqrt(2.0);
    ASSERT_GT(amplitude, 0.2);
    const double sine_step = 2.0 * M_PI * 441.0 / test::capture_rate * amplitude;

    storage::MemorySaveStream save;
    ASSERT_TRUE(save.open(1));
    core::save_all_servers(save);
    ASSERT_TRUE(save.finish());
    // Has to come before the load, which takes the voices down. Nothing is captured between the
    // two, so the fade is heard at the start of the next run.
    fade_out_sounds_for_load();
    storage::MemoryLoadStream load;
    ASSERT_TRUE(load.open(1));
    ASSERT_TRUE(core::load_all_servers(load));
    const test::CapturedAudio after = run(0.3);

    test::CapturedAudio joined = before;
    // The two captures are put end to end, so the step across the load is measured like one
    // between any other two frames.
    joined.samples.insert(joined.samples.end(), after.samples.begin(), after.samples.end());
    const uint32_t joint = before.frame_count();
    float largest = 0.0f;
    // Starts 10 ms before the joint, where the old tone is still playing at full level, and so
    // covers the joint, the fade and the return of the loop.
    for (uint32_t frame = joint - test::capture_rate / 100; frame < joined.frame_count(); ++frame) {
        largest = std::max(largest, std::fabs(joined.at(frame, 0) - joined.at(frame - 1, 0)));
    }
    EXPECT_LT(largest, 1.2 * sine_step);
    // The fade is 5 ms; the restored loop comes in no sooner than 10 ms.
    const double fade = torn_down_voice_fade_seconds;
    // The window runs from the end of the fade to 5 ms later, before the restored loop is heard,
    // and has to be practically silent.
    EXPECT_LT(after.rms_seconds(0, fade, fade + 0.005), 0.01 * amplitude);
    EXPECT_NEAR(after.rms_seconds(0, 0.1, 0.3), amplitude / std::sqrt(2.0), 0.03);
}

}  // namespace
}  // namespace zolt::sound
