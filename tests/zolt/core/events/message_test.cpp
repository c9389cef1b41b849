/*
 * Follows messages from posting to freeing: which clocks deliver them, what a handler may do with
 * them, how they are saved and loaded, and what the servers report when their pools fill. A
 * message owns one event for each delivery still to come; running the clocks turns due events into
 * handler calls, which the recipients log in the shared deliveries list. The handler's answer
 * decides whether a message goes at once or stays until the next frame, where frame() frees kept
 * messages between advancing and running the clocks. Tests that need a delivery therefore enable
 * the clock, post, call frame(), then look the message up by handle.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "libs/system/time_base.h"
#include "support/child_process.h"
#include "zolt/core/builtins/builtin_dispatch.h"
#include "zolt/core/events/message_test_support.h"
#include "zolt/core/script/script_context.h"
#include "zolt/core/streams/load_stream_memory.h"
#include "zolt/core/streams/save_stream_memory.h"
#include "zolt/program/frame_loop.h"

namespace zolt::core {
namespace {

using test::broadcast_id;
using test::deliveries;
using test::recipients;
using test::with_clock;

// The high byte holds the value type. The message has no field of its own for this id, so a write
// to it ends up in the message's dictionary.
constexpr uint32_t extra_property = 0x03000050;

using Messages = test::MessageWorld;

// Callers pass either a bare type, such as 0x03000000, or a whole property id, such as
// extra_property.
Property word(uint32_t type_word, uint32_t value) {
    Property property;
    property.set_u32(type_word, value);
    return property;
}

// The cast is unchecked. It relies on a message's children being its pending events, so call it
// only on a message that still has a delivery to come.
Event* first_event_of(const Message* message) {
    return static_cast<Event*>(message->get_first_child());
}

TEST_F(Messages, EachClockOfTheMaskDeliversOnceWithItsOwnClockBits) {
    enable({2, 3, 5});
    const uint32_t mask = get_clock_mask_bit(2) | get_clock_mask_bit(3) | get_clock_mask_bit(5);
    struct Case {
        bool answer;
        bool alive_after_run;
    };
    // With the answer false the message is freed in the frame of its last delivery; with true it
    // outlives that frame and goes in the next one.
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.answer);
        deliveries.clear();
        test::Recipient* const recipient = recipients.create(c.answer);
        // The posted id names clock 9 and the broadcast bit: delivery rewrites both.
        Message* const message =
            post_message_to_clocks(with_clock(0x1234, 9) | message_broadcast_bit, mask, 77, recipient->get_handle(), 0);
        ASSERT_NE(message, nullptr);
        // Keep the handle, not the pointer: in the first case the message is already gone when
        // frame() returns.
        const ObjectHandle handle = message->get_handle();
        // The three clocks share one message with three events; no copies are made for them.
        EXPECT_EQ(message->get_pending(), 3u);
        EXPECT_EQ(message->get_sender(), 77u);
        frame();
        ASSERT_EQ(deliveries.size(), 3u);
        const uint32_t clocks[] = {2, 3, 5};
        for (uint32_t n = 0; n < 3; ++n) {
            // The posted number survives and the clock part is replaced: 0x1234 posted for clock 9
            // arrives naming clock 2, then 3, then 5, without the broadcast bit, because the
            // message has a recipient.
            EXPECT_EQ(deliveries[n].id, with_clock(0x1234, clocks[n]));
            EXPECT_EQ(deliveries[n].recipient, recipient->get_handle());
            // Only the last delivery may be changed by its handler.
            EXPECT_EQ(deliveries[n].locked, n < 2);
        }
        EXPECT_EQ(is_live_message(handle), c.alive_after_run);
        frame();
        EXPECT_FALSE(is_live_message(handle));
        EXPECT_EQ(event_server.get_live_count(), 0u);
    }
}

TEST_F(Messages, AnEarlierKeepHoldsTheMessageUntilTheNextFrame) {
    enable({2, 3});
    test::Recipient* const recipient = recipients.create(true);
    // The first handler keeps it, the second does not.
    recipient->action = [recipient](Message*) { recipient->answer = false; };
    Message* const message =
        post_message_to_clocks(1, get_clock_mask_bit(2) | get_clock_mask_bit(3), 0, recipient->get_handle(), 0);
    const ObjectHandle handle = message->get_handle();
    frame();
    EXPECT_EQ(deliveries.size(), 2u);
    EXPECT_TRUE(is_live_message(handle));
    frame();
    EXPECT_FALSE(is_live_message(handle));
}

TEST_F(Messages, ABroadcastGoesAtOnceUnlessAListenersTargetKeepsIt) {
    enable({4});
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        deliveries.clear();
        test::Recipient* const target = recipients.create(answer);
        // The pattern must have the form the id takes on delivery, with the broadcast bit set,
        // although the message below is posted without it.
        Listener* const listener = listen(broadcast_id(0x77, 4), target->get_handle());
        const ObjectHandle handle = post_message(with_clock(0x77, 4), 5, 0, 0)->get_handle();
        frame();
        ASSERT_EQ(deliveries.size(), 1u);
        EXPECT_EQ(deliveries[0].id, broadcast_id(0x77, 4));
        // A message to a single recipient is unlocked for its last delivery. A broadcast stays
        // locked even when just one listener hears it.
        EXPECT_TRUE(deliveries[0].locked);
        EXPECT_EQ(is_live_message(handle), answer);
        frame();
        EXPECT_FALSE(is_live_message(handle));
        // Without this the first round's listener would still match in the second round, and the
        // delivery count would be 2.
        destroy_object(listener);
    }
}

TEST_F(Messages, TheClockBeingRunIsTheClockOfNumber31) {
    // Outside a run that is clock 0.
    Message* const outside = post_message(with_clock(1, 31), 0, 0, 1000);
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(first_event_of(outside)->get_clock(), 0u);

    enable({3});
    test::Recipient* const recipient = recipients.create(false);
    ObjectHandle inside = 0;
    // The long delay keeps the inner message waiting, so its event can still be read once the
    // frame is over.
    recipient->action = [&inside](Message*) { inside = post_message(with_clock(2, 31), 0, 0, 100000)->get_handle(); };
    post_message(with_clock(1, 3), 0, recipient->get_handle(), 0);
    frame();
    ASSERT_NE(message_server.get_typed_object(inside), nullptr);
    // Clock 3 was delivering when the action posted, so 31 was resolved to 3 at the time of
    // posting.
    EXPECT_EQ(first_event_of(message_server.get_typed_object(inside))->get_clock(), 3u);
}

TEST_F(Messages, AnIdOrMaskNamingNoClockMakesAMessageThatIsNeverDeliveredUntil189) {
    deliveries.clear();
    test::Recipient* const recipient = recipients.create(true);
    std::vector<ObjectHandle> handles;
    for (const uint32_t clock : {27u, 29u, 30u}) {
        Message* const message = post_message(with_clock(1, clock), 0, recipient->get_handle(), 0);
        ASSERT_NE(message, nullptr) << clock;
        handles.push_back(message->get_handle());
    }
    // The low five bits of a mask stand for no clock, so 0x1F selects none and the message gets no
    // event. Recipient 0 makes it a broadcast.
    Message* const masked = post_message_to_clocks(1, 0x1F, 0, 0, 0);
    ASSERT_NE(masked, nullptr);
    handles.push_back(masked->get_handle());
    // Without events nothing can deliver these messages, and so nothing in a frame frees them
    // either.
    EXPECT_EQ(event_server.get_live_count(), 0u);
    frame();
    frame();
    EXPECT_TRUE(deliveries.empty());
    for (const ObjectHandle handle : handles) {
        EXPECT_TRUE(is_live_message(handle));
    }
    // The recipient lives, so only the broadcast goes.
    ScriptContext context{};
    call_builtin(context, 189);
    // The messages for clocks 27, 29 and 30 name the live recipient and stay; the masked one, last
    // in the list, has none and is destroyed.
    EXPECT_EQ(message_server.get_live_count(), 3u);
    EXPECT_FALSE(is_live_message(handles.back()));
}

TEST_F(Messages, EnabledClockPostingKeepsOnlyClocksStillToRunInThisFrame) {
    enable({2, 5});
    // Clock 4 is not enabled. Where post_message makes a message that waits, this call answers
    // null and makes nothing, which the live count of 1 below confirms.
    EXPECT_EQ(post_message_to_enabled_clocks(test::clock_selector(4), 1), nullptr);
    Message* const on_five = post_message_to_enabled_clocks(test::clock_selector(5), 1);
    ASSERT_NE(on_five, nullptr);
    EXPECT_EQ(first_event_of(on_five)->get_clock(), 5u);
    EXPECT_EQ(on_five->get_sender(), 0u);
    EXPECT_EQ(on_five->get_recipient(), 0u);
    EXPECT_EQ(message_server.get_live_count(), 1u);

    // While clock 5 runs, clock 2 has had its turn; 31 names clock 5.
    test::Recipient* const recipient = recipients.create(false);
    std::vector<uint32_t> posted_clocks;
    recipient->action = [&posted_clocks](Message*) {
        // Clocks run in rising order, so during clock 5 a posting for clock 2 would have to wait
        // for another frame and is refused. A null answer is recorded as no_clock.
        for (const uint32_t selector : {test::clock_selector(2), 31u}) {
            const Message* const posted = post_message_to_enabled_clocks(selector, 3);
            posted_clocks.push_back(posted != nullptr ? first_event_of(posted)->get_clock() : no_clock);
        }
    };
    post_message(with_clock(9, 5), 0, recipient->get_handle(), 0);
    frame();
    EXPECT_EQ(posted_clocks, (std::vector<uint32_t>{no_clock, 5}));
}

TEST_F(Messages, AStoppedClockTakesNoEnabledClockPostingsSoAPauseHoardsNothing) {
    enable({2, 11});
    const uint32_t every_enabled = get_clock_mask_bit(2) | get_clock_mask_bit(11);
    // Clock 11 now follows scale 1, and a scale of 0 stops it while clock 2 runs on. Both remain
    // enabled.
    event_server.set_scale_1_mask(get_clock_mask_bit(11));
    event_server.set_scale_1(0.0f);
    // A long pause: each frame's posting reaches only the clock that moves,
    // and is gone by the next frame.
    for (int frame_number = 0; frame_number < 30000; ++frame_number) {
        frame();
        Message* const posted = post_message_to_enabled_clocks(every_enabled, 1);
        ASSERT_NE(posted, nullptr);
        // The mask names two clocks, yet one delivery is pending: the stopped clock is dropped
        // from the posting and the moving one is kept.
        ASSERT_EQ(posted->get_pending(), 1u);
        EXPECT_EQ(first_event_of(posted)->get_clock(), 2u);
    }
    frame();
    EXPECT_LE(message_server.get_live_count(), 1u);
    EXPECT_LE(event_server.get_live_count(), 1u);
    // Moving again, the clock takes its postings.
    event_server.set_scale_1(1.0f);
    frame();
    Message* const posted = post_message_to_enabled_clocks(every_enabled, 1);
    ASSERT_NE(posted, nullptr);
    // The same mask now reaches clocks 2 and 11, one event for each.
    EXPECT_EQ(posted->get_pending(), 2u);
}

TEST_F(Messages, ABacklogIsDescribedByItsClocksAndTheMessagesThatFillIt) {
    enable({3, 4});
    // Due far ahead, so that they wait; one other id is too few to name.
    for (int n = 0; n < 30; ++n) {
        ASSERT_NE(post_message(with_clock(0x55, 3), 0, 0, 1000000), nullptr);
    }
    ASSERT_NE(post_message(with_clock(0x66, 4), 0, 0, 1000000), nullptr);
    // The description can be asked for at any fill level, so 31 events are enough to check its
    // wording.
    const std::string text = event_server.describe_full_pool();
    EXPECT_NE(text.find("clock 3 holds 30 ("), std::string::npos) << text;
    EXPECT_NE(text.find("clock 4 holds 1 ("), std::string::npos) << text;
    EXPECT_NE(text.find("; 30 for messages 0x"), std::string::npos) << text;
    // A clock is listed even with one event, as clock 4 is above, but an id has to hold more than
    // one to be named.
    EXPECT_EQ(text.find("; 1 for messages"), std::string::npos) << text;
}

TEST_F(Messages, TheLiveMessagesAreDescribedByTheIdsAndRecipientsThatHoldThem) {
    test::Recipient* const recipient = recipients.create(false);
    // No clocks: they wait for nothing and stay. One other id is too few to name.
    for (int n = 0; n < 30; ++n) {
        ASSERT_NE(post_message_to_clocks(0x55, 0, 0, recipient->get_handle(), 0), nullptr);
    }
    ASSERT_NE(post_message_to_clocks(0x66, 0, 0, 0, 0), nullptr);
    const std::string text = message_server.describe_full_pool();
    char recipient_line[64];
    // The handle is only known at run time, so the expected text is built here in the same
    // hexadecimal form.
    std::snprintf(recipient_line, sizeof(recipient_line), "30 for recipient 0x%X", recipient->get_handle());
    EXPECT_NE(text.find("30 with id 0x55"), std::string::npos) << text;
    EXPECT_NE(text.find(recipient_line), std::string::npos) << text;
    EXPECT_EQ(text.find("1 with id"), std::string::npos) << text;
    // Recipient 0 holds just the message with id 0x66 and is left out for the same reason as that
    // id.
    EXPECT_EQ(text.find("1 for recipient"), std::string::npos) << text;
}

// The panic of a full pool says who fills it, whichever way it was filled.
TEST_F(Messages, AFullPoolIsFatalAndNamesWhatHoldsIt) {
    struct Case {
        const char* what;
        std::function<void()> fill;
        const char* told;
    };
    const Case cases[] = {
        {"messages that wait for nothing",
         [] {
             // The bound is inclusive to ask for one message more than fits: with 10000 places,
             // the pass with n at 10000 makes request 10001 and panics.
             for (uint32_t n = 0; n <= message_capacity; ++n) {
                 post_message_to_clocks(0x55, 0, 0, 0, 0);
             }
         },
         "can't allocate more objects in MessageServer: 10000 with id 0x55; 10000 for recipient 0x0"},
        {"one message's deliveries",
         [] {
             Message* const message = post_message(with_clock(0x55, 3), 0, 0, 1000000);
             // The first post already took a place, so event_capacity reposts go one over: 1 +
             // 20000 requests for 20000 places. A single message can thus fill the event pool.
             for (uint32_t n = 0; n < event_capacity; ++n) {
                 repost_message(message, 1000000);
             }
         },
         "can't allocate more objects in EventServer: clock 3 holds 20000 ("},
    };
    for (const Case& c : cases) {
        // The panic ends the process, so each fill runs in a child, and its exit code and error
        // output are examined here.
        const test::ChildResult result = test::run_in_child([&c] {
            enable({3});
            c.fill();
        });
        EXPECT_EQ(result.exit_code, ExitCode::crash) << c.what;
        EXPECT_NE(result.standard_error.find(c.told), std::string::npos) << c.what << ": " << result.standard_error;
    }
}

TEST_F(Messages, RepostingAddsADeliveryOnTheClockOfTheId) {
    enable({6});
    test::Recipient* const recipient = recipients.create(false);
    Message* const message = post_message(with_clock(3, 6), 0, recipient->get_handle(), 0);
    // This adds an event to the same message and makes no second one. The clock, 6, is read from
    // the message's id.
    repost_message(message, 0);
    EXPECT_EQ(message->get_pending(), 2u);
    frame();
    EXPECT_EQ(deliveries.size(), 2u);
    // Both deliveries fell due in one frame, and the message was freed after the second, since
    // neither handler kept it.
    EXPECT_EQ(message_server.get_live_count(), 0u);
}

TEST_F(Messages, Builtin189DestroysMessagesWithoutALiveRecipient) {
    test::Recipient* const alive = recipients.create(false);
    test::Recipient* const gone = recipients.create(false);
    // Clock 7 is not enabled and no frame runs, so what disappears below was destroyed by the
    // builtin and not by delivery.
    const ObjectHandle broadcast = post_message(with_clock(1, 7), 0, 0, 100)->get_handle();
    const ObjectHandle addressed = post_message(with_clock(2, 7), 0, alive->get_handle(), 100)->get_handle();
    const ObjectHandle orphaned = post_message(with_clock(3, 7), 0, gone->get_handle(), 100)->get_handle();
    Message* const network = post_message(with_clock(4, 7), 0, 0, 100);
    // Kind 1 exempts a message from the builtin: this one has recipient 0, just like the
    // broadcast, and yet stays.
    network->set_kind(1);
    destroy_object(gone);
    // Destroying a recipient does not touch the messages addressed to it; all four events are
    // still pending.
    EXPECT_EQ(event_server.get_live_count(), 4u);

    ScriptContext context{};
    call_builtin(context, 189);
    EXPECT_FALSE(is_live_message(broadcast));
    EXPECT_TRUE(is_live_message(addressed));
    EXPECT_FALSE(is_live_message(orphaned));
    EXPECT_TRUE(is_live_message(network->get_handle()));
    // Their pending deliveries went with them.
    EXPECT_EQ(event_server.get_live_count(), 2u);
}

TEST_F(Messages, PropertyWritesAreRefusedWhileLocked) {
    enable({1});
    test::Recipient* const recipient = recipients.create(false);
    test::Recipient* const target = recipients.create(false);
    listen(broadcast_id(5, 1), target->get_handle());
    std::vector<bool> written;
    auto write_recipient = [&written](Message* message) {
        written.push_back(message->set_property(message_property::recipient, word(0x01000000, 0)));
    };
    recipient->action = write_recipient;
    target->action = write_recipient;
    post_message(with_clock(5, 1), 0, recipient->get_handle(), 0);
    post_message(with_clock(5, 1), 0, 0, 0);
    frame();
    // The addressed message is in its last delivery and so unlocked, and the write succeeds. The
    // broadcast reaches target through the listener while locked, and the write is refused.
    EXPECT_EQ(written, (std::vector<bool>{true, false}));
}

TEST_F(Messages, ExtraPropertiesLiveInADictionaryMadeOnTheFirstWrite) {
    Message* const message = post_message(with_clock(0x42, 8), 3, 4, 100);
    Property out;
    // Properties can be read by number alone: 0x21 is the id and 0x23 the recipient. The answer
    // brings the type along in out.id.
    ASSERT_TRUE(message->get_property(0x21, out));
    EXPECT_EQ(out.id, 0x03000000u);
    EXPECT_EQ(out.get_u32(), with_clock(0x42, 8));
    ASSERT_TRUE(message->get_property(message_property::sender, out));
    EXPECT_EQ(out.get_u32(), 3u);
    ASSERT_TRUE(message->get_property(0x23, out));
    EXPECT_EQ(out.get_u32(), 4u);
    // The id is read-only, even on a message that is not locked.
    EXPECT_FALSE(message->set_property(message_property::id, word(0x03000000, 9)));
    EXPECT_FALSE(message->get_property(extra_property, out));

    // A write the dictionary refuses leaves no dictionary behind.
    EXPECT_FALSE(message->set_property(0x50, word(0, 1)));
    EXPECT_EQ(dictionary_server.get_live_count(), 0u);
    // The context has its own field in the message, so writing it makes no dictionary.
    EXPECT_TRUE(message->set_property(base_property::context, word(0x03000000, 12)));
    EXPECT_EQ(message->get_context_handle(), 12u);
    EXPECT_EQ(dictionary_server.get_live_count(), 0u);

    ASSERT_TRUE(message->set_property(extra_property, word(extra_property, 99)));
    EXPECT_EQ(dictionary_server.get_live_count(), 1u);
    ASSERT_TRUE(message->get_property(extra_property, out));
    EXPECT_EQ(out.get_u32(), 99u);
    EXPECT_TRUE(message->remove_property(extra_property));
    EXPECT_FALSE(message->get_property(extra_property, out));
    // Put an entry back, so that the message is destroyed while its dictionary is in use; the
    // dictionary must go with it.
    ASSERT_TRUE(message->set_property(extra_property, word(extra_property, 98)));
    destroy_object(message);
    EXPECT_EQ(dictionary_server.get_live_count(), 0u);
}

TEST_F(Messages, SavedMessagesComeBackWithTheirPropertiesAndDeliveries) {
    enable({2});
    test::Recipient* const recipient = recipients.create(false);
    Message* const message = post_message(with_clock(0x99, 2), 6, recipient->get_handle(), 2000);
    repost_message(message, 4000);
    ASSERT_TRUE(message->set_property(extra_property, word(extra_property, 1234)));
    const ObjectHandle handle = message->get_handle();

    storage::MemorySaveStream save;
    ASSERT_TRUE(save.open(0));
    save_all_servers(save);
    ASSERT_TRUE(save.finish());
    // With the original gone, whatever the handle finds later must come from the save.
    destroy_object(message);
    storage::MemoryLoadStream load;
    ASSERT_TRUE(load.open(0));
    ASSERT_TRUE(load_all_servers(load));

    Message* const loaded = message_server.get_typed_object(handle);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->get_pending(), 2u);
    EXPECT_EQ(loaded->get_id(), with_clock(0x99, 2));
    EXPECT_EQ(loaded->get_sender(), 6u);
    EXPECT_EQ(loaded->get_recipient(), recipient->get_handle());
    Property out;
    ASSERT_TRUE(loaded->get_property(extra_property, out));
    EXPECT_EQ(out.get_u32(), 1234u);
    // At 60 frames a second and 100000 ticks to the second, a frame moves about 1667 ticks. Three
    // frames make about 5000 and so pass both due times, 2000 and 4000.
    for (int n = 0; n < 3; ++n) {
        frame();
    }
    EXPECT_EQ(deliveries.size(), 2u);
    EXPECT_FALSE(is_live_message(handle));
    EXPECT_EQ(dictionary_server.get_live_count(), 0u);
}

TEST_F(Messages, AHandlerMayDestroyTheMessageItIsGiven) {
    enable({2, 3});
    test::Recipient* const recipient = recipients.create(false);
    // The delivering code has to cope with a message that no longer exists when the handler
    // returns.
    recipient->action = [](Message* message) { destroy_object(message); };
    post_message_to_clocks(1, get_clock_mask_bit(2) | get_clock_mask_bit(3), 0, recipient->get_handle(), 0);
    frame();
    // Its second delivery went with it.
    EXPECT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(message_server.get_live_count(), 0u);
    EXPECT_EQ(event_server.get_live_count(), 0u);
}

// The body is empty because the thread only has to be due, not to do anything.
void stop_step(Thread*) {}
Thread stopper(stop_step);

void stop_after_first_state(FrameLoopState, void*) {
    // Another due thread makes the frame loop give way after this state.
    schedule_thread(&stopper, get_time() - 1);
}

TEST_F(Messages, FrameLoopClockAdvanceFreesKeptMessages) {
    enable({3});
    test::Recipient* const recipient = recipients.create(true);
    const ObjectHandle handle = post_message(with_clock(1, 3), 0, recipient->get_handle(), 0)->get_handle();
    // The steps of frame() are made by hand, leaving out free_delivered_messages, so that the kept
    // message is still there for the frame loop to free.
    ASSERT_EQ(event_server.run_clocks(), 0u);
    event_server.update_clocks();
    ASSERT_EQ(event_server.run_clocks(), 0u);
    ASSERT_EQ(deliveries.size(), 1u);
    ASSERT_TRUE(is_live_message(handle));

    Thread& frame_loop = get_frame_loop_thread();
    // The frame loop is shared by the whole program, so its state is put back at the end.
    const FrameLoopState saved_state = get_frame_loop_state();
    set_frame_loop_state(FrameLoopState::advance_clocks);
    set_frame_loop_observer(stop_after_first_state, nullptr);
    schedule_thread(&frame_loop, get_time());
    // One state runs: the observer then schedules stopper one tick in the past, and the loop gives
    // way to it.
    run_due_thread();
    set_frame_loop_observer(nullptr, nullptr);
    // Both threads may still be scheduled. Unlink them so that no later test runs them.
    unlink_thread(&stopper);
    unlink_thread(&frame_loop);
    // Having moved on by exactly one state shows that advance_clocks alone freed the message.
    EXPECT_EQ(get_frame_loop_state(), FrameLoopState::run_clocks);
    set_frame_loop_state(saved_state);
    EXPECT_FALSE(is_live_message(handle));
}

}  // namespace
}  // namespace zolt::core
