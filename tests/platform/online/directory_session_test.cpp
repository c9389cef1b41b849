// The game's side of the directory protocol against a service that lies:
// whatever it sends, the session ends cleanly with a reason, and events
// reach the game only inside its callback run.
#include <gtest/gtest.h>

#include "platform/online/directory_session.h"
#include "platform/online/online_ids.h"

namespace zolt::platform {
namespace {

using namespace online_protocol;

// Packs a message the way the service would send it, so that a test can hand the bytes straight to
// receive() without a socket.
std::vector<uint8_t> service_frame(const Message& message) {
    std::vector<uint8_t> frame;
    EXPECT_TRUE(encode_message(message, &frame));
    return frame;
}

// The refusal test turns this same message into a refusal by changing its result: both answers to
// a hello are of type welcome.
Message welcome_for(uint64_t user) {
    Message welcome;
    welcome.type = MessageType::welcome;
    welcome.result = result_ok;
    welcome.user = user;
    welcome.token = "signed";
    welcome.number = 1000;
    return welcome;
}

// A session that said hello and was welcomed as user 7.
void welcome(DirectorySession& session) {
    // The hello has to come first, as the welcome is the answer to it. The session counts as
    // welcomed as soon as the bytes are received, but the event stays queued until the first
    // callback run.
    session.hello("", "Ada");
    const std::vector<uint8_t> frame = service_frame(welcome_for(make_user_id(7)));
    ASSERT_TRUE(session.receive(frame.data(), frame.size()));
    ASSERT_TRUE(session.is_welcomed());
}

// Hands over everything queued so far and so empties the queue: a second call with nothing
// received in between returns no events.
std::vector<DirectoryEvent> run(DirectorySession& session) {
    std::vector<DirectoryEvent> events;
    session.run_callbacks(
        [](void* context, const DirectoryEvent& event) {
            static_cast<std::vector<DirectoryEvent>*>(context)->push_back(event);
        },
        &events);
    return events;
}

const uint64_t lobby_id = 0x0184000000000001;  // chat account, lobby flag

TEST(DirectorySession, EventsWaitForTheCallbackRunAndKeepTheirOrder) {
    DirectorySession session;
    welcome(session);
    // A request returns its number, or 0 if it could not be made. The reply has to carry that
    // number, or the session takes it for a stray one and ends.
    const uint32_t request = session.create_lobby(lobby_public, 4);
    ASSERT_NE(request, 0u);
    Message reply;
    reply.type = MessageType::reply;
    reply.request = request;
    reply.result = result_ok;
    reply.lobby = lobby_id;
    Message entered;
    entered.type = MessageType::lobby_entered;
    entered.lobby = lobby_id;
    entered.result = result_ok;
    std::vector<uint8_t> bytes = service_frame(reply);
    const std::vector<uint8_t> second = service_frame(entered);
    // Both frames go in with a single receive(), which has to split them by their lengths as it
    // would with bytes read from a stream.
    bytes.insert(bytes.end(), second.begin(), second.end());
    ASSERT_TRUE(session.receive(bytes.data(), bytes.size()));

    std::vector<DirectoryEvent> events = run(session);
    ASSERT_EQ(events.size(), 3u);  // the welcome, the reply, the entry
    EXPECT_EQ(events[0].message.type, MessageType::welcome);
    EXPECT_EQ(events[1].message.type, MessageType::reply);
    EXPECT_EQ(events[2].message.type, MessageType::lobby_entered);
    EXPECT_TRUE(run(session).empty());

    // What arrives while a handler runs waits for the next run.
    struct Context {
        DirectorySession* session;
        std::vector<uint8_t> later;
        int calls = 0;
    } context{&session, service_frame(entered)};
    // The last second.size() bytes are the lobby entry again, so exactly one event is waiting when
    // the run starts.
    ASSERT_TRUE(session.receive(bytes.data() + bytes.size() - second.size(), second.size()));
    // The handler receives another entry each time it is called. If the run also handed over what
    // came in meanwhile, it would never end; instead it calls once and leaves one event for the
    // next run.
    session.run_callbacks(
        [](void* raw, const DirectoryEvent&) {
            auto* c = static_cast<Context*>(raw);
            ++c->calls;
            c->session->receive(c->later.data(), c->later.size());
        },
        &context);
    EXPECT_EQ(context.calls, 1);
    EXPECT_EQ(run(session).size(), 1u);
}

TEST(DirectorySession, AServiceThatBreaksTheProtocolEndsTheSession) {
    Message stray_reply;
    stray_reply.type = MessageType::reply;
    stray_reply.request = 999;
    Message wrong_lobby;
    wrong_lobby.type = MessageType::lobby_entered;
    wrong_lobby.lobby = make_user_id(3);
    Message wrong_server;
    wrong_server.type = MessageType::auth_result;
    wrong_server.server = make_user_id(3);
    Message request;
    request.type = MessageType::join_lobby;
    // The length comes first, in four bytes with the lowest first, so this one claims 0x7FFFFFFF
    // bytes. It must be turned down from these four bytes alone, not waited for.
    std::vector<uint8_t> huge = {0xFF, 0xFF, 0xFF, 0x7F};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"a second welcome", service_frame(welcome_for(make_user_id(8)))},
        {"a reply to no request", service_frame(stray_reply)},
        {"a lobby id of a user", service_frame(wrong_lobby)},
        {"a server id of a user", service_frame(wrong_server)},
        {"a client's request", service_frame(request)},
        {"a frame length out of range", huge},
        {"an unknown type", {2, 0, 0, 0, 0xEE, 0xEE}},
    };
    // Each case gets a new session because the first violation ends one for good. The run before
    // the bad bytes takes the welcome's event away, so the single event expected afterwards is the
    // lost connection and the offending message itself is not handed over.
    for (const Case& c : cases) {
        DirectorySession session;
        welcome(session);
        run(session);
        EXPECT_FALSE(session.receive(c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_TRUE(session.has_failed()) << c.what;
        const std::vector<DirectoryEvent> events = run(session);
        ASSERT_EQ(events.size(), 1u) << c.what;
        EXPECT_EQ(events[0].kind, DirectoryEvent::Kind::connection_lost) << c.what;
        EXPECT_NE(events[0].text.find("directory service"), std::string::npos) << events[0].text;
        // An ended session makes no more requests: it returns 0, the number that no real request
        // has.
        EXPECT_EQ(session.join_lobby(lobby_id), 0u) << "a request after the end";
    }
    // Before the welcome nothing else is taken, and a refusal ends it too.
    DirectorySession early;
    early.hello("", "Ada");
    const std::vector<uint8_t> closed = service_frame(wrong_lobby);
    EXPECT_FALSE(early.receive(closed.data(), closed.size()));
    DirectorySession refused;
    refused.hello("stale", "Ada");
    // A refused hello is answered by a welcome without a user and with the reason as its result.
    // The session reports it as an event whose text the game can show.
    Message no = welcome_for(0);
    no.result = result_refused_token;
    const std::vector<uint8_t> refusal = service_frame(no);
    EXPECT_FALSE(refused.receive(refusal.data(), refusal.size()));
    EXPECT_NE(run(refused).at(0).text.find("refused"), std::string::npos);
}

}  // namespace
}  // namespace zolt::platform
