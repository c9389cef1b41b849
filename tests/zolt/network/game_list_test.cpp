/*
 * Checks how a player finds and joins a game, and how command batches travel once a game is
 * hosted. Server details become a listing, listings go into a list that replaces repeats, and a
 * connect request from the command line or an invitation is resolved into an entry that
 * join_listed_game can connect to. A request takes start_connect_request, updates of the fake
 * world, and poll_connect_request until that returns true. The list, the request and the network
 * game live outside the fixture, so they have to be reset around the tests.
 */
#include "zolt/network/game_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/online/fake_online_world.h"
#include "scripted_peer.h"
#include "support/fake_clock.h"
#include "zolt/core/events/message_test_support.h"
#include "zolt/core/script_objects/dictionary.h"
#include "zolt/network/command_batch.h"
#include "zolt/network/connection.h"
#include "zolt/network/network_game.h"
#include "zolt/network/network_services.h"
#include "zolt/network/user_messages.h"

namespace zolt::network {
namespace {

// Gives an item that make_server_listing accepts, so a test can spoil one field and know what
// caused the refusal. The address has its first octet in the top byte: 0x7F000005 is 127.0.0.5.
platform::ServerItem make_item(const char* name, const char* tags) {
    platform::ServerItem item;
    item.address = 0x7F000005;
    item.game_port = 27015;
    std::snprintf(item.name, sizeof item.name, "%s", name);
    std::snprintf(item.map, sizeof item.map, "harbour");
    std::snprintf(item.tags, sizeof item.tags, "%s", tags);
    item.players = 3;
    item.max_players = 8;
    item.version = listed_game_version;
    item.id = platform::make_game_server_id(7);
    return item;
}

TEST(GameList, ServerDetailsBecomeAnEntryOnlyForAValidGameOfThisVersion) {
    GameListing listing;
    ASSERT_TRUE(make_server_listing(make_item("Bay", "ctf"), &listing));
    EXPECT_EQ(listing.kind, ListingKind::game_server);
    EXPECT_STREQ(listing.name, "Bay");
    EXPECT_STREQ(listing.map, "harbour");
    EXPECT_EQ(listing.game_type, GameType::capture_the_flag);
    EXPECT_EQ(listing.player_count, 3u);
    EXPECT_EQ(listing.player_limit, 8u);
    EXPECT_EQ(listing.private_limit, 0u);

    // Two things are tried at once: an empty name, which is replaced by address and port, and the
    // tag "dm" with a space after it, which no longer counts as that game type.
    ASSERT_TRUE(make_server_listing(make_item("", "dm "), &listing));
    EXPECT_STREQ(listing.name, "127.0.0.5:27015") << "a nameless server is named by its address";
    EXPECT_EQ(listing.game_type, GameType::other) << "tags must match exactly";
    // 30 ASCII bytes and a two-byte character: the cut never splits it.
    ASSERT_TRUE(make_server_listing(make_item("012345678901234567890123456789\xC3\xA9", "team"), &listing));
    EXPECT_STREQ(listing.name, "012345678901234567890123456789");

    platform::ServerItem other_version = make_item("Bay", "ctf");
    // Version and id are each changed alone in an otherwise accepted item, so each refusal can
    // only come from that field.
    other_version.version = listed_game_version + 1;
    EXPECT_FALSE(make_server_listing(other_version, &listing));
    platform::ServerItem bad_id = make_item("Bay", "ctf");
    bad_id.id = platform::make_online_id(0, 0, 1, 1);
    EXPECT_FALSE(make_server_listing(bad_id, &listing));
}

class GameListWorld : public test::MessageWorld {
protected:
    // A game list or connect request left by an earlier test would change entry counts and block
    // new invitations, so both are cleared before the test begins.
    void SetUp() override {
        MessageWorld::SetUp();
        enable({0});
        clear_game_list();
        core::cancel_connect_request();
    }
    // The game is left first, while the online client and the handlers are still in place, and the
    // base is torn down last. The client pointer must be cleared here: it names a member of this
    // fixture, which is destroyed after TearDown.
    void TearDown() override {
        core::cancel_connect_request();
        leave_network_game(true);
        reset_network_game();
        clear_system_message_handlers();
        set_user_message_reader(nullptr);
        core::set_network_message_deliverer(nullptr);
        platform::set_online_client(nullptr);
        MessageWorld::TearDown();
    }
    // In one update the world moves first, so that the network game sees what has just arrived,
    // and then the frame runs. The clock advances last, by 10 ms, so pump(5) covers 50 ms.
    void pump(uint32_t updates = 1) {
        for (uint32_t i = 0; i < updates; ++i) {
            world_.step();
            update_network_game();
            frame();
            clock_.advance(10);
        }
    }
    core::ObjectHandle lan_settings() {
        auto* const dictionary = core::dictionary_server.create_dictionary(5);
        for (auto [id, value] :
             {std::pair{network_game_property::mode, 0u}, std::pair{network_game_property::player_limit, 4u}}) {
            core::Property property;
            // The type part of a property's id is the top byte of the number it is stored under,
            // so masking that number gives the right type for both settings.
            property.set_u32(id & 0xFF000000u, value);
            dictionary->set_property(id, property);
        }
        return dictionary->get_handle();
    }

    // The order of these members matters: they are initialised from top to bottom, and the clients
    // and the server come out of world_, so it must be declared before them.
    test::FakeClock clock_;
    platform::FakeOnlineWorld world_;
    platform::FakeOnlineClient& host_ = world_.add_client(1, "host");
    platform::FakePeerEndpoint& server_ = host_.start_game_server(1);
    platform::FakeOnlineClient& player_ = world_.add_client(2, "player");
};

TEST_F(GameListWorld, TheSameGameIsReplacedAndAnotherAppended) {
    GameListing listing;
    ASSERT_TRUE(make_server_listing(make_item("Bay", "ctf"), &listing));
    add_game_listing(listing);
    // Another player count leaves it the same game, so the entry is updated in place. Changing the
    // type below adds a second entry.
    listing.player_count = 5;
    add_game_listing(listing);
    ASSERT_EQ(get_game_list_count(), 1u);
    EXPECT_EQ(get_game_listing(0)->player_count, 5u);
    listing.game_type = GameType::team;
    add_game_listing(listing);
    EXPECT_EQ(get_game_list_count(), 2u) << "another type is another game";
    // With two entries the valid indexes are 0 and 1. An index past the end gives null.
    EXPECT_EQ(get_game_listing(2), nullptr);
}

// "+connect" names the host's address; the query finds its game server, whose
// entry the player joins like any listed game.
TEST_F(GameListWorld, AConnectRequestResolvesIntoTheHostsEntryWhichThePlayerJoins) {
    platform::ServerItem details = make_item("Bay", "conquest");
    host_.set_game_server_details(details);
    platform::set_online_client(&player_);
    const char* const arguments[] = {"+connect", "127.0.0.1:27015"};
    core::parse_connect_arguments(2, arguments);
    EXPECT_FALSE(poll_connect_request()) << "not started";
    ASSERT_TRUE(start_connect_request());
    EXPECT_FALSE(start_connect_request()) << "already started";
    EXPECT_FALSE(poll_connect_request()) << "the query runs";
    pump();
    // True means that the request is over, not that a game was found: a request that runs out of
    // time ends this way too. The list shows which it was.
    ASSERT_TRUE(poll_connect_request());
    EXPECT_FALSE(get_connect_request().pending);
    ASSERT_EQ(get_game_list_count(), 1u);
    EXPECT_EQ(get_game_listing(0)->id, server_.get_id());
    EXPECT_EQ(get_game_listing(0)->game_type, GameType::conquest);

    // Index 1 is past the only entry. The refusal starts no connection, so the join after it can
    // still succeed.
    EXPECT_FALSE(join_listed_game(1));
    EXPECT_EQ(get_network_game().join_error, NetworkGameError::no_settings);
    ASSERT_TRUE(join_listed_game(0));
    EXPECT_EQ(get_network_game().state, NetworkGameState::connecting);
    EXPECT_EQ(get_connection(client_connection_index).get_remote_id(), server_.get_id());
    // The first join is still connecting, so another one is refused even for the same entry.
    EXPECT_FALSE(join_listed_game(0));
    EXPECT_EQ(get_network_game().join_error, NetworkGameError::busy);
}

// A player started before the host: the address is asked again every
// second while the wait lasts, then it resolves to no entry.
TEST_F(GameListWorld, AnAddressWhereNoGameRunsResolvesToNoEntryOnceTheWaitRunsOut) {
    platform::set_online_client(&player_);
    const char* const arguments[] = {"+connect", "127.0.0.9:27015"};
    core::parse_connect_arguments(2, arguments);
    ASSERT_TRUE(start_connect_request());
    pump();
    EXPECT_FALSE(poll_connect_request()) << "the first try found nothing: it waits";
    clock_.advance(connect_retry_milliseconds);
    // The new query is started by this poll, once the retry time has passed. The poll returns
    // false because that query has only begun.
    EXPECT_FALSE(poll_connect_request());
    EXPECT_EQ(player_.poll_server_query(nullptr), platform::ServerQueryState::running) << "asked again";
    pump();
    // Advancing by the whole wait goes past its end however much of it was used before. The
    // updates around it let the second query finish without an answer.
    clock_.advance(connect_wait_milliseconds);
    pump();
    EXPECT_TRUE(poll_connect_request());
    EXPECT_FALSE(get_connect_request().pending);
    EXPECT_EQ(get_game_list_count(), 0u);
    // Offline nothing can be queried.
    platform::set_online_client(nullptr);
    // Parsing makes a new request pending, so the start below can fail only for want of an online
    // client.
    core::parse_connect_arguments(2, arguments);
    EXPECT_FALSE(start_connect_request());
}

TEST_F(GameListWorld, AHostThatComesUpWhileThePlayerWaitsIsFound) {
    platform::set_online_client(&player_);
    const char* const arguments[] = {"+connect", "127.0.0.3:27015"};
    core::parse_connect_arguments(2, arguments);
    ASSERT_TRUE(start_connect_request());
    // The first query ends while no one has that address yet, so the request goes into its wait
    // before the host appears.
    pump();
    EXPECT_FALSE(poll_connect_request());
    platform::FakeOnlineClient& late_host = world_.add_client(3, "late host");
    ASSERT_EQ(late_host.get_own_address(), 0x7F000003u);
    const platform::FakePeerEndpoint& late_server = late_host.start_game_server(3);
    late_host.set_game_server_details(make_item("Cove", "ctf"));
    // This leaves almost two retry intervals of the wait: enough time has passed for another try,
    // but not so much that the request gives up.
    clock_.advance(connect_wait_milliseconds - 2 * connect_retry_milliseconds);
    EXPECT_FALSE(poll_connect_request()) << "the next try starts";
    pump();
    ASSERT_TRUE(poll_connect_request());
    ASSERT_EQ(get_game_list_count(), 1u);
    EXPECT_EQ(get_game_listing(0)->id, late_server.get_id());
}

// Invitations accepted in the overlay arrive as callbacks, handled from the
// engine's start on, and become the pending request when none is.
TEST_F(GameListWorld, InvitationsBecomeThePendingRequestWhenNoneIs) {
    host_.set_game_server_details(make_item("Bay", "dm"));
    platform::set_online_client(&player_);
    core::register_steam_callbacks();
    // Posts a callback to the player and runs one update so that it is handled before the result
    // is checked. Server invitations carry their address as text, lobby invitations an id in
    // remote.
    const auto invite = [this](platform::OnlineCallbackId id, platform::OnlineId remote, const char* server) {
        platform::OnlineCallback callback{id, remote};
        std::snprintf(callback.text, sizeof callback.text, "%s", server);
        player_.post_callback(callback);
        pump();
    };
    // A lobby's id has the chat account type. The last row passes a player's id in the same place
    // and must be refused.
    const platform::OnlineId lobby = platform::make_online_id(77, 1u << 18, platform::online_account_type_chat, 1);
    struct Case {
        const char* what;
        platform::OnlineCallbackId id;
        platform::OnlineId remote;
        const char* server;
        bool pending;
    };
    const Case cases[] = {
        {"a server", platform::OnlineCallbackId::server_change_requested, 0, "127.0.0.1:27015", true},
        {"a server with an octet too large", platform::OnlineCallbackId::server_change_requested, 0,
         "127.0.0.300:27015", false},
        {"a server with text after it", platform::OnlineCallbackId::server_change_requested, 0, "127.0.0.1:27015x",
         false},
        {"a lobby", platform::OnlineCallbackId::lobby_join_requested, lobby, "", true},
        {"a player's id for a lobby", platform::OnlineCallbackId::lobby_join_requested, platform::make_user_id(5), "",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a request accepted in one row would still be pending and the next
        // invitation would be ignored.
        core::cancel_connect_request();
        invite(c.id, c.remote, c.server);
        EXPECT_EQ(get_connect_request().pending, c.pending);
    }

    core::cancel_connect_request();
    invite(platform::OnlineCallbackId::server_change_requested, 0, "127.0.0.1:27015");
    // A second invitation while the first is pending is ignored.
    invite(platform::OnlineCallbackId::lobby_join_requested, lobby, "");
    // The pending request is still the one for the server, so the lobby invitation has not
    // replaced it.
    EXPECT_FALSE(get_connect_request().to_lobby);
    EXPECT_EQ(get_connect_request().user_code, 0x0F);
    ASSERT_TRUE(start_connect_request());
    pump();
    ASSERT_TRUE(poll_connect_request());
    ASSERT_EQ(get_game_list_count(), 1u);
    EXPECT_EQ(get_game_listing(0)->id, server_.get_id());
    // Undone here because TearDown does not take the registration back.
    core::unregister_steam_callbacks();
}

TEST_F(GameListWorld, ALobbyToConnectToMustBeALobbysId) {
    // The string needs a name of its own: the argument array keeps only its c_str pointer, which
    // must stay valid through the parse.
    const std::string player_id = std::to_string(platform::make_user_id(5));
    const char* const arguments[] = {"+connect_lobby", player_id.c_str()};
    core::parse_connect_arguments(2, arguments);
    EXPECT_FALSE(get_connect_request().pending);
}

// Serves both for the records to send and for those that arrive. In the table of sent records the
// last two fields are not compared; the expected values come from the record's position and the
// batch's target.
struct Command {
    uint32_t command;
    float first;
    float second;
    uint32_t word;
    uint32_t last;
    core::ObjectHandle recipient;
};
std::vector<Command> commands;

// Copies the values out while the message is at hand. A property the message lacks is read from a
// fresh Property, so a missing field shows up as a wrong value in the checks.
bool take_command(core::Message* message) {
    const auto read = [message](uint32_t id) {
        core::Property property;
        return message->get_property(id, property) ? property : core::Property{};
    };
    commands.push_back(
        {read(command_record_property::command).get_u32(), read(command_record_property::first_value).get_float(),
         read(command_record_property::second_value).get_float(), read(command_record_property::word).get_u32(),
         read(command_record_property::last).get_u32(), message->get_recipient()});
    return false;
}

// The host's own player sends through the in-process pair, which reads the
// batch as any player's: fields left out repeat the record before.
TEST_F(GameListWorld, ACommandBatchArrivesAsOneCommandMessagePerRecord) {
    platform::set_online_client(&host_);
    ASSERT_TRUE(host_network_game(lan_settings()));
    // The updates let the host's own player join. A batch is sent only after slot 0 says joined.
    pump(5);
    ASSERT_EQ(get_network_game().slots[0].state, SlotState::joined);
    commands.clear();
    core::set_network_message_deliverer(take_command);
    // The second record repeats the command and first value of the one before, and the third
    // repeats the second value, so fields can be left out in both. The negative zero tests that
    // the float's bits survive. Command 130 is 0x82, and its low seven bits arrive as 2.
    const Command sent[] = {{5, 1.5f, -0.0f, 7, 0, 0}, {5, 1.5f, 2.0f, 8, 0, 0}, {130, 0.25f, 2.0f, 9, 1, 0}};
    core::ObjectHandle next = 0;
    // Records are built from last to first because a record holds the handle of the one after it.
    // The last has no next property, which ends the chain, and after the loop next names the first
    // record.
    for (int index = 2; index >= 0; --index) {
        auto* const record = core::dictionary_server.create_dictionary(5);
        core::Property property;
        property.set_u32(0x03000000, sent[index].command);
        record->set_property(command_record_property::command, property);
        property.set_float(0x05000000, sent[index].first);
        record->set_property(command_record_property::first_value, property);
        property.set_float(0x05000000, sent[index].second);
        record->set_property(command_record_property::second_value, property);
        property.set_u32(0x03000000, sent[index].word);
        record->set_property(command_record_property::word, property);
        if (next != 0) {
            property.set_u32(0x01000000, next);
            record->set_property(command_record_property::next, property);
        }
        next = record->get_handle();
    }
    // The first record also serves as the target. The test only needs a handle that it can
    // recognise as the recipient.
    const core::ObjectHandle target = next;
    ASSERT_TRUE(send_command_batch(target, next, true));
    pump(3);
    ASSERT_EQ(commands.size(), 3u);
    for (uint32_t index = 0; index < 3; ++index) {
        EXPECT_EQ(commands[index].command, sent[index].command & 0x7Fu) << index;
        // The bytes are compared because -0.0f == 0.0f is true, so an ordinary comparison would
        // miss a lost sign.
        EXPECT_EQ(std::memcmp(&commands[index].first, &sent[index].first, sizeof(float)), 0) << index;
        EXPECT_EQ(std::memcmp(&commands[index].second, &sent[index].second, sizeof(float)), 0) << index;
        EXPECT_EQ(commands[index].word, sent[index].word) << index;
        // Only the message of the final record is marked as the last, whatever the sent table
        // says.
        EXPECT_EQ(commands[index].last, index == 2 ? 1u : 0u) << index;
        EXPECT_EQ(commands[index].recipient, target) << index;
    }
    EXPECT_FALSE(send_command_batch(target, 0, true)) << "no record, nothing sent";
}

// A batch that claims more records than its bits hold fails the host's link
// to that player, and makes no message.
TEST_F(GameListWorld, ABatchShortOfItsRecordsFailsTheLink) {
    platform::set_online_client(&host_);
    ASSERT_TRUE(host_network_game(lan_settings()));
    pump(5);
    commands.clear();
    core::set_network_message_deliverer(take_command);
    Connection& own = get_connection(client_connection_index);
    // send_command_batch builds its batch from real records, so this false one is written field by
    // field through the player's own connection.
    ASSERT_TRUE(own.begin_system_message(SystemMessageId::command_batch));
    NetworkStream& stream = get_send_stream();
    stream.write_bits(6, 0);   // the null target
    stream.write_bits(5, 31);  // 31 records, none there
    stream.write_bits(5, 0);
    // The sender does not compare the record count with the bits written, so finishing succeeds.
    // The fault shows when the host reads the batch, and it is the host's end, connection 0, that
    // fails.
    ASSERT_TRUE(own.finish_message(true));
    pump(3);
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(get_connection(0).get_state(), ConnectionState::failed);
}

}  // namespace
}  // namespace zolt::network
