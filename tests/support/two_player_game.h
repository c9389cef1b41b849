#pragma once
// The sample's two-player mode as a whole program: a game folder whose first
// task starts only that mode, the program's run in it, and what its report
// says of the other player's figure.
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

}  // namespace zolt::test
