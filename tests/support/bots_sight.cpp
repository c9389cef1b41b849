/*
 * Moves the first body on the physics controller server's live list to a fixed spot by writing its
 * position property.
 */
#include "support/bots_sight.h"

#include <cstdint>

#include "zolt/core/object_server/property.h"
#include "zolt/physics/physx_controller_server.h"

namespace zolt::test {

namespace {
constexpr float in_sight[3] = {1.5f, 7.5f, 0.9f};
constexpr uint32_t position_id = 0x0B;
}  // namespace

void put_player_in_the_bots_sight() {
    static bool put = false;
    core::ServerObject* const player = physics::physx_controller_server.get_live_list().get_head();
    if (put || player == nullptr) {
        return;
    }
    core::Property position;
    position.set_floats(core::make_property_id(core::property_type::vector3, position_id), in_sight, 3);
    // A refused write leaves the flag false, so the next call tries again.
    put = player->set_property(position.id, position);
}

}  // namespace zolt::test
