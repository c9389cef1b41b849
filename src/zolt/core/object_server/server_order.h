#pragma once
// The order of the servers, named once. Engine start registers them in this
// order; the ring keeps it, so saving, loading, restarting and stopping walk
// it (stopping from the end: Semaphore first, String last). A saved world
// holds each server's records in the ring order of the build that wrote it,
// so changing this order needs a new save format and its old order kept
// below for the saves written before.
#include <cstddef>
#include <cstdint>
#include <span>

#include "zolt/core/object_server/object_handle.h"

namespace zolt::core {

inline constexpr uint32_t server_registration_order[] = {
    server_type::random_generator,  // seeded before the others
    server_type::string,
    server_type::alias,
    server_type::resource,  // opens the packs and loads those of key 0
    server_type::event,
    server_type::dictionary,
    server_type::storage,
    server_type::array,
    server_type::listener,
    server_type::code,
    server_type::placement,
    // Physics.
    server_type::physx,
    server_type::physx_actor,
    server_type::physx_joint,
    server_type::physx_controller,
    server_type::physx_cloth,
    server_type::motion,
    server_type::aura,
    server_type::function_table,
    // Rendering.
    server_type::viewport,
    server_type::texture,   // checks the graphics hardware and makes the render targets
    server_type::material,  // creates the default material
    server_type::display,   // creates the default overlay material
    server_type::font,
    server_type::text,
    server_type::widget,
    server_type::camera,
    server_type::mesh,
    server_type::loadable_area,
    server_type::sector,
    server_type::light,
    server_type::light_instance,
    server_type::portal,
    server_type::visual,
    server_type::sprite,
    server_type::particle_generator,  // starts the particle worker threads
    server_type::decal,
    server_type::debug_draw,
    // Animation and navigation.
    server_type::animator,
    server_type::track_mixer,
    server_type::skeleton,
    server_type::navigational_mesh,
    server_type::dynamic_obstacle,
    server_type::navigational_context,
    server_type::path,
    // The sound output starts here.
    server_type::wave_bank,
    server_type::sound_bank,
    server_type::sound_listener,
    server_type::sound_entity,
    server_type::video,  // plays its soundtracks through the sound output
    server_type::message,
    server_type::state_machine,
    server_type::proxy,
    server_type::game,
    server_type::task,
    server_type::semaphore,
};

inline constexpr size_t server_type_count = 56;
static_assert(std::size(server_registration_order) == server_type_count);

// The sound output starts before the server at this place; the servers from
// here on may need it.
inline constexpr size_t first_server_after_sound_start = 45;
static_assert(server_registration_order[first_server_after_sound_start] == server_type::wave_bank);

// The ring order of the builds that wrote save format 7: Widget after
// Sprite, Sprite after ParticleGenerator, and Message to Semaphore before
// WaveBank to Video.
inline constexpr uint32_t format_7_server_order[] = {
    server_type::random_generator,
    server_type::string,
    server_type::alias,
    server_type::resource,
    server_type::event,
    server_type::dictionary,
    server_type::storage,
    server_type::array,
    server_type::listener,
    server_type::code,
    server_type::placement,
    server_type::physx,
    server_type::physx_actor,
    server_type::physx_joint,
    server_type::physx_controller,
    server_type::physx_cloth,
    server_type::motion,
    server_type::aura,
    server_type::function_table,
    server_type::viewport,
    server_type::texture,
    server_type::material,
    server_type::display,
    server_type::font,
    server_type::text,
    server_type::camera,
    server_type::mesh,
    server_type::loadable_area,
    server_type::sector,
    server_type::light,
    server_type::light_instance,
    server_type::portal,
    server_type::visual,
    server_type::particle_generator,
    server_type::sprite,
    server_type::widget,
    server_type::decal,
    server_type::debug_draw,
    server_type::animator,
    server_type::track_mixer,
    server_type::skeleton,
    server_type::navigational_mesh,
    server_type::dynamic_obstacle,
    server_type::navigational_context,
    server_type::path,
    server_type::message,
    server_type::state_machine,
    server_type::proxy,
    server_type::game,
    server_type::task,
    server_type::semaphore,
    server_type::wave_bank,
    server_type::sound_bank,
    server_type::sound_listener,
    server_type::sound_entity,
    server_type::video,
};
static_assert(std::size(format_7_server_order) == server_type_count);

}  // namespace zolt::core
