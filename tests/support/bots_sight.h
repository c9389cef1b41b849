#pragma once
// The sample level's bot waits in room A's south-east corner until the
// player comes near it; picture tests that want it walking put the player
// there.

namespace zolt::test {

// In the game, once a frame: puts the player's body by room A's south wall,
// near enough to the waiting bot, the first frame the body is there; does
// nothing after that.
void put_player_in_the_bots_sight();

}  // namespace zolt::test
