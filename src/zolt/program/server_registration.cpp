/*
 * Turns the list of server types in their starting order into a list of server objects that
 * start_engine can walk. servers_by_type finds the object for a type number, and
 * server_registration_order gives the sequence of those numbers. RegistrationOrder joins the two
 * once, on the first request, and panics if an object reports another type than the slot it sits
 * in. Registering is left to the caller, which also starts sound at a fixed position of this list,
 * so moving a server in the order can move it across that point.
 */
#include "zolt/program/server_registration.h"

#include "libs/utility/fatal_error.h"

#include "zolt/core/events/event_server.h"
#include "zolt/core/events/listener_server.h"
#include "zolt/core/events/message_server.h"
#include "zolt/core/object_server/alias_server.h"
#include "zolt/core/object_server/proxy_server.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/core/script/code_server.h"
#include "zolt/core/script/semaphore.h"
#include "zolt/core/script/state_machine.h"
#include "zolt/core/script/task_server.h"
#include "zolt/core/script_objects/array_server.h"
#include "zolt/core/script_objects/dictionary_server.h"
#include "zolt/core/script_objects/function_table_server.h"
#include "zolt/core/script_objects/motion_server.h"
#include "zolt/core/script_objects/random_generator_server.h"
#include "zolt/core/script_objects/storage_server.h"
#include "zolt/core/script_objects/string_server.h"
#include "zolt/navigation/dynamic_obstacle.h"
#include "zolt/navigation/loadable_area.h"
#include "zolt/navigation/navigational_context.h"
#include "zolt/navigation/navigational_mesh.h"
#include "zolt/navigation/path.h"
#include "zolt/navigation/portal.h"
#include "zolt/navigation/sector.h"
#include "zolt/network/game_server.h"
#include "zolt/physics/physx_actor_server.h"
#include "zolt/physics/physx_cloth_server.h"
#include "zolt/physics/physx_controller_server.h"
#include "zolt/physics/physx_joint_server.h"
#include "zolt/physics/physx_server.h"
#include "zolt/renderer/animation/animator_server.h"
#include "zolt/renderer/animation/skeleton_server.h"
#include "zolt/renderer/animation/track_mixer_server.h"
#include "zolt/renderer/camera/camera.h"
#include "zolt/renderer/debug_draw/debug_draw_server.h"
#include "zolt/renderer/decals/decal_server.h"
#include "zolt/renderer/display/display_server.h"
#include "zolt/renderer/font/font_server.h"
#include "zolt/renderer/lights/light_instance.h"
#include "zolt/renderer/lights/light_server.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/mesh/mesh_server.h"
#include "zolt/renderer/particles/particle_generator_server.h"
#include "zolt/renderer/sprite/sprite_server.h"
#include "zolt/renderer/text/text_server.h"
#include "zolt/renderer/texture/texture_server.h"
#include "zolt/renderer/viewport/viewport_server.h"
#include "zolt/renderer/visuals/visual_server.h"
#include "zolt/renderer/widget/widget_server.h"
#include "zolt/servers/aura_server.h"
#include "zolt/sound/resources/sound_bank_server.h"
#include "zolt/sound/resources/wave_bank_server.h"
#include "zolt/sound/sound_entity_server.h"
#include "zolt/sound/sound_listener.h"
#include "zolt/video/video_server.h"

namespace zolt::core {
namespace {

// Every server by its type; server_order.h says in which order they start.
ServerBase* const servers_by_type[server_type_count + 1] = {
    nullptr,
    &alias_server,
    &proxy_server,
    &resource_server,
    &code_server,
    &dictionary_server,
    &storage_server,
    &array_server,
    &string_server,
    &random_generator_server,
    &message_server,
    &listener_server,
    &semaphore_server,
    &task_server,
    &event_server,
    &state_machine_server,
    &servers::game_server,
    &placement_server,
    &physics::physx_server,
    &physics::physx_actor_server,
    &physics::physx_joint_server,
    &physics::physx_controller_server,
    &physics::physx_cloth_server,
    &renderer::texture_server,
    &renderer::material_server,
    &renderer::mesh_server,
    &renderer::visual_server,
    &renderer::light_server,
    &renderer::light_instance_server,
    &servers::portal_server,
    &servers::sector_server,
    &servers::loadable_area_server,
    &renderer::camera_server,
    &renderer::viewport_server,
    &renderer::display_server,
    &renderer::font_server,
    &renderer::text_server,
    &renderer::particle_generator_server,
    &renderer::sprite_server,
    &renderer::decal_server,
    &animation::animator_server,
    &animation::skeleton_server,
    &animation::track_mixer_server,
    &sound::wave_bank_server,
    &sound::sound_bank_server,
    &sound::sound_listener_server,
    &sound::sound_entity_server,
    &navigation::path_server,
    &navigation::dynamic_obstacle_server,
    &navigation::navigational_context_server,
    &navigation::navigational_mesh_server,
    &motion_server,
    &servers::aura_server,
    &renderer::widget_server,
    &video::video_server,
    &renderer::debug_draw_server,
    &function_table_server,
};

// The joined list, with one pointer per type. It is one entry shorter than servers_by_type, whose
// slot 0 is null because type numbers start at 1. The servers are global objects, so nothing here
// owns or frees them.
struct RegistrationOrder {
    ServerBase* servers[server_type_count];

    // Works through the order position by position. If the order names type 3, the pointer is
    // taken from slot 3, which is resource_server, and that object must answer 3 itself.
    RegistrationOrder() {
        for (size_t index = 0; index < server_type_count; ++index) {
            // Must lie between 1 and server_type_count: 0 would pick the null slot, and a larger
            // number would read past the table.
            const uint32_t type = server_registration_order[index];
            servers[index] = servers_by_type[type];
            // Catches a server placed in the wrong slot of servers_by_type. With code_server and
            // dictionary_server swapped, slot 4 would hold an object of type 5 and the start would
            // end in a panic. The comparison does not notice a type named twice in the order, so
            // the order itself must name each type once.
            if (servers[index]->get_type() != type) {
                ZOLT_PANIC("the server listed for type %u has type %u", type, servers[index]->get_type());
            }
        }
    }
};

}  // namespace

std::span<ServerBase* const> get_server_registration_order() {
    // Built on the first call rather than during static initialization, because the constructor
    // calls get_type on global servers defined in other source files, whose construction order
    // relative to this one is not fixed. Later calls reuse the same list, so the check runs once.
    static const RegistrationOrder order;
    // The span points into the static object and stays valid after the return. Its pointers are
    // constant but the servers behind them are not, so the caller can register them.
    return order.servers;
}

}  // namespace zolt::core
