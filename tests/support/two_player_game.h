#pragma once
// The sample's two-player mode as a whole program: a game folder whose first
// task starts only that mode's ten-second run, or the level with the mode
// two people play and a watcher, the program's run in it, and what its
// report says of the other player's figure.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "support/child_process.h"

namespace zolt::test {

// The two-player pack (with the walking figure that draws the other player)
// and an empty configuration file for the report.
void make_two_player_folder(const TemporaryFolder& folder);
// The program in that folder at 160 x 120, with no display and no sound,
// given the online arguments.
ProgramRun make_two_player_run(const TemporaryFolder& folder, const std::vector<std::string>& online_arguments);
// The value a report line "name = value" gives; -1 when it is missing.
long read_report(const TemporaryFolder& folder, const std::string& name);
// Each player draws the other as the walking figure on a placement that the
// other's updates move east along room A, 5 mm a step from x = 2 m: where
// that figure stood at the end ("dm_levels", in mm) is where the other's
// last update ("tdm_levels", its step) put it.
void expect_figure_followed_the_other(const TemporaryFolder& folder, const char* who);

// Waits until the game at 127.0.<network>.1 answers a LAN search, which it
// does only once it hosts: a player started before that may give up while a
// loaded machine is still starting the host. False after the patience
// (in seconds) ran out.
bool wait_until_hosted(uint32_t network, int patience = 60);

// The watcher of the mode two people play: the level, its physics and the
// mode, and a report once a frame of what this game sees (read_play_seen).
// With a walk, the player walks to (x, y) once the game runs and the other's
// updates come, looking at the heading (turns about z from +y); without one
// the player only moves as the player's input moves it.
struct PlayWalk {
    float x = 0, y = 0, heading = 0;
};
std::string make_play_watcher(const PlayWalk* walk);
// The sample's scripts with that watcher and the sample's packs, and an
// empty configuration file for the report.
void make_play_folder(const TemporaryFolder& folder, const PlayWalk* walk);

struct PlaySeen {
    bool reported = false;
    float x = 0, y = 0;              // the player
    float other_x = 0, other_y = 0;  // the other's figure
    float other_turn = 0;            // the figure's turn about z, turns in [0, 1)
    bool other_walking = false, other_shown = false, other_seen_walking = false;
    int walk = 0;  // 0 before, 1 under way, 2 arrived
    float look = 0;       // where the player looks: turns about z from +y, in [0, 1)
    uint32_t frames = 0;  // drawn since the start, modulo 3600
};
PlaySeen read_play_seen(const TemporaryFolder& folder);
// The same from the report's values by name.
PlaySeen make_play_seen(const std::map<std::string, uint32_t>& report);
// The turn of a figure that looks at that heading, in [0, 1).
float figure_turn_of(float heading);

}  // namespace zolt::test
