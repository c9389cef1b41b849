/*
 * Keeps the clocks and the events that wait on them. Each clock has a timer queue with its own
 * time and a target; update_clocks works out the steps and moves the targets, and run_clocks then
 * advances each enabled queue to its target and fires what falls due. Firing can stop halfway, and
 * the clock being run is remembered so that the next call resumes there. Tasks reach the events
 * through a table of hooks, and saving writes the clocks first and the pending events after them
 * as delays.
 */
#include "zolt/core/events/event_server.h"
#include "zolt/core/events/network_clock_rate.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>

#include "libs/system/time_base.h"
#include "zolt/core/events/message_server.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/program_services.h"
#include "zolt/core/script/task_server.h"
#include "zolt/core/script/task_wake_events.h"

namespace zolt::core {

EventServer event_server;

namespace {

// One tick is 10 microseconds.
constexpr uint32_t ticks_per_second = 100000;
constexpr uint32_t seconds_per_day = 86400;
constexpr uint32_t outermost_ring = TimerQueue::ring_count - 1;

// Null until a deliverer is set; Event::fire checks for that and then just drops the message
// event.
EventMessageDeliverer message_deliverer = nullptr;

// Answers 0 when no event could be made. With a selector that names no clock the handle is valid,
// but the event is never queued.
ObjectHandle create_wake_event(ObjectHandle task, uint32_t clock_selector, uint32_t delay) {
    Event* const event = event_server.schedule_event(task, clock_selector, delay);
    return event != nullptr ? event->get_handle() : 0;
}

void retime_wake_event(ObjectHandle handle, uint32_t delay) {
    if (Event* const event = event_server.get_typed_object(handle)) {
        event_server.retime_event(*event, delay);
    }
}

void destroy_wake_event(ObjectHandle handle) {
    if (Event* const event = event_server.get_typed_object(handle)) {
        destroy_object(event);
    }
}

ObjectHandle get_first_due_event() {
    return event_server.get_first_due_event();
}

// The entries are matched by position, so their order must follow the members of TaskClockHooks.
constexpr TaskClockHooks event_clock_hooks = {create_wake_event, retime_wake_event, destroy_wake_event,
                                              get_first_due_event};

struct PendingWriter {
    storage::SaveStream* stream;
    uint32_t clock_time;
};

// Writes the handle and the ticks still to wait. An event due at 1500 on a clock at 1200 is stored
// as 300. When the handle finds no event, the delay is written as 0.
void write_pending_event(uint32_t user_word, void* data) {
    auto* const writer = static_cast<PendingWriter*>(data);
    const Event* const event = event_server.get_typed_object(user_word);
    const uint32_t due = event != nullptr ? event->get_timer().due_time : writer->clock_time;
    write_u32(*writer->stream, user_word);
    write_u32(*writer->stream, due - writer->clock_time);
}

}  // namespace

void set_event_message_deliverer(EventMessageDeliverer deliverer) {
    message_deliverer = deliverer;
}

EventMessageDeliverer get_event_message_deliverer() {
    return message_deliverer;
}

// Multiplies in double, which holds every 32-bit period exactly, and drops the fraction: 1667 at
// scale 0.5 gives 833.
uint32_t get_scaled_step(uint32_t frame_period, float scale) {
    const double product = static_cast<double>(frame_period) * static_cast<double>(scale);
    // Written as a negation so that a NaN scale ends here too, along with zero and negative ones.
    if (!(product > 0.0)) {
        return 0;
    }
    // Converting a double beyond the range of uint32_t is undefined in C++, so the result is
    // capped first.
    if (product >= 4294967295.0) {
        return 0xFFFFFFFF;
    }
    return static_cast<uint32_t>(product);
}

// A static inside the function is built at the first call, so callers need not care about
// initialisation order between source files.
NetworkClockRate& get_network_clock_rate() {
    static NetworkClockRate network_clock_rate{no_clock, 1.0f};
    return network_clock_rate;
}

uint32_t get_clock_frame_period() {
    if (const auto get_frame_period = get_program_services().get_frame_period) {
        return get_frame_period();
    }
    return default_clock_frame_period;
}

void EventServer::register_server() {
    PooledServer::register_server();
    reset_clocks();
    set_task_clock_hooks(&event_clock_hooks);
}

void EventServer::unregister_server() {
    // Removes the hooks only while they are still this server's own; another table set since then
    // stays.
    if (&get_task_clock_hooks() == &event_clock_hooks) {
        set_task_clock_hooks(nullptr);
    }
    PooledServer::unregister_server();
    current_slot_ = nullptr;
}

void EventServer::reset_clocks() {
    clock_being_run_ = 0;
    enabled_mask_ = 0;
    next_enabled_mask_ = 0;
    scale_1_mask_ = 0;
    scale_1_ = 1.0f;
    scale_2_mask_ = 0;
    scale_2_ = 1.0f;
    get_network_clock_rate() = {no_clock, 1.0f};
    current_slot_ = nullptr;
    // Clock 0's first step measures from here, not from the machine's start.
    last_time_base_ = get_time();
    const uint32_t period = get_clock_frame_period();
    // Adding the negated time brings the queue to 0 modulo 2^32: from 300 the shift is 4294966996.
    for (Clock& clock : clocks_) {
        // Events are gone by now, so the empty wheel only moves back to 0.
        clock.queue.rebase(0u - clock.queue.get_time());
        clock.target = 0;
        clock.previous_target = 0;
        clock.last_step = 0;
        clock.seconds = 0;
        clock.sub_second = 0;
        clock.step = period;
    }
}

// Numbers 0 to 26 answer themselves, 31 the clock being run, and the rest no_clock. Callers must
// test the result against clock_count before they index clocks_.
uint32_t EventServer::resolve_clock(uint32_t clock) const {
    if (clock == clock_being_run_number) {
        return clock_being_run_;
    }
    return clock < clock_count ? clock : no_clock;
}

const Clock* EventServer::find_clock(uint32_t clock) const {
    const uint32_t index = resolve_clock(clock & 0x1F);
    return index < clock_count ? &clocks_[index] : nullptr;
}

// The event must have a real clock, since its number indexes clocks_ unchecked, and its timer must
// not be queued already. Two delay values are special: delay_now_first puts the timer ahead of
// others due now, and delay_clock_target waits for the target. With the time at 100 and a target
// of 90 the signed difference is -10, so the event becomes due at 100.
void EventServer::insert_event(Event& event, uint32_t delay) {
    Clock& clock = clocks_[event.get_clock()];
    const uint32_t now = clock.queue.get_time();
    Timer& timer = event.get_timer();
    timer.user_word = event.get_handle();
    bool at_front = false;
    if (delay == delay_now_first) {
        timer.due_time = now;
        at_front = true;
    } else if (delay == delay_clock_target) {
        // The wheel reads a time behind its own as 2^32 ticks ahead.
        timer.due_time = static_cast<int32_t>(clock.target - now) < 0 ? now : clock.target;
    } else {
        timer.due_time = now + delay;
    }
    clock.queue.insert_timer(timer, at_front);
}

// Null means no event could be created. An event without a clock is still returned, unqueued, and
// stays with the caller.
Event* EventServer::schedule_event(ObjectHandle target, uint32_t clock_selector, uint32_t delay) {
    auto* const event = static_cast<Event*>(create_object_internal(clock_selector));
    if (event == nullptr) {
        return nullptr;
    }
    event->set_context_handle(target);
    if (event->get_clock() < clock_count) {
        insert_event(*event, delay);
    }
    return event;
}

void EventServer::retime_event(Event& event, uint32_t delay) {
    // The timer must leave its old place before its due time changes and it is inserted again.
    TimerQueue::remove_timer(event.get_timer());
    if (event.get_clock() < clock_count) {
        insert_event(event, delay);
    }
}

// Works in two passes: first the step of every clock, then the advance of the enabled ones. Only
// targets move here; the queues' own times follow in run_clocks.
void EventServer::update_clocks() {
    const uint32_t period = get_clock_frame_period();
    for (uint32_t index = 1; index < clock_count; ++index) {
        const uint32_t bit = get_clock_mask_bit(index);
        // The second scale is tested first, so a clock in both masks uses it alone; the scales are
        // not multiplied.
        if ((scale_2_mask_ & bit) != 0) {
            clocks_[index].step = get_scaled_step(period, scale_2_);
        } else if ((scale_1_mask_ & bit) != 0) {
            clocks_[index].step = get_scaled_step(period, scale_1_);
        } else {
            clocks_[index].step = period;
        }
    }
    const NetworkClockRate& network = get_network_clock_rate();
    if (network.clock != 0 && network.clock < clock_count) {
        // The network rate works on the step already scaled: a period of 1000 at scale 0.5 and
        // rate 1.5 gives 500 and then 750.
        clocks_[network.clock].step = get_scaled_step(clocks_[network.clock].step, network.rate);
    }
    const uint32_t now = get_time();
    // Clock 0 follows the time base, not the frame period, and no scale touches it. The base moves
    // on even while the clock is disabled, so that time is not made up later.
    clocks_[0].step = now - last_time_base_;
    last_time_base_ = now;
    for (uint32_t index = 0; index < clock_count; ++index) {
        if ((enabled_mask_ & get_clock_mask_bit(index)) == 0) {
            continue;
        }
        Clock& clock = clocks_[index];
        clock.previous_target = clock.target;
        clock.target += clock.step;
        // seconds and sub_second count up to previous_target, so the step added is the last one,
        // not the new one. With sub_second at 99000 and a last step of 2000 the sum is 101000: one
        // more second and 1000 ticks over. The sum has 64 bits because a step may be close to
        // 2^32.
        const uint64_t ticks = uint64_t{clock.sub_second} + clock.last_step;
        clock.seconds += static_cast<uint32_t>(ticks / ticks_per_second);
        clock.sub_second = static_cast<uint32_t>(ticks % ticks_per_second);
        clock.last_step = clock.step;
    }
}

// Builds a text on who fills the pool: the live events on each clock, then the message ids that
// hold a large share.
std::string EventServer::describe_full_pool() const {
    uint32_t per_clock[clock_count] = {};
    std::map<uint32_t, uint32_t> per_message_id;
    const ObjectList& live = get_live_list();
    for (ServerObject* object = live.get_head(); object != nullptr;) {
        const auto* const event = static_cast<const Event*>(object);
        if (event->get_clock() < clock_count) {
            ++per_clock[event->get_clock()];
        }
        const ObjectHandle target = event->get_context_handle();
        if (get_handle_server_type(target) == server_type::message) {
            if (const Message* const message = message_server.get_typed_object(target)) {
                ++per_message_id[message->get_id()];
            }
        }
        // The list is a ring, so the walk ends when the next object is the head again.
        object = ObjectList::get_next(object) != live.get_head() ? ObjectList::get_next(object) : nullptr;
    }
    std::string text;
    char line[96];
    for (uint32_t index = 0; index < clock_count; ++index) {
        if (per_clock[index] != 0) {
            std::snprintf(line, sizeof(line), "%sclock %u holds %u (step %u)", text.empty() ? "" : ", ", index,
                          per_clock[index], clocks_[index].step);
            text += line;
        }
    }
    uint32_t shown = 0;
    for (const auto& [id, count] : per_message_id) {
        // Shows an id only if it holds at least a tenth of the live events, and at most four of
        // them. The map is sorted by id, so these are the lowest ids, not the largest counts.
        if (count * 10 >= get_live_count() && shown++ < 4) {
            std::snprintf(line, sizeof(line), "; %u for messages 0x%X", count, id);
            text += line;
        }
    }
    return text;
}

// Clock 0 is left out, as its step is measured time and not a scaled period.
uint32_t EventServer::get_stopped_clock_mask() const {
    uint32_t mask = 0;
    for (uint32_t index = 1; index < clock_count; ++index) {
        if (clocks_[index].step == 0) {
            mask |= get_clock_mask_bit(index);
        }
    }
    return mask;
}

// The loop has no start value: a non-zero answer returns at once and leaves clock_being_run_ in
// place, so the next call goes on with the same clock. Zero means the frame is done.
uint32_t EventServer::run_clocks() {
    for (; clock_being_run_ < clock_count; ++clock_being_run_) {
        if ((enabled_mask_ & get_clock_mask_bit(clock_being_run_)) == 0) {
            continue;
        }
        Clock& clock = clocks_[clock_being_run_];
        // The target is read anew on each turn, because a fired event may set the clock's time and
        // so shift it. The timer returned is still queued; unless the firing removes or retimes
        // it, the same one comes back.
        while (Timer* const timer = clock.queue.advance(clock.target)) {
            current_slot_ = timer->slot;
            Event* const event = get_typed_object(timer->user_word);
            // The user word must lead back to the event that owns this very timer. Otherwise the
            // timer is taken out, or the loop would meet it again without end.
            if (event == nullptr || &event->get_timer() != timer) {
                TimerQueue::remove_timer(*timer);
                continue;
            }
            const uint32_t answer = event->fire();
            if (answer != 0) {
                return answer;
            }
        }
        current_slot_ = nullptr;
    }
    // The new set takes over only after the last clock, so the enabled clocks stay the same
    // through a frame even when it is run in several calls.
    enabled_mask_ = next_enabled_mask_;
    clock_being_run_ = 0;
    current_slot_ = nullptr;
    return 0;
}

// Looks only at the head of the slot being run, and answers 0 outside a run or when that head is
// not due at the clock's present time.
ObjectHandle EventServer::get_first_due_event() const {
    if (current_slot_ == nullptr || current_slot_->head == nullptr) {
        return 0;
    }
    const Timer* const head = current_slot_->head;
    if (head->due_time != clocks_[clock_being_run_].queue.get_time()) {
        return 0;
    }
    return head->user_word;
}

void EventServer::set_clock_time(uint32_t clock_number, uint32_t time) {
    const uint32_t index = resolve_clock(clock_number & 0x1F);
    if (index >= clock_count) {
        return;
    }
    Clock& clock = clocks_[index];
    // Everything shifts by the same unsigned amount, so waiting times stay as they were. Going
    // from 1000 to 5000 adds 4000: a target of 1020 becomes 5020 and an event due at 1010 becomes
    // due at 5010. The seconds count does not change.
    const uint32_t delta = time - clock.queue.get_time();
    if (delta == 0) {
        return;
    }
    clock.target += delta;
    clock.previous_target += delta;
    clock.queue.rebase(delta);
}

uint32_t EventServer::get_clock_time(uint32_t clock) const {
    const Clock* const found = find_clock(clock);
    return found != nullptr ? found->queue.get_time() : 0;
}

// Joins the clock number with its mask bit, so the one value serves both as a clock argument and
// in a mask. A number that names no clock gives 0.
uint32_t EventServer::make_clock_selector(uint32_t clock) const {
    const uint32_t index = resolve_clock(clock & 0x1F);
    return index < clock_count ? index | get_clock_mask_bit(index) : 0;
}

// Ticks since the last whole second counted in seconds. The result may exceed one second, so
// callers divide it: 90000 left over plus 15000 run since previous_target is 105000, which is 1
// second and 5000 ticks.
uint64_t EventServer::get_ticks_past_seconds(const Clock& clock) const {
    return uint64_t{clock.sub_second} + static_cast<uint32_t>(clock.queue.get_time() - clock.previous_target);
}

uint32_t EventServer::get_whole_seconds(uint32_t clock) const {
    const Clock* const found = find_clock(clock);
    if (found == nullptr) {
        return 0;
    }
    return static_cast<uint32_t>(get_ticks_past_seconds(*found) / ticks_per_second) + found->seconds;
}

float EventServer::get_second_fraction(uint32_t clock) const {
    const Clock* const found = find_clock(clock);
    if (found == nullptr) {
        return 0.0f;
    }
    return static_cast<float>(get_ticks_past_seconds(*found) % ticks_per_second) * 0.00001f;
}

// Days are dropped from the whole seconds before the conversion to float, so 90000 seconds read as
// 3600. This keeps the number small enough for a float to hold a useful fraction, about 1/128
// second late in the day.
float EventServer::get_time_of_day(uint32_t clock) const {
    const Clock* const found = find_clock(clock);
    if (found == nullptr) {
        return 0.0f;
    }
    const uint64_t ticks = get_ticks_past_seconds(*found);
    const uint32_t seconds = static_cast<uint32_t>(ticks / ticks_per_second) + found->seconds;
    return static_cast<float>(ticks % ticks_per_second) * 0.00001f + static_cast<float>(seconds % seconds_per_day);
}

// load reads the words back in this exact order, so the two must change together. The value of the
// second scale is not stored, only its mask.
void EventServer::save(storage::SaveStream& stream) {
    PooledServer::save(stream);
    write_u32(stream, clock_being_run_);
    write_u32(stream, enabled_mask_);
    write_u32(stream, next_enabled_mask_);
    write_u32(stream, scale_1_mask_);
    write_u32(stream, std::bit_cast<uint32_t>(scale_1_));
    write_u32(stream, scale_2_mask_);
    for (const Clock& clock : clocks_) {
        for (uint32_t word : {clock.queue.get_time(), clock.target, clock.previous_target, clock.step, clock.last_step,
                              clock.seconds, clock.sub_second}) {
            write_u32(stream, word);
        }
    }
    for (const Clock& clock : clocks_) {
        PendingWriter writer = {&stream, clock.queue.get_time()};
        // Counts down from the outermost ring to ring 0; testing before the decrement keeps the
        // unsigned index from wrapping.
        for (uint32_t ring = outermost_ring + 1; ring-- > 0;) {
            clock.queue.for_each_timer(ring, write_pending_event, &writer);
        }
    }
    // A handle of 0 ends the list of pending events.
    write_u32(stream, 0);
}

// The pool comes first, because the pending list names events that must exist by then. A false
// answer can leave the state partly replaced, so the caller must not run on with it.
bool EventServer::load(storage::LoadStream& stream) {
    if (!PooledServer::load(stream)) {
        return false;
    }
    uint32_t control[6];
    for (uint32_t& word : control) {
        if (!read_u32(stream, word)) {
            return false;
        }
    }
    // The value indexes clocks_ in run_clocks and elsewhere, so one past the last clock is
    // refused.
    if (control[0] >= clock_count) {
        return false;
    }
    clock_being_run_ = control[0];
    enabled_mask_ = control[1];
    next_enabled_mask_ = control[2];
    scale_1_mask_ = control[3];
    scale_1_ = std::bit_cast<float>(control[4]);
    scale_2_mask_ = control[5];
    scale_2_ = 1.0f;
    current_slot_ = nullptr;
    for (Clock& clock : clocks_) {
        uint32_t words[7];
        for (uint32_t& word : words) {
            if (!read_u32(stream, word)) {
                return false;
            }
        }
        // The part of a second must stay below one second, as the update keeps it.
        if (words[6] >= ticks_per_second) {
            return false;
        }
        // Any event still queued from before would be moved along with the time.
        if (clock.queue.get_time() != words[0]) {
            for (uint32_t ring = 0; ring < TimerQueue::ring_count; ++ring) {
                bool any = false;
                clock.queue.for_each_timer(
                    ring, [](uint32_t, void* found) { *static_cast<bool*>(found) = true; }, &any);
                if (any) {
                    return false;
                }
            }
            clock.queue.rebase(words[0] - clock.queue.get_time());
        }
        clock.target = words[1];
        clock.previous_target = words[2];
        clock.step = words[3];
        clock.last_step = words[4];
        clock.seconds = words[5];
        clock.sub_second = words[6];
    }
    for (;;) {
        uint32_t handle = 0;
        uint32_t delay = 0;
        if (!read_u32(stream, handle)) {
            return false;
        }
        if (handle == 0) {
            break;
        }
        if (!read_u32(stream, delay)) {
            return false;
        }
        // Only a live event of a clock, queued once.
        Event* const event = get_typed_object(handle);
        if (event == nullptr || event->get_clock() >= clock_count || event->get_timer().is_queued()) {
            return false;
        }
        Clock& clock = clocks_[event->get_clock()];
        // The delay counts from the time just restored for this clock, which is why all clocks are
        // read before the list. A stored 300 on a clock at 1200 is due at 1500.
        event->get_timer().due_time = clock.queue.get_time() + delay;
        event->get_timer().user_word = handle;
        clock.queue.insert_timer(event->get_timer(), false);
    }
    // The saved steps are replaced by the plain frame period until the next update works them out
    // again.
    const uint32_t period = get_clock_frame_period();
    for (Clock& clock : clocks_) {
        clock.step = period;
    }
    return true;
}

}  // namespace zolt::core
