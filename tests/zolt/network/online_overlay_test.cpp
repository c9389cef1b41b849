// The online overlay as the program has it wired: opened by the builtin and
// by Shift+Tab through the program's window-event handler, reported through
// callback 331 to builtin 111, and drawn by the frame's rendering command
// over a real GL context, against the directory service on loopback.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/sdl_window.h"
#include "platform/input/fake_input_backend.h"
#include "platform/online/directory_online_client.h"
#include "support/builtin_call.h"
#include "support/gl_context.h"
#include "support/online_service_fixture.h"
#include "zolt/core/builtins/builtin_table.h"
#include "zolt/core/events/event_server.h"
#include "zolt/core/events/message.h"
#include "zolt/core/events/message_server.h"
#include "zolt/core/input/input.h"
#include "zolt/core/input/input_codes.h"
#include "zolt/core/main_thread/message_pump.h"
#include "zolt/core/program_services.h"
#include "zolt/core/script_objects/dictionary_server.h"
#include "zolt/core/script_objects/string_server.h"
#include "zolt/network/network_services.h"
#include "zolt/network/online_arguments.h"
#include "zolt/network/online_overlay.h"
#include "zolt/network/user_stats.h"
#include "zolt/program/subsystem_wiring.h"
#include "zolt/renderer/backend/rendering_command.h"
#include "zolt/renderer/backend/rendering_commands.h"
#include "zolt/renderer/graphics_library/display_mode.h"

namespace zolt::network {
namespace {

using core::BuiltinId;

uint32_t overlay_call(BuiltinId builtin, const std::vector<uint32_t>& arguments = {}) {
    core::ScriptContext context;
    context.stack_index = static_cast<uint32_t>(arguments.size());
    for (size_t depth = 0; depth < arguments.size(); ++depth) {
        context.stack[context.stack_index - 1 - depth] = arguments[depth];
    }
    core::call_builtin(context, static_cast<uint32_t>(builtin));
    return context.registers[0];
}

constexpr uint32_t overlay_tab_key = 9;
constexpr uint32_t enter_key = 13;
// The window's key codes (SDL's) of the arrows.
constexpr uint32_t up_key_code = 0x40000052;
constexpr uint32_t down_key_code = 0x40000051;

// As the message pump hands each window event on.
void send_window_event(platform::WindowEventKind kind, uint32_t key = 0, bool shift = false) {
    platform::WindowEvent event;
    event.kind = kind;
    event.key = key;
    event.shift = shift;
    core::dispatch_window_event(event);
}

void send_character(uint32_t character) {
    platform::WindowEvent typed;
    typed.kind = platform::WindowEventKind::character;
    typed.character = character;
    core::dispatch_window_event(typed);
}

class OnlineOverlay : public test::GlContextTest {
protected:
    void SetUp() override {
        GlContextTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // As engine start has them (suites before may have taken them back).
        core::set_program_services(program::make_program_services());
        program::wire_cross_layer_hooks();
        renderer::reset_display_modes();
        ASSERT_TRUE(renderer::add_display_mode({width, height, 0}));
        ASSERT_TRUE(renderer::set_display_mode(1, true));
        overlay_call(BuiltinId::reset_user_stats);
        folder_ = std::make_unique<test::ScratchFolder>("zolt-overlay-test");
        test::ServiceSettings settings;
        settings.writes_per_second = 1000;
        ASSERT_EQ(service_.start(folder_->path(), settings), "");
    }
    void TearDown() override {
        if (game_) {
            // The overlay's flag is the program's: closed for the next test.
            game_->close_overlay();
            game_->run_callbacks();
            EXPECT_FALSE(is_overlay_shown());
            send_window_event(platform::WindowEventKind::deactivated);
            core::unregister_steam_callbacks();
            platform::set_online_client(nullptr);
            game_.reset();
        }
        overlay_call(BuiltinId::reset_user_stats);
        renderer::reset_display_modes();
        GlContextTest::TearDown();
    }
    void start_game() {
        game_ = std::make_unique<platform::DirectoryOnlineClient>();
        platform::DirectorySettings directory;
        directory.port = service_.port();
        directory.definitions = make_user_stats_definitions();
        platform::EnetSettings settings;
        settings.persona_name = "Ola";
        std::string message;
        ASSERT_TRUE(game_->start(directory, settings, &message)) << message;
        platform::set_online_client(game_.get());
        core::register_steam_callbacks();
        // Builtin 111 answers 1 for a window without focus, whatever the
        // overlay.
        send_window_event(platform::WindowEventKind::activated);
    }
    bool wait_ready() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (get_user_stats_state() != UserStatsState::ready && std::chrono::steady_clock::now() < deadline) {
            overlay_call(BuiltinId::update_user_stats);
            ::poll(nullptr, 0, 2);
        }
        return get_user_stats_state() == UserStatsState::ready;
    }
    // A frame whose scripts draw nothing of their own.
    std::vector<uint8_t> render() {
        test::ScopedValue<uint32_t (*)()> flags(renderer::rendering_command_hooks.read_event_flags, [] { return 0u; });
        opengl::gl.glClearColor(0, 0, 0, 1);
        opengl::gl.glClear(GL_COLOR_BUFFER_BIT);
        renderer::issue_rendering_command(renderer::render_frame_command);
        return read_colors();
    }
    static uint32_t pixel_at(const std::vector<uint8_t>& colors, int32_t x, int32_t y) {
        const uint8_t* const p = &colors[(static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 4];
        return 0xFF000000u | p[0] << 16 | p[1] << 8 | p[2];
    }
    static uint32_t center_of(const std::vector<uint8_t>& colors, const renderer::SolidRectangle& r) {
        return pixel_at(colors, r.x + r.width / 2, r.y + r.height / 2);
    }
    // The overlay's text once it is the one wanted (the service's answers
    // come meanwhile), or as it is after ten seconds.
    static std::vector<std::string> wait_text(const std::vector<std::string>& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (list_online_overlay_text() != wanted && std::chrono::steady_clock::now() < deadline) {
            overlay_call(BuiltinId::update_user_stats);
            ::poll(nullptr, 0, 2);
        }
        return list_online_overlay_text();
    }
    static void press_shift_tab() { send_window_event(platform::WindowEventKind::key_down, overlay_tab_key, true); }

    std::unique_ptr<test::ScratchFolder> folder_;
    test::ServiceProcess service_;
    std::unique_ptr<platform::DirectoryOnlineClient> game_;
};

TEST_F(OnlineOverlay, OpensByBuiltinAndDrawsThePlayersAchievementsAndStats) {
    start_game();
    ASSERT_TRUE(wait_ready());
    EXPECT_EQ(overlay_call(BuiltinId::set_achievement, {9, 1}), 1u);
    EXPECT_EQ(overlay_call(BuiltinId::set_stat, {116, 12}), 1u);
    overlay_call(BuiltinId::update_user_stats);
    ASSERT_TRUE(get_current_achievement(9));

    const std::vector<uint8_t> before = render();
    EXPECT_EQ(pixel_at(before, width / 2, height / 2), 0xFF000000u) << "closed, nothing is drawn";
    EXPECT_EQ(overlay_call(BuiltinId::is_overlay_active), 0u);

    overlay_call(BuiltinId::open_overlay_dialog, {7});
    EXPECT_EQ(overlay_call(BuiltinId::is_overlay_active), 0u) << "known only from the callback";
    overlay_call(BuiltinId::update_user_stats);
    EXPECT_EQ(overlay_call(BuiltinId::is_overlay_active), 1u);

    const std::vector<uint8_t> colors = render();
    const OverlayLayout layout = layout_online_overlay(width, height, 13);
    const std::vector<renderer::SolidRectangle>& panel = layout.rectangles;
    ASSERT_EQ(panel.size(), 1 + 50u);
    const renderer::SolidRectangle& background = panel[0];
    // The panel stands where computed: inside its edges, not beyond them.
    EXPECT_EQ(pixel_at(colors, background.x, background.y), overlay_panel_color);
    EXPECT_EQ(pixel_at(colors, background.x + background.width - 1, background.y + background.height - 1),
              overlay_panel_color);
    if (background.x > 0) {
        EXPECT_EQ(pixel_at(colors, background.x - 1, background.y), 0xFF000000u);
    }
    if (background.y > 0) {
        EXPECT_EQ(pixel_at(colors, background.x, background.y - 1), 0xFF000000u);
    }
    for (uint32_t achievement = 1; achievement <= 50; ++achievement) {
        const renderer::SolidRectangle& cell = panel[achievement];
        EXPECT_EQ(cell.x, panel[1].x + static_cast<int32_t>((achievement - 1) % 10) * (panel[2].x - panel[1].x));
        EXPECT_EQ(center_of(colors, cell), achievement == 9 ? overlay_unlocked_color : overlay_locked_color)
            << "achievement " << achievement;
    }
    // The text below the cells, top to bottom, a line apart, inside the
    // panel, as many lines as fit. (The glyphs themselves need the game's
    // font: the sample's overlay test reads them.)
    const std::vector<std::string> text = list_online_overlay_text();
    EXPECT_EQ(text, (std::vector<std::string>{"Achievements: 1 of 50", "achievement_breaker"}));
    ASSERT_FALSE(layout.lines.empty());
    ASSERT_LE(layout.lines.size(), text.size());
    for (size_t index = 0; index < layout.lines.size(); ++index) {
        const OverlayLine& line = layout.lines[index];
        EXPECT_EQ(line.text, text[index]);
        EXPECT_LT(line.baseline_y, panel[41].y);
        EXPECT_GT(line.baseline_y, background.y);
        EXPECT_EQ(line.baseline_y, layout.lines[0].baseline_y - 13 * static_cast<int32_t>(index));
    }
}

// Every dialog opens a page of its own, drawn without the achievements'
// cells unless it is theirs; Shift+Tab shows the player's whole page.
TEST_F(OnlineOverlay, EachDialogOpensItsOwnPage) {
    start_game();
    ASSERT_TRUE(wait_ready());
    EXPECT_EQ(overlay_call(BuiltinId::set_achievement, {9, 1}), 1u);
    EXPECT_EQ(overlay_call(BuiltinId::set_stat, {116, 12}), 1u);
    overlay_call(BuiltinId::update_user_stats);
    const struct {
        uint32_t dialog;
        std::vector<std::string> text;
        bool cells;
    } pages[] = {
        {0, {"Friends: Up and Down choose, I invites to your game, A adds a friend", "No friends"}, false},
        {1, {"Community"}, false},
        {2, {"No network game"}, false},
        {3, {"Settings"}, false},
        {4,
         {"No invitations", "Invite a friend to your game: Up and Down choose, I invites, A adds a friend",
          "No friends"},
         false},
        {5, {"OfficialGameGroup"}, false},
        {6, {"stat_mp_conquest_kills: 12"}, false},
        {7, {"Achievements: 1 of 50", "achievement_breaker"}, true},
    };
    for (const auto& page : pages) {
        overlay_call(BuiltinId::open_overlay_dialog, {page.dialog});
        overlay_call(BuiltinId::update_user_stats);
        ASSERT_EQ(overlay_call(BuiltinId::is_overlay_active), 1u) << page.dialog;
        EXPECT_EQ(list_online_overlay_text(), page.text) << page.dialog;
        const OverlayLayout layout = layout_online_overlay(width, height, 13);
        ASSERT_EQ(layout.rectangles.size(), page.cells ? 51u : 1u) << page.dialog;
        // Where achievement 9's lit cell stands on its page.
        const std::vector<uint8_t> colors = render();
        const OverlayLayout achievements_page = [&] {
            overlay_call(BuiltinId::open_overlay_dialog, {7});
            return layout_online_overlay(width, height, 13);
        }();
        EXPECT_EQ(center_of(colors, achievements_page.rectangles[9]),
                  page.cells ? overlay_unlocked_color : overlay_panel_color)
            << page.dialog;
        game_->close_overlay();
        overlay_call(BuiltinId::update_user_stats);
    }
    // A user's page names the user.
    const platform::OnlineId own = game_->get_user_id();
    overlay_call(BuiltinId::open_overlay_to_user, {1, static_cast<uint32_t>(own), static_cast<uint32_t>(own >> 32)});
    overlay_call(BuiltinId::update_user_stats);
    const std::vector<std::string> user_page = list_online_overlay_text();
    ASSERT_EQ(user_page.size(), 1u);
    EXPECT_EQ(user_page[0].rfind("chat: ", 0), 0u) << user_page[0];
    game_->close_overlay();
    overlay_call(BuiltinId::update_user_stats);
    // Shift+Tab: everything of the player's.
    press_shift_tab();
    overlay_call(BuiltinId::update_user_stats);
    EXPECT_EQ(list_online_overlay_text(),
              (std::vector<std::string>{"Player: Ola#" + std::to_string(static_cast<uint32_t>(own)),
                                        "Achievements: 1 of 50", "achievement_breaker", "stat_mp_conquest_kills: 12"}));
    EXPECT_EQ(layout_online_overlay(width, height, 13).rectangles.size(), 51u);
}

TEST_F(OnlineOverlay, ShiftTabOpensAndClosesItAndBuiltin111Follows) {
    start_game();
    ASSERT_TRUE(wait_ready());
    const renderer::SolidRectangle background = layout_online_overlay(width, height, 13).rectangles[0];
    const int32_t x = background.x + 1;
    const int32_t y = background.y + 1;

    send_window_event(platform::WindowEventKind::key_down, overlay_tab_key);
    overlay_call(BuiltinId::update_user_stats);
    EXPECT_EQ(overlay_call(BuiltinId::is_overlay_active), 0u) << "Tab alone is the game's";

    press_shift_tab();
    overlay_call(BuiltinId::update_user_stats);
    EXPECT_EQ(overlay_call(BuiltinId::is_overlay_active), 1u);
    EXPECT_EQ(pixel_at(render(), x, y), overlay_panel_color);

    press_shift_tab();
    overlay_call(BuiltinId::update_user_stats);
    EXPECT_EQ(overlay_call(BuiltinId::is_overlay_active), 0u);
    EXPECT_EQ(pixel_at(render(), x, y), 0xFF000000u);
}

// An invitation from a friend waits in the overlay: no connect request
// comes of it until the player opens the overlay and accepts it with Enter.
TEST_F(OnlineOverlay, AnInvitationConnectsOnlyOnceThePlayerAcceptsIt) {
    start_game();
    ASSERT_TRUE(wait_ready());
    test::DirectoryUser inviter;
    // The inviter's game is where its directory connection comes from.
    inviter.client().set_source_address(0x7F000003);
    ASSERT_TRUE(inviter.connect(service_.port()));
    ASSERT_EQ(inviter.wait_reply(inviter.session().logon_game_server(0x7F000003, 27015, 27016, 2)),
              online_protocol::result_ok);
    ASSERT_TRUE(game_->add_friend(inviter.id()));
    // The friend's invitation is taken once the player's friends list holds
    // it.
    uint8_t invited = online_protocol::result_not_allowed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (invited == online_protocol::result_not_allowed && std::chrono::steady_clock::now() < deadline) {
        overlay_call(BuiltinId::update_user_stats);
        invited = inviter.wait_reply(inviter.session().invite(game_->get_user_id(), 0, 0x7F000003, 27015));
    }
    ASSERT_EQ(invited, online_protocol::result_ok);
    while (game_->get_invitation_text().empty() && std::chrono::steady_clock::now() < deadline) {
        overlay_call(BuiltinId::update_user_stats);
        ::poll(nullptr, 0, 2);
    }
    ASSERT_NE(game_->get_invitation_text(), "");
    EXPECT_FALSE(get_connect_request().pending) << "nothing happens without the player";
    send_window_event(platform::WindowEventKind::key_down, enter_key);
    overlay_call(BuiltinId::update_user_stats);
    EXPECT_FALSE(get_connect_request().pending) << "Enter is the game's while the overlay is shut";

    press_shift_tab();
    overlay_call(BuiltinId::update_user_stats);
    ASSERT_EQ(overlay_call(BuiltinId::is_overlay_active), 1u);
    const std::vector<std::string> text = list_online_overlay_text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0], "Invitation from " + std::to_string(inviter.id()) + " to 127.0.0.3:27015: Enter joins");
    send_window_event(platform::WindowEventKind::key_down, enter_key);
    overlay_call(BuiltinId::update_user_stats);
    EXPECT_TRUE(get_connect_request().pending);
    EXPECT_EQ(get_connect_request().address, 0x7F000003u);
    EXPECT_EQ(overlay_call(BuiltinId::is_overlay_active), 0u) << "accepting closes the overlay";
    EXPECT_EQ(game_->get_invitation_text(), "");
    overlay_call(BuiltinId::cancel_connect_request);
}

// The friends page lists the player's friends with where they are; Up and
// Down choose one and I invites the one chosen into the player's lobby, or
// says why not.
TEST_F(OnlineOverlay, TheFriendsPageInvitesTheChosenFriendIntoThePlayersLobby) {
    start_game();
    ASSERT_TRUE(wait_ready());
    test::DirectoryUser bo, cy;
    ASSERT_TRUE(bo.connect(service_.port(), "", "Bo"));
    ASSERT_TRUE(cy.connect(service_.port(), "", "Cy"));
    ASSERT_EQ(bo.wait_reply(bo.session().add_friend(game_->get_user_id())), online_protocol::result_ok);
    ASSERT_TRUE(game_->add_friend(bo.id()));
    ASSERT_TRUE(game_->add_friend(cy.id()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const char* const heading = "Friends: Up and Down choose, I invites to your game, A adds a friend";
    // Friends are shown by handle, which tells two of one name apart.
    const std::string bo_online = "Bo#" + std::to_string(static_cast<uint32_t>(bo.id())) + ": online";
    const std::string cy_away = "Cy#" + std::to_string(static_cast<uint32_t>(cy.id())) + ": has not added you";

    // In no lobby yet: there is nothing to invite to.
    overlay_call(BuiltinId::open_overlay_dialog, {0});
    overlay_call(BuiltinId::update_user_stats);
    EXPECT_EQ(wait_text({heading, "> " + bo_online, "  " + cy_away}),
              (std::vector<std::string>{heading, "> " + bo_online, "  " + cy_away}));
    send_window_event(platform::WindowEventKind::key_down, 'i');
    EXPECT_EQ(list_online_overlay_text().back(), "Bo was not invited: you are in no lobby or game to invite to");

    ASSERT_TRUE(game_->create_lobby(true, 4));
    platform::OnlineId lobby = 0;
    while (lobby == 0 && std::chrono::steady_clock::now() < deadline) {
        overlay_call(BuiltinId::update_user_stats);
        lobby = game_->get_entered_lobby();
    }
    ASSERT_NE(lobby, 0u);
    // Down chooses Cy, who never added the player: refused, with the reason.
    send_window_event(platform::WindowEventKind::key_down, down_key_code);
    send_window_event(platform::WindowEventKind::key_down, 'i');
    EXPECT_EQ(
        wait_text({heading, "  " + bo_online, "> " + cy_away, "Cy was not invited: has not added you as a friend"})
            .back(),
        "Cy was not invited: has not added you as a friend");
    // Up chooses Bo, who is told of the player's lobby.
    send_window_event(platform::WindowEventKind::key_down, up_key_code);
    send_window_event(platform::WindowEventKind::key_down, 'i');
    EXPECT_EQ(wait_text({heading, "> " + bo_online, "  " + cy_away, "Invited Bo"}).back(), "Invited Bo");
    online_protocol::Message invitation;
    ASSERT_TRUE(bo.wait_for(online_protocol::MessageType::invitation, &invitation));
    EXPECT_EQ(invitation.user, game_->get_user_id());
    EXPECT_EQ(invitation.lobby, lobby);
    EXPECT_EQ(cy.wait_for(online_protocol::MessageType::invitation, &invitation, nullptr, 0), false);

    // Bo invites the player back into a lobby of Bo's: the invitation waits,
    // named by the friend, until Enter makes it the connect request.
    online_protocol::Message created;
    ASSERT_EQ(bo.wait_reply(bo.session().create_lobby(online_protocol::lobby_friends_only, 4), &created),
              online_protocol::result_ok);
    online_protocol::Message answer;
    ASSERT_TRUE(bo.wait_answer(online_protocol::MessageType::invite_answer,
                               bo.session().invite_friend(game_->get_user_id(), created.lobby, 0), &answer));
    ASSERT_EQ(answer.result, online_protocol::result_ok) << online_protocol::describe_invite_refusal(answer.reason);
    const std::string waiting = "Invitation from Bo to lobby " + std::to_string(created.lobby) + ": Enter joins";
    while (game_->get_invitation_text().empty() && std::chrono::steady_clock::now() < deadline) {
        overlay_call(BuiltinId::update_user_stats);
        ::poll(nullptr, 0, 2);
    }
    EXPECT_EQ(list_online_overlay_text().front(), waiting);
    EXPECT_FALSE(get_connect_request().pending);
    send_window_event(platform::WindowEventKind::key_down, enter_key);
    overlay_call(BuiltinId::update_user_stats);
    EXPECT_TRUE(get_connect_request().pending);
    EXPECT_TRUE(get_connect_request().to_lobby);
    EXPECT_EQ(get_connect_request().lobby_id, created.lobby);
    overlay_call(BuiltinId::cancel_connect_request);
}

// A on the friends' pages (F on the player's shows them) starts typing a
// friend's name, as the window's keys and characters come (the key, then
// its character); Enter sends it and the page shows how it went. While
// typing, the page's other keys edit the name.
TEST_F(OnlineOverlay, AFriendIsAddedByTheNameTypedOnTheFriendsPage) {
    start_game();
    ASSERT_TRUE(wait_ready());
    test::DirectoryUser bo;
    ASSERT_TRUE(bo.connect(service_.port(), "", "Bo"));
    constexpr uint32_t backspace_key = 8;
    constexpr uint32_t escape_key = 27;
    const auto press = [](uint32_t key) { send_window_event(platform::WindowEventKind::key_down, key); };
    const auto type = [](const std::string& text) {
        for (const char c : text) {
            const bool upper = c >= 'A' && c <= 'Z';
            send_window_event(platform::WindowEventKind::key_down, static_cast<uint32_t>(upper ? c - 'A' + 'a' : c),
                              upper);
            send_character(static_cast<uint8_t>(c));
        }
    };
    const char* const heading = "Friends: Up and Down choose, I invites to your game, A adds a friend";
    const std::string bo_away = "> Bo#" + std::to_string(static_cast<uint32_t>(bo.id())) + ": has not added you";

    // Shift+Tab shows the player's page, F the friends' one.
    press_shift_tab();
    overlay_call(BuiltinId::update_user_stats);
    type("f");
    EXPECT_EQ(get_online_overlay_page(), OverlayPage::friends);
    // The character of A itself is no part of the name; I, Up and Down
    // type or do nothing while a name is typed.
    type("aBxi");
    press(backspace_key);
    press(backspace_key);
    press(0x40000052);
    type("o");
    EXPECT_EQ(list_online_overlay_text(), (std::vector<std::string>{heading, "No friends", "Friend's name: Bo_"}));
    press(enter_key);
    const std::vector<std::string> added = {heading, bo_away, "Bo is now your friend"};
    EXPECT_EQ(wait_text(added), added);
    EXPECT_FALSE(get_connect_request().pending) << "Enter went to the name, not to an invitation";

    const struct {
        const char* typed;
        const char* shown;
    } refusals[] = {
        {"Nobody", "Nobody was not added: nobody has that name or handle"},
        {"Ola", "Ola was not added: that is your own name"},
    };
    for (const auto& row : refusals) {
        type(std::string("a") + row.typed);
        press(enter_key);
        const std::vector<std::string> refused = {heading, bo_away, row.shown};
        EXPECT_EQ(wait_text(refused), refused);
    }
    // Escape gives up: nothing is sent, and the keys are the page's again.
    type("aCy");
    press(escape_key);
    EXPECT_EQ(list_online_overlay_text(),
              (std::vector<std::string>{heading, bo_away, "Ola was not added: that is your own name"}));
    type("i");
    EXPECT_EQ(list_online_overlay_text().back(), "Bo was not invited: you are in no lobby or game to invite to");
}

// The game's input on a keyboard and mouse the test drives, its messages
// posted to clock 1.
class GameInput {
public:
    GameInput() {
        for (core::ServerBase* server : servers_) {
            server->register_server();
        }
        core::event_server.set_next_enabled_mask(core::get_clock_mask_bit(0) | core::get_clock_mask_bit(1));
        core::event_server.run_clocks();
        platform::set_input_backend(&backend);
        core::initialize_input();
        EXPECT_TRUE(core::create_direct_input());
        EXPECT_TRUE(core::create_input_devices(nullptr));
    }
    ~GameInput() {
        core::release_input_devices();
        platform::set_input_backend(nullptr);
        core::initialize_input();
        for (auto server = std::rbegin(servers_); server != std::rend(servers_); ++server) {
            (*server)->unregister_server();
        }
    }
    // The kinds of the messages the poll and the typed keys since the last
    // one posted (without the poll's start and end), and whether the code
    // is down for the game.
    std::vector<uint32_t> poll() {
        core::poll_input(1 | core::get_clock_mask_bit(1));
        std::vector<uint32_t> kinds;
        std::vector<core::ServerObject*> messages;
        const core::ObjectList& list = core::message_server.get_live_list();
        if (core::ServerObject* const head = list.get_head()) {
            core::ServerObject* message = head;
            do {
                messages.push_back(message);
                message = core::ObjectList::get_next(message);
            } while (message != head);
        }
        for (core::ServerObject* message : messages) {
            const uint32_t id = static_cast<core::Message*>(message)->get_id();
            if (id != core::input_poll_start_message && id != core::input_poll_end_message) {
                kinds.push_back(id);
            }
            core::destroy_object(message);
        }
        return kinds;
    }
    static bool is_down(uint32_t code) { return core::is_input_active(code, core::any_input_user); }

    platform::FakeInputBackend backend;

private:
    core::ServerBase* const servers_[4] = {&core::event_server, &core::dictionary_server, &core::message_server,
                                           &core::string_server};
};

// While the overlay is shown the game has none of the keyboard and mouse: a
// key held as it opens goes up for the game, the keys, characters and clicks
// of a friend's name typed there reach nothing of the game, and a key
// pressed there and held as it closes stays the overlay's until let go.
TEST_F(OnlineOverlay, TheGameTakesNoInputWhileTheOverlayIsShown) {
    start_game();
    ASSERT_TRUE(wait_ready());
    GameInput input;
    constexpr uint32_t scan_w = 0x11;
    const uint32_t w_code = core::get_scan_code_input(scan_w);
    const uint32_t left_button_code = core::mouse_left_code;
    // A key as the window has it: down on the keyboard and as an event,
    // then its character (the game's layer polls in between).
    const auto hold = [&](uint32_t scan_code, uint32_t key, uint32_t character, bool shift = false) {
        input.backend.set_key(scan_code, true);
        send_window_event(platform::WindowEventKind::key_down, key, shift);
        if (character != 0) {
            send_character(character);
        }
    };

    hold(scan_w, 'w', 'w');
    input.poll();
    ASSERT_TRUE(GameInput::is_down(w_code)) << "the game walks on W";

    hold(0x2A, 0x400000E1, 0);  // left Shift, then Tab with it
    hold(0x0F, overlay_tab_key, 0, true);
    overlay_call(BuiltinId::update_user_stats);
    ASSERT_TRUE(is_overlay_shown());
    input.backend.set_key(0x2A, false);
    input.backend.set_key(0x0F, false);
    const std::vector<uint32_t> opened = input.poll();
    EXPECT_FALSE(GameInput::is_down(w_code)) << "the held W lets go";
    EXPECT_NE(std::find(opened.begin(), opened.end(), core::input_up_message | w_code), opened.end());

    // F shows the friends' page, A starts a name; a click and the mouse's
    // movement on the way, all while W is still held.
    const struct {
        uint32_t scan_code, key, character;
    } keys[] = {{0x21, 'f', 'f'}, {0x1E, 'a', 'a'}, {0x2C, 'z', 'Z'}, {0x18, 'o', 'o'}, {0x12, 'e', 0xEB}};
    for (const auto& key : keys) {
        hold(key.scan_code, key.key, key.character);
        input.backend.set_button(0, true);
        input.backend.move_mouse(12, -7, 120);
        EXPECT_EQ(input.poll(), std::vector<uint32_t>{}) << "key " << key.key;
        EXPECT_FALSE(GameInput::is_down(core::get_scan_code_input(key.scan_code)));
        EXPECT_FALSE(GameInput::is_down(left_button_code));
        input.backend.set_key(key.scan_code, false);
        input.backend.set_button(0, false);
    }
    EXPECT_EQ(list_online_overlay_text().back(), "Friend's name: Zo\xC3\xAB_");

    // Escape leaves the name and Shift+Tab closes the overlay; W is still
    // held and Escape is held on past the closing.
    hold(0x01, 27, 0);
    hold(0x2A, 0x400000E1, 0);
    hold(0x0F, overlay_tab_key, 0, true);
    overlay_call(BuiltinId::update_user_stats);
    ASSERT_FALSE(is_overlay_shown());
    input.backend.set_key(0x2A, false);
    input.backend.set_key(0x0F, false);
    EXPECT_EQ(input.poll(), std::vector<uint32_t>{});
    EXPECT_FALSE(GameInput::is_down(w_code)) << "held since the overlay had the keyboard";
    input.backend.set_key(scan_w, false);
    input.backend.set_key(0x01, false);
    EXPECT_EQ(input.poll(), std::vector<uint32_t>{});
    // Pressed again, the keys and the mouse are the game's.
    hold(scan_w, 'w', 'w');
    input.backend.set_button(0, true);
    const std::vector<uint32_t> again = input.poll();
    EXPECT_TRUE(GameInput::is_down(w_code));
    EXPECT_TRUE(GameInput::is_down(left_button_code));
    EXPECT_NE(std::find(again.begin(), again.end(), core::input_typed_message | core::get_virtual_key_input('W')),
              again.end());
}

TEST(OnlineOverlayOffline, NeitherTheBuiltinNorShiftTabOpensIt) {
    core::set_program_services(program::make_program_services());
    overlay_call(BuiltinId::open_overlay_dialog, {7});
    send_window_event(platform::WindowEventKind::key_down, overlay_tab_key, true);
    platform::get_online_client().run_callbacks();
    EXPECT_FALSE(is_overlay_shown());
    EXPECT_FALSE(platform::get_online_client().is_overlay_open());
}

}  // namespace
}  // namespace zolt::network
