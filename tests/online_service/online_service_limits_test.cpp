// The directory service program under floods from one machine, on each of
// its stores: the flood holds a bounded share of the connection slots and
// of the memory, costly requests cannot stall it, and a newcomer is
// welcomed within a second throughout.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "online_service/schema.h"
#include "online_service/sql_database.h"
#include "support/online_service_fixture.h"
#include "support/service_store_test.h"

namespace zolt::test {
namespace {

using namespace online_protocol;
using Clock = std::chrono::steady_clock;

// Flooding clients come from loopback addresses of their own, as other
// machines would; the newcomers come from 127.0.0.1.
uint32_t flood_address(int index) {
    return loopback_address() + 1 + static_cast<uint32_t>(index);
}

// A player is welcomed within two seconds under any flood; the sanitized
// build on a loaded machine needs that margin, and a stalled service misses
// it by whole seconds.
constexpr int64_t welcome_limit_ms = 2000;

int64_t elapsed_since_ms(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

std::vector<uint8_t> flood_hello_frame() {
    Message hello;
    hello.type = MessageType::hello;
    hello.number = protocol_version;
    hello.name = "flood";
    return frame_of(hello);
}

void append_repeated(std::vector<uint8_t>* bytes, const Message& message, int times) {
    const std::vector<uint8_t> one = frame_of(message);
    for (int i = 0; i < times; ++i) {
        bytes->insert(bytes->end(), one.begin(), one.end());
    }
}

// The floods write the protocol's bytes themselves, so their service is
// set to plain TCP; the TLS handshake's own bounds have tests of their own.
ServiceSettings in_plain(ServiceSettings settings) {
    settings.plain = true;
    return settings;
}

// How long a new user waits for its welcome, in ms (-1: never, within
// ten seconds).
int64_t welcome_wait_ms(uint16_t port) {
    DirectoryUser user;
    const Clock::time_point started = Clock::now();
    if (!user.start_connect(port)) {
        return -1;
    }
    while (elapsed_since_ms(started) < 10000 && !user.welcomed() && !user.failed()) {
        user.pump(5);
    }
    return user.welcomed() ? elapsed_since_ms(started) : -1;
}

// Waits until one of the connections is closed by the service.
bool one_is_closed(std::vector<std::unique_ptr<RawConnection>>& connections, int deadline_ms) {
    const Clock::time_point started = Clock::now();
    while (elapsed_since_ms(started) < deadline_ms) {
        for (auto& connection : connections) {
            if (connection->closed_by_service()) {
                return true;
            }
        }
        if (connections.front()->wait_closed(10)) {
            return true;
        }
    }
    return false;
}

class OnlineServiceLimits : public ServiceStoreTest {
protected:
    OnlineServiceLimits() : ServiceStoreTest("zolt-limits-test") {}
};

TEST_P(OnlineServiceLimits, OneMachineCannotHoldEverySlot) {
    ServiceSettings settings = in_plain(this->settings());
    // Fewer descriptors than the default max_connections needs: the
    // service holds fewer connections rather than failing to accept.
    settings.descriptor_limit = 96;
    settings.extra_config = "connections_per_address = 8\n";
    ServiceProcess service;
    ASSERT_EQ(service.start(folder_, settings), "");
    EXPECT_NE(service.error_output().find("max_connections 4096 lowered to 64"), std::string::npos)
        << service.error_output();

    // One address gets its share and no more.
    std::vector<std::unique_ptr<RawConnection>> one_address;
    for (int i = 0; i < 12; ++i) {
        one_address.push_back(std::make_unique<RawConnection>(service.port(), flood_address(0)));
        ASSERT_TRUE(one_address.back()->is_open());
        one_address.back()->send_bytes(flood_hello_frame());
    }
    int welcomed = 0;
    for (auto& connection : one_address) {
        Message welcome;
        if (connection->read_message(3000, &welcome)) {
            EXPECT_EQ(welcome.type, MessageType::welcome);
            ++welcomed;
        } else {
            EXPECT_TRUE(connection->wait_closed(3000));
        }
    }
    EXPECT_EQ(welcomed, 8);

    // Many addresses each within their share take every slot with new
    // users who then sit idle; the idlest make room for newcomers.
    std::vector<std::unique_ptr<RawConnection>> flood;
    for (int address = 1; address <= 10; ++address) {
        for (int i = 0; i < 8; ++i) {
            flood.push_back(std::make_unique<RawConnection>(service.port(), flood_address(address)));
            flood.back()->send_bytes(flood_hello_frame());
        }
    }
    ASSERT_TRUE(one_is_closed(flood, 10000)) << "no idle anonymous connection was shed";
    const long cpu_before = service.cpu_ms();
    const Clock::time_point started = Clock::now();
    for (int newcomer = 0; newcomer < 3; ++newcomer) {
        const int64_t waited = welcome_wait_ms(service.port());
        EXPECT_GE(waited, 0) << "newcomer " << newcomer << " was never welcomed\n" << service.error_output();
        EXPECT_LT(waited, welcome_limit_ms) << "newcomer " << newcomer;
    }
    // Nor does the service spin on a listener it cannot take from: over a
    // quiet second with the table full, a spinning service burns the whole
    // second, while welcoming the newcomers costs a sanitized build ~100 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const int64_t wall = elapsed_since_ms(started);
    EXPECT_LT(service.cpu_ms() - cpu_before, wall / 2) << "over " << wall << " ms";
}

TEST_P(OnlineServiceLimits, ClientsThatNeverReadHoldLittleMemory) {
    ServiceSettings settings = in_plain(this->settings());
    // AddressSanitizer would keep what the service frees for a while: what
    // is measured is what the service itself holds.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    settings.environment.push_back(std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") +
                                   ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
    ServiceProcess service;
    ASSERT_EQ(service.start(folder_, settings), "");
    // Fifty public lobbies with all their keys at full length make every
    // list answer large (about 130 KB).
    std::vector<std::unique_ptr<DirectoryUser>> owners;
    uint64_t last_lobby = 0;
    std::vector<LobbyPair> pairs;
    for (size_t key = 0; key < max_pairs; ++key) {
        pairs.push_back(
            {"key" + std::to_string(key) + std::string(max_key_size - 5, 'k'), std::string(max_value_size, 'v')});
    }
    for (int lobby = 0; lobby < 52; ++lobby) {
        if (lobby % 4 == 0) {
            owners.push_back(std::make_unique<DirectoryUser>());
            ASSERT_TRUE(owners.back()->connect(service.port()));
        }
        DirectoryUser& owner = *owners.back();
        Message created;
        ASSERT_EQ(owner.wait_reply(owner.session().create_lobby(lobby_public, 4), &created), result_ok);
        ASSERT_EQ(owner.wait_reply(owner.session().set_lobby_data(created.lobby, pairs)), result_ok);
        last_lobby = created.lobby;
    }
    const long before_kib = service.peak_memory_kib();

    Message ask;
    ask.type = MessageType::request_lobby_list;
    ask.number = max_listed;
    std::vector<uint8_t> bytes = flood_hello_frame();
    append_repeated(&bytes, ask, 200);
    std::vector<std::unique_ptr<RawConnection>> flood;
    for (int i = 0; i < 40; ++i) {
        flood.push_back(std::make_unique<RawConnection>(service.port(), flood_address(i % 4)));
        ASSERT_TRUE(flood.back()->send_bytes(bytes));
    }
    // Every flooding connection has been answered, and the service has gone
    // round its connections twice since.
    const Clock::time_point started = Clock::now();
    for (auto& connection : flood) {
        while (connection->unread_bytes() == 0 && elapsed_since_ms(started) < 90000) {
            owners[0]->pump(5);
        }
        ASSERT_GT(connection->unread_bytes(), 0);
    }
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(owners[0]->wait_reply(owners[0]->session().request_lobby_data(last_lobby)), result_ok);
    }
    const int64_t waited = welcome_wait_ms(service.port());
    EXPECT_GE(waited, 0);
    EXPECT_LT(waited, welcome_limit_ms);
    // At most about 64 KiB and one answer each wait in the service.
    const long grown_kib = service.peak_memory_kib() - before_kib;
    EXPECT_LT(grown_kib, 32 * 1024) << "the service grew by " << grown_kib << " KiB";
}

TEST_P(OnlineServiceLimits, AConnectionThatHungUpIsNotServedFurther) {
    ServiceProcess service;
    ASSERT_EQ(service.start(folder_, in_plain(settings())), "");
    RawConnection leaver(service.port(), flood_address(0));
    ASSERT_TRUE(leaver.send_bytes(flood_hello_frame()));
    Message message;
    ASSERT_TRUE(leaver.read_message(5000, &message));
    ASSERT_EQ(message.type, MessageType::welcome);
    Message create;
    create.type = MessageType::create_lobby;
    create.request = 1;
    create.kind = lobby_public;
    create.number = 4;
    ASSERT_TRUE(leaver.send_bytes(frame_of(create)));
    ASSERT_TRUE(leaver.read_message(5000, &message));
    ASSERT_EQ(message.result, result_ok);
    const uint64_t lobby = message.lobby;
    ASSERT_TRUE(leaver.read_message(5000, &message));  // lobby_entered

    DirectoryUser member;
    ASSERT_TRUE(member.connect(service.port()));
    ASSERT_EQ(member.wait_reply(member.session().join_lobby(lobby)), result_ok);
    ASSERT_TRUE(leaver.read_message(5000, &message));  // its member joined
    ASSERT_EQ(message.type, MessageType::lobby_changed);

    // Far more renewals than the service reads at once, nothing left
    // unread, then the leaver hangs up. Served on, they would keep its
    // session for minutes.
    Message renew;
    renew.type = MessageType::renew;
    std::vector<uint8_t> bytes;
    append_repeated(&bytes, renew, 14000);
    ASSERT_TRUE(leaver.send_bytes(bytes));
    leaver.close_now();
    Message left;
    EXPECT_TRUE(member.wait_for(
        MessageType::lobby_changed, &left,
        [](const Message& m) { return m.reason == change_member_left || m.reason == change_owner; }, 5000))
        << "the hung-up user stayed in its lobby";
}

// A board of 200,000 scores written straight into the store: user
// 1,000,000 + i scored i % 5000, uploaded in the order of i.
constexpr int64_t big_board_size = 200000;

std::string fill_migrated_big_board(const ServiceSettings& settings, const std::string& folder) {
    std::string error;
    std::unique_ptr<online_service::SqlDatabase> database =
        settings.store == "postgres" ? online_service::open_postgres_database(settings.postgres, &error)
                                     : online_service::open_sqlite_database(folder + "/zolt-online.db", &error);
    if (!database || !online_service::migrate_schema(*database, &error)) {
        return error;
    }
    database.reset();
    return test::fill_big_board(settings, folder, big_board_size);
}

TEST_P(OnlineServiceLimits, FriendsRangesOnABigBoardStallNobody) {
    ASSERT_EQ(fill_migrated_big_board(settings(), folder_), "");
    ServiceProcess service;
    ASSERT_EQ(service.start(folder_, in_plain(settings())), "");

    // Eight connections each ask for hundreds of friends ranges at once;
    // half of them hang up straight away.
    Message ask;
    ask.type = MessageType::download_entries;
    ask.board = 1;
    ask.kind = range_friends;
    std::vector<uint8_t> bytes = flood_hello_frame();
    append_repeated(&bytes, ask, 400);
    std::vector<std::unique_ptr<RawConnection>> flood;
    for (int i = 0; i < 8; ++i) {
        flood.push_back(std::make_unique<RawConnection>(service.port(), flood_address(i)));
        ASSERT_TRUE(flood.back()->send_bytes(bytes));
        if (i % 2 == 1) {
            flood.back()->close_now();
        }
    }
    Message first;
    ASSERT_TRUE(flood[0]->read_message(5000, &first));
    const int64_t waited = welcome_wait_ms(service.port());
    EXPECT_GE(waited, 0);
    EXPECT_LT(waited, welcome_limit_ms);

    // The ranks are the board's: 40 scores of each value, the earlier
    // upload first among equals.
    DirectoryUser player;
    DirectoryUser rival;
    ASSERT_TRUE(player.connect(service.port()));
    ASSERT_TRUE(rival.connect(service.port()));
    Message uploaded;
    ASSERT_EQ(rival.wait_reply(rival.session().add_friend(player.id())), result_ok);
    ASSERT_EQ(player.wait_reply(player.session().add_friend(rival.id())), result_ok);
    const uint32_t rival_upload = rival.session().upload_score(1, upload_force_update, 4000, {});
    ASSERT_TRUE(rival.wait_for(MessageType::score_uploaded, &uploaded,
                               [rival_upload](const Message& m) { return m.request == rival_upload; }));
    EXPECT_EQ(uploaded.number, 999u * 40 + 41);
    const uint32_t player_upload = player.session().upload_score(1, upload_force_update, 2500, {});
    ASSERT_TRUE(player.wait_for(MessageType::score_uploaded, &uploaded,
                                [player_upload](const Message& m) { return m.request == player_upload; }));
    Message entries;
    const uint32_t request = player.session().download_entries(1, range_friends, 0, 0);
    ASSERT_TRUE(player.wait_for(MessageType::leaderboard_entries, &entries,
                                [request](const Message& m) { return m.request == request; }));
    ASSERT_EQ(entries.result, result_ok);
    ASSERT_EQ(entries.entries.size(), 2u);
    EXPECT_EQ(entries.entries[0].user, rival.id());
    EXPECT_EQ(entries.entries[0].rank, 999 * 40 + 41);
    EXPECT_EQ(entries.entries[1].user, player.id());
    EXPECT_EQ(entries.entries[1].rank, 2499 * 40 + 40 + 2);
    EXPECT_EQ(entries.number, static_cast<uint32_t>(big_board_size + 2));
}

// A player's small request during a flood: its round trip in ms (-1: no
// answer within ten seconds).
int64_t small_request_ms(DirectoryUser& player) {
    const Clock::time_point started = Clock::now();
    Message stats;
    if (!player.wait_answer(MessageType::user_stats, player.session().request_user_stats(0), &stats)) {
        return -1;
    }
    return elapsed_since_ms(started);
}

TEST_P(OnlineServiceLimits, RangesAroundTheLastPlacesOfABigBoardStallNobody) {
    ASSERT_EQ(fill_migrated_big_board(settings(), folder_), "");
    ServiceProcess service;
    ASSERT_EQ(service.start(folder_, in_plain(settings())), "");

    // Eight connections, each with a score at the very end of the board,
    // ask for the ranks around it as fast as their rate lets them.
    Message around;
    around.type = MessageType::download_entries;
    around.board = 1;
    around.kind = range_around_user;
    around.first = -50;
    around.last = 49;
    std::vector<std::unique_ptr<RawConnection>> flood;
    std::vector<uint64_t> flooders;
    for (int i = 0; i < 8; ++i) {
        flood.push_back(std::make_unique<RawConnection>(service.port(), flood_address(i)));
        ASSERT_TRUE(flood.back()->send_bytes(flood_hello_frame()));
        Message welcome;
        ASSERT_TRUE(flood.back()->read_message(5000, &welcome));
        flooders.push_back(welcome.user);
        Message upload;
        upload.type = MessageType::upload_score;
        upload.board = 1;
        upload.user = welcome.user;
        upload.kind = upload_force_update;
        upload.score = -1;
        Message uploaded;
        ASSERT_TRUE(flood.back()->send_bytes(frame_of(upload)));
        ASSERT_TRUE(flood.back()->read_message(5000, &uploaded));
        ASSERT_EQ(uploaded.type, MessageType::score_uploaded);
        EXPECT_EQ(uploaded.number, static_cast<uint32_t>(big_board_size + 1 + i));
    }
    std::vector<uint8_t> asks;
    append_repeated(&asks, around, 2000);
    for (auto& connection : flood) {
        ASSERT_TRUE(connection->send_bytes(asks));
    }
    // From 50 places before the first flooder's own to the board's end.
    Message first;
    ASSERT_TRUE(flood[0]->read_message(5000, &first));
    ASSERT_EQ(first.type, MessageType::leaderboard_entries);
    ASSERT_EQ(first.entries.size(), 58u);
    EXPECT_EQ(first.entries.front().rank, static_cast<int32_t>(big_board_size + 1 - 50));
    for (size_t i = 0; i < flooders.size(); ++i) {
        EXPECT_EQ(first.entries[50 + i].user, flooders[i]);
        EXPECT_EQ(first.entries[50 + i].rank, static_cast<int32_t>(big_board_size + 1 + i));
    }

    // A player's small requests are answered promptly throughout; the
    // bound is generous for a loaded machine (a range there costs ~1 ms in
    // a release build, where walking the board cost 150-220 ms).
    const int64_t waited = welcome_wait_ms(service.port());
    EXPECT_GE(waited, 0);
    EXPECT_LT(waited, welcome_limit_ms);
    DirectoryUser player;
    ASSERT_TRUE(player.connect(service.port()));
    for (int request = 0; request < 10; ++request) {
        const int64_t answered = small_request_ms(player);
        EXPECT_GE(answered, 0);
        EXPECT_LT(answered, 2000) << "request " << request;
    }
    EXPECT_FALSE(flood[1]->closed_by_service()) << "a flood within its rate is slowed, not dropped";
}

INSTANTIATE_TEST_SUITE_P(Stores, OnlineServiceLimits, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

std::vector<uint8_t> hello_with(const std::string& token) {
    Message hello;
    hello.type = MessageType::hello;
    hello.number = protocol_version;
    hello.token = token;
    hello.name = "holder";
    return frame_of(hello);
}

TEST(OnlineServiceSlots, ReturningAccountsFromManyAddressesCannotKeepPlayersOut) {
    ScratchFolder folder("zolt-online-slots");
    ServiceSettings settings;
    settings.descriptor_limit = 96;  // 64 connections
    settings.extra_config = "connections_per_address = 8\n";
    ServiceProcess service;
    ASSERT_EQ(service.start(folder.path(), in_plain(settings)), "");
    DirectoryUser earlier;
    ASSERT_TRUE(earlier.connect(service.port()));
    const std::string player_token = earlier.session().token();
    earlier.close();

    // Ten addresses each make their share of accounts, then hold a
    // connection for each, logged on with its own token: more than there
    // are slots.
    std::vector<std::pair<uint32_t, std::string>> accounts;
    for (int address = 1; address <= 10; ++address) {
        for (int i = 0; i < 8; ++i) {
            RawConnection maker(service.port(), flood_address(address));
            ASSERT_TRUE(maker.send_bytes(hello_with("")));
            Message welcome;
            ASSERT_TRUE(maker.read_message(5000, &welcome));
            ASSERT_EQ(welcome.result, result_ok);
            accounts.emplace_back(flood_address(address), welcome.token);
        }
    }
    std::vector<std::unique_ptr<RawConnection>> holders;
    for (const auto& [address, token] : accounts) {
        holders.push_back(std::make_unique<RawConnection>(service.port(), address));
        ASSERT_TRUE(holders.back()->send_bytes(hello_with(token)));
    }
    Message welcome;
    ASSERT_TRUE(holders.front()->read_message(5000, &welcome));
    ASSERT_EQ(welcome.result, result_ok);

    // A returning player and a new one, each from an address holding
    // nothing, get in: the holders of the addresses holding the most give
    // way, whatever they logged on with. The bounds are generous for a
    // loaded machine; the service welcomes them within a few passes.
    const Clock::time_point started = Clock::now();
    DirectoryUser returning;
    EXPECT_TRUE(returning.connect(service.port(), player_token)) << service.error_output();
    EXPECT_LT(elapsed_since_ms(started), 5000);
    const int64_t waited = welcome_wait_ms(service.port());
    EXPECT_GE(waited, 0) << service.error_output();
    EXPECT_LT(waited, 5000);
    EXPECT_TRUE(one_is_closed(holders, 5000)) << "no holder was shed";
    EXPECT_NE(service.error_output().find("shed"), std::string::npos);
}

TEST(OnlineServiceLog, DroppedClientsAreSummedUpNotEachWritten) {
    ScratchFolder folder("zolt-online-log");
    ServiceProcess service;
    ASSERT_EQ(service.start(folder.path(), in_plain(ServiceSettings{})), "");
    // A reconnect loop of clients that each send a broken frame.
    for (int i = 0; i < 300; ++i) {
        RawConnection client(service.port(), flood_address(i % 8));
        ASSERT_TRUE(client.send_bytes({0, 0, 0, 0}));
        ASSERT_TRUE(client.wait_closed(5000));
    }
    const auto count_lines = [](const std::string& text, const std::string& word) {
        size_t lines = 0;
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
            ++lines;
        }
        return lines;
    };
    EXPECT_LE(count_lines(service.error_output(), "dropped: a frame length out of range"), 25u);
    // The rest are summed up once their period is over.
    DirectoryUser user;
    const Clock::time_point started = Clock::now();
    while (service.error_output().find("more lines like these") == std::string::npos &&
           elapsed_since_ms(started) < 15000) {
        user.pump(50);
    }
    EXPECT_NE(service.error_output().find("more lines like these"), std::string::npos) << service.error_output();
}

}  // namespace
}  // namespace zolt::test
