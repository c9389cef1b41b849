// Two players who meet through the game: two whole programs, each under an X
// server of its own, against one directory service on loopback. Their
// scripts open the overlay's friends page as a game would; the players type
// on it with xdotool. Ada and Bob add each other by name, Ada hosts and
// invites Bob from the page, and Bob's game, which knows of the invitation
// only once Bob accepts it with Enter, joins Ada's game through the connect
// request it becomes. What each game sees comes from its scripts' reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/online_service_fixture.h"
#include "support/sample_x_game.h"

namespace zolt {
namespace {

// Hosts an internet game of two places on the map "level" and opens the
// friends page. Reports: 27 hosted, 28 the overlay shown, 29 a player
// joined.
constexpr const char* invitation_host_body = R"(
    reserve 5           ; 0 frames, 1 hosted, 2 a player joined, 3 the settings, 4 the map's name
    set_r0 5
    set_r2 4
    create_object
    push_r0
    pop_local1 3
    push_one
    set_r2 0x03000250   ; mode: internet
    set_property
    push_local1 3
    pop_r0
    push_byte 2
    set_r2 0x03000252   ; player limit
    set_property
    push_local1 3
    call builtin(host_network_game)
    drop1
    push_r0
    pop_local1 1
    set_r0 8
    set_r2 0
    create_object
    push_r0
    pop_local1 4
    append_text "level"
    push_local1 4
    push_zero
    call builtin(set_hosted_map_name)
    drop2
    push_zero           ; the friends page
    call builtin(open_overlay_dialog)
    drop1
host_frame:
    push_local1 0
    increment
    pop_local1 0
    push_local1 2
    jump_if_not_zero host_report
    call builtin(start_loading_network_game)
    push_r0
    pop_local1 2
host_report:
    push_local1 1
    push_byte 27
    call_local report
    drop2
    call builtin(is_overlay_active)
    push_r0
    push_byte 28
    call_local report
    drop2
    push_local1 2
    push_byte 29
    call_local report
    drop2
    push_local1 0
    call_local save_report
    drop1
    set_r0 0xFFFFD498   ; the next frame: a report a 60th would slow a loaded game
    wait
    jump host_frame
)";

// Opens the friends page, and once the player accepted an invitation joins
// the game its connect request finds. Reports: 27 the network game's state,
// 28 the overlay shown, 29 the connect request started, 30 joining (1
// refused, 2 joined).
constexpr const char* invitation_guest_body = R"(
    reserve 3           ; 0 frames, 1 the connect request started, 2 joining
    push_zero           ; the friends page
    call builtin(open_overlay_dialog)
    drop1
guest_frame:
    push_local1 0
    increment
    pop_local1 0
    push_local1 2
    jump_if_not_zero guest_report
    push_local1 1
    jump_if_not_zero guest_poll
    call builtin(get_connect_request_user)
    push_r0
    push_word 0xFFFFFFFF
    compare_unsigned
    jump_if_zero guest_report
    call builtin(start_connect_request)
    push_r0
    pop_local1 1
    jump guest_report
guest_poll:
    call builtin(poll_connect_request)
    push_r0
    jump_if_zero guest_report
    push_zero
    call builtin(join_listed_game)
    drop1
    push_r0
    increment
    pop_local1 2
guest_report:
    call builtin(get_network_game_state)
    push_r0
    push_byte 27
    call_local report
    drop2
    call builtin(is_overlay_active)
    push_r0
    push_byte 28
    call_local report
    drop2
    push_local1 1
    push_byte 29
    call_local report
    drop2
    push_local1 2
    push_byte 30
    call_local report
    drop2
    push_local1 0
    call_local save_report
    drop1
    set_r0 0xFFFFD498   ; the next frame: a report a 60th would slow a loaded game
    wait
    jump guest_frame
)";

using Report = test::SampleXGame::Report;

uint32_t value_of(const Report& report, const char* name) {
    const auto found = report.find(name);
    return found == report.end() ? 0 : found->second;
}

std::string address_text(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFFu) + "." +
           std::to_string((address >> 8) & 0xFFu) + "." + std::to_string(address & 0xFFu);
}

// A on the friends page, the name, Enter.
void add_friend_by_name(const test::SampleXGame& game, const std::string& name) {
    game.xdotool("key a");
    game.xdotool("type " + name);
    game.xdotool("key Return");
}

TEST(FriendInvitation, TwoPlayersBefriendEachOtherByNameAndOneJoinsTheOthersGameByInvitation) {
    if (const std::string why = test::SampleXGame::why_not_runnable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    test::ScratchFolder service_folder("zolt-friend-invitation");
    test::ServiceProcess service;
    ASSERT_EQ(service.start(service_folder.path(), {}), "");
    const std::string directory = "127.0.0.1:" + std::to_string(service.port());
    // Addresses of their own keep the games apart from other tests' games.
    const uint32_t host_address = 0x7F000001u | (2 + static_cast<uint32_t>(getpid() + 7) % 250) << 8;

    test::SampleXGame ada;
    test::SampleXGame bob;
    ada.add_arguments({"+host", address_text(host_address), "+directory", directory, "online_name", "Ada"});
    bob.add_arguments({"+join", address_text(host_address + 1), "+directory", directory, "online_name", "Bob"});
    if (!test::start_or_skip(ada, invitation_host_body) || !test::start_or_skip(bob, invitation_guest_body)) {
        return;
    }
    // Twenty frames on, the overlay's opening has come back to the game.
    const auto showing = [](const Report& r) {
        return value_of(r, "dm_time_limit") >= 3 && value_of(r, "tdm_levels") == 1;
    };
    Report ada_seen, bob_seen;
    ASSERT_TRUE(ada.wait_for_report([&](const Report& r) { return showing(r) && value_of(r, "dm_levels") == 1; },
                                    &ada_seen))
        << "Ada's game neither hosted nor showed the friends page\n"
        << service.error_output();
    ASSERT_TRUE(bob.wait_for_report(showing, &bob_seen)) << "Bob's game never showed the friends page";

    add_friend_by_name(ada, "Bob");
    add_friend_by_name(bob, "Ada");
    // Ada invites the friend chosen, Bob, and Bob accepts with Enter. Until
    // Bob's addition of Ada has reached the service the invitation is
    // refused, and until one arrives Enter does nothing: each round is
    // tried again once Bob's game has shown a few more reports.
    bool accepted = false;
    for (int round = 0; round < 60 && !accepted; ++round) {
        ada.xdotool("key i");
        bob.xdotool("key Return");
        const uint32_t from = value_of(bob_seen, "dm_time_limit");
        accepted = bob.wait_for_report(
            [&](const Report& r) {
                return value_of(r, "ctf_levels") != 0 || value_of(r, "dm_time_limit") > from + 5;
            },
            &bob_seen) &&
                   value_of(bob_seen, "ctf_levels") != 0;
    }
    ASSERT_TRUE(accepted) << "Bob's game never took an invitation to a connect request\n" << service.error_output();
    EXPECT_EQ(value_of(bob_seen, "tdm_levels"), 0u) << "accepting closes the overlay";

    ASSERT_TRUE(bob.wait_for_report([](const Report& r) { return value_of(r, "conquest_levels") != 0; }, &bob_seen));
    EXPECT_EQ(value_of(bob_seen, "conquest_levels"), 2u) << "Bob's game did not join the game it was invited to";
    EXPECT_TRUE(ada.wait_for_report([](const Report& r) { return value_of(r, "ctf_levels") == 1; }, &ada_seen))
        << "Bob never reached Ada's game";
    EXPECT_TRUE(bob.wait_for_report(
        [](const Report& r) {
            const uint32_t state = value_of(r, "dm_levels");
            return state >= 4 && state <= 9;  // past the handshake, in Ada's game
        },
        &bob_seen))
        << "Bob's network game state: " << value_of(bob_seen, "dm_levels");
    const test::ChildResult ada_end = ada.stop();
    const test::ChildResult bob_end = bob.stop();
    EXPECT_TRUE(ada_end.exited) << ada_end.standard_error;
    EXPECT_TRUE(bob_end.exited) << bob_end.standard_error;
}

}  // namespace
}  // namespace zolt
