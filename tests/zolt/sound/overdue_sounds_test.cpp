#include "zolt/sound/overdue_sounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "zolt/core/events/event_server.h"
#include "zolt/sound/sound_world.h"

namespace zolt::sound {
namespace {

constexpr uint32_t tone = 1;
constexpr uint32_t loop = 2;
constexpr uint32_t clock_0 = 0;

// A script that plays a cue every period, as a footstep loop does with
// "play_sound; wait": each firing plays, then waits from the time it was due.
struct TimedSource {
    uint32_t cue = tone;
    uint32_t period = 0;
    std::vector<core::ObjectHandle> played;
};

TimedSource* source = nullptr;

core::ObjectHandle timer_label() {
    return core::server_type::message << 20 | 1;
}

void play_and_wait(core::ObjectHandle) {
    auto* const entity = static_cast<SoundEntity*>(sound_entity_server.create_object_internal(source->cue));
    core::Property auto_release;
    auto_release.set_u32(sound_entity_property::auto_release, 1);
    entity->set_property(sound_entity_property::auto_release, auto_release);
    play_sound(entity->get_handle());
    source->played.push_back(entity->get_handle());
    core::event_server.schedule_event(timer_label(), core::clock_being_run_number, source->period);
}

class OverdueSounds : public test::SoundWorld {
protected:
    void SetUp() override {
        SoundWorld::SetUp();
        saved_deliverer_ = core::get_event_message_deliverer();
        restart_clocks();
    }
    void TearDown() override {
        core::set_event_message_deliverer(saved_deliverer_);
        source = nullptr;
        SoundWorld::TearDown();
    }

    // Fresh clocks with no events, clock 0 running.
    void restart_clocks() {
        core::event_server.unregister_server();
        core::event_server.register_server();
        core::set_event_message_deliverer(play_and_wait);
        core::event_server.set_next_enabled_mask(core::get_clock_mask_bit(clock_0));
        ASSERT_EQ(core::event_server.run_clocks(), 0u);
        frame(10);
    }
    void start(TimedSource& timed) {
        source = &timed;
        core::event_server.schedule_event(timer_label(), clock_0 | core::get_clock_mask_bit(clock_0), 0);
    }
    // One frame of the game loop that took the given time: the clocks catch
    // up, the sound manager updates and the output is heard.
    void frame(uint32_t milliseconds) {
        clock_.advance(milliseconds);
        core::event_server.update_clocks();
        while (core::event_server.run_clocks() != 0) {
        }
        update_sound_manager();
        std::vector<float> heard(size_t{milliseconds} * test::capture_rate / 1000 * 2);
        ASSERT_TRUE(platform::render_audio(get_xaudio_engine(), heard.data(), static_cast<uint32_t>(heard.size() / 2)));
    }
    // Sounds of the source that have a voice now and had none before.
    uint32_t count_new_starts(const TimedSource& timed) {
        uint32_t count = 0;
        for (const core::ObjectHandle handle : timed.played) {
            const SoundEntity* const entity = sound_entity_server.get_typed_object(handle);
            if (entity != nullptr && entity->get_slot() >= 0 &&
                std::find(started_.begin(), started_.end(), handle) == started_.end()) {
                started_.push_back(handle);
                ++count;
            }
        }
        return count;
    }
    uint32_t count_live(const TimedSource& timed) {
        uint32_t count = 0;
        for (const core::ObjectHandle handle : timed.played) {
            count += sound_entity_server.get_typed_object(handle) != nullptr ? 1 : 0;
        }
        return count;
    }

    core::EventMessageDeliverer saved_deliverer_ = nullptr;
    std::vector<core::ObjectHandle> started_;
};

// A one-second tone every half second or every two seconds, then a stall:
// after it the script asks for every sound timed inside the stall in one
// frame. At most the latest of them starts, and only when it would still be
// sounding; the rest end unheard; the next one in time starts as usual.
TEST_F(OverdueSounds, AfterAStallAtMostTheLatestOverdueSoundStartsAndOnlyIfItWouldStillSound) {
    struct Case {
        const char* name;
        uint32_t period;
        uint32_t stall_milliseconds;
        uint32_t overdue_started;
    };
    const Case cases[] = {
        // Due 1.7, 1.2, 0.7 and 0.2 s ago: the last two would still sound.
        {"every half second", 50000, 1700, 1},
        // Due 1.7 s ago: its second of sound is over.
        {"every two seconds", 200000, 1700, 0},
    };
    for (const Case& row : cases) {
        restart_clocks();
        TimedSource timed;
        timed.period = row.period;
        started_.clear();
        start(timed);
        frame(10);
        ASSERT_EQ(count_new_starts(timed), 1u) << row.name;
        // Up to the frame before the next request is due.
        const uint32_t before_next = row.period / 100 - 20;
        for (uint32_t at = 10; at < before_next; at += 10) {
            frame(10);
        }
        EXPECT_EQ(count_new_starts(timed), 0u) << row.name;
        const size_t asked_before = timed.played.size();
        frame(row.stall_milliseconds);
        const size_t asked_in_stall = timed.played.size() - asked_before;
        EXPECT_GE(asked_in_stall, row.period == 50000 ? 4u : 1u) << row.name;
        EXPECT_EQ(count_new_starts(timed), row.overdue_started) << row.name;
        // The others ended at once, as if they had played.
        EXPECT_LE(count_live(timed), 2u) << row.name;
        // The next request in time starts normally.
        uint32_t next_starts = 0;
        for (uint32_t at = 0; at < row.period / 100 + 20; at += 10) {
            frame(10);
            next_starts += count_new_starts(timed);
        }
        EXPECT_EQ(next_starts, 1u) << row.name;
    }
}

TEST_F(OverdueSounds, ALateLoopStillStartsAndARequestInTimeIsNeverLate) {
    TimedSource timed;
    timed.cue = loop;
    timed.period = 1000000;
    frame(10);
    start(timed);
    EXPECT_EQ(get_script_lateness(), 0u);
    frame(1500);
    EXPECT_EQ(count_new_starts(timed), 1u);

    TimedSource one_shot;
    one_shot.period = 1000000;
    start(one_shot);
    frame(20);
    EXPECT_EQ(count_new_starts(one_shot), 1u);
}

}  // namespace
}  // namespace zolt::sound
