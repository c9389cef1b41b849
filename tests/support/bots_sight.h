#pragma once
// The sample level's bot waits in room A's south-east corner until it sees
// the player; picture tests that want it walking put the player there.

namespace zolt::test {

// In the game, once a frame: puts the player's body by room A's north wall,
// where the waiting bot sees it, the first frame the body is there; does
// nothing after that.
void put_player_in_the_bots_sight();

}  // namespace zolt::test
