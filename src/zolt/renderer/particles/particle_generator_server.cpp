/*
 * Owns the particle generators and has worker threads step their particles. Changes are collected
 * as slot numbers in a ring; update() applies them to a separate state per slot, links the states
 * into a list and starts the workers on it. finish_update() ends that phase, and updating, drawing
 * and unregistering call it before they go on. Time enters through advance_generators(), waits in
 * pending_ticks and is handed over at the next update(). The idle and suspended flags flow back
 * from the states to the generators and decide which of them are destroyed.
 */
#include "zolt/renderer/particles/particle_generator_server.h"

#include "libs/utility/config_variable_row.h"
#include "zolt/core/main_thread/thread_affinity.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/core/script_objects/random_generator.h"
#include "zolt/navigation/area_builtins.h"
#include "zolt/renderer/backend/rendering_commands.h"
#include "zolt/renderer/particles/particle_generator_render.h"
#include "zolt/renderer/particles/particle_simulation.h"
#include "zolt/renderer/particles/particle_update_range.h"
#include "zolt/renderer/view/view_hooks.h"
#include "zolt/renderer/viewport/viewport_server.h"

namespace zolt::renderer {

// Read when the server registers, where particle_thread_count combines it with the affinity mask.
// A later change does not alter workers that have already started.
int32_t separate_particle_update_thread_count = -1;

namespace {

// The configuration table leaves this variable's number open; 118 is free.
const ConfigVariableRow<int32_t> separate_particle_update_thread_count_row(118, "separate_particle_update_thread_count",
                                                                           &separate_particle_update_thread_count, -1,
                                                                           -1, 2, 0);

// A free function, so that its address can go into rendering_command_hooks and be compared again
// when the server unregisters.
void finish_particle_update() {
    particle_generator_server.finish_update();
}

// The cameras of the viewports this frame draws; the viewport server has
// refreshed its render records earlier in the same pass.
UpdateRangeCameras find_update_range_cameras(geometry::Vector3 (&positions)[viewport_capacity]) {
    UpdateRangeCameras cameras;
    // With viewport output off, drawn is false and no position is filled in. The positions array
    // belongs to the caller and must outlive the returned struct, which only points to it.
    cameras.drawn = (read_output_flags() & output_flag_viewports) != 0;
    cameras.positions = positions;
    if (!cameras.drawn) {
        return cameras;
    }
    for (const ViewportRender* record = viewport_server.get_first_active_viewport();
         record != nullptr && cameras.count < viewport_capacity;
         record = viewport_server.get_next_active_viewport(record)) {
        positions[cameras.count++] = record->camera.position;
    }
    return cameras;
}

}  // namespace

ParticleGeneratorServer particle_generator_server;

ParticleGeneratorServer::ParticleGeneratorServer()
    : PooledServer(core::server_type::particle_generator), workers_(pool_, update_generator) {}

uint32_t ParticleGeneratorServer::get_slot_index(const ParticleGenerator& generator) {
    // By address: a destroyed generator's handle already names the next slot.
    return static_cast<uint32_t>(&generator - &get_slot(0));
}

// The states lie in an array parallel to the generator slots, so a generator keeps the same state
// for as long as it holds its slot.
ParticleGeneratorState& ParticleGeneratorServer::get_state(const ParticleGenerator& generator) {
    return states_[get_slot_index(generator)];
}

// The hooks go in last, so nothing reaches the server through them before the workers are set up.
void ParticleGeneratorServer::register_server() {
    PooledServer::register_server();
    workers_.start_workers(
        particle_thread_count(separate_particle_update_thread_count, core::compute_thread_affinity_mask()));
    rendering_command_hooks.finish_particle_update = &finish_particle_update;
    view_hooks.queue_sprites_and_particles = &queue_sprites_and_particles;
}

void ParticleGeneratorServer::unregister_server() {
    // The workers may still be using the states, so the update is finished before they are stopped
    // and the list is dropped.
    finish_update();
    workers_.stop_workers();
    first_state_ = nullptr;
    // A hook is cleared only while it still holds this server's function; one that has been
    // replaced in the meantime stays.
    if (rendering_command_hooks.finish_particle_update == &finish_particle_update) {
        rendering_command_hooks.finish_particle_update = nullptr;
    }
    if (view_hooks.queue_sprites_and_particles == &queue_sprites_and_particles) {
        view_hooks.queue_sprites_and_particles = nullptr;
    }
    PooledServer::unregister_server();
    // Cleared after the base call, because a generator released during that call would still
    // search and shorten the ring.
    changed_count_ = 0;
}

void ParticleGeneratorServer::link_changed(ParticleGenerator& generator) {
    // Keeps a generator from waiting in the ring twice. apply_changes clears the flag, so a change
    // made after that queues the generator again.
    if (generator.in_changed_ring) {
        return;
    }
    generator.in_changed_ring = true;
    changed_slots_[changed_count_++] = static_cast<uint16_t>(get_slot_index(generator));
}

void ParticleGeneratorServer::object_created(core::ServerObject* object) {
    auto* const generator = static_cast<ParticleGenerator*>(object);
    generator->status = particle_generator_status::live;
    // Queued so that the next update() runs apply_changes for the new generator and finds its
    // placements and sector.
    link_changed(*generator);
}

void ParticleGeneratorServer::object_loaded(core::ServerObject* object) {
    static_cast<ParticleGenerator*>(object)->status = particle_generator_status::live;
}

// Only marks and queues the generator. The workers may be using its particles right now, so
// apply_changes gives them back in the next update(), after finish_update().
void ParticleGeneratorServer::object_destroyed(core::ServerObject* object) {
    auto* const generator = static_cast<ParticleGenerator*>(object);
    generator->status = particle_generator_status::destroyed;
    link_changed(*generator);
}

void ParticleGeneratorServer::object_released(core::ServerObject* object) {
    release_generator(*static_cast<ParticleGenerator*>(object));
}

// Empties the slot's state for its next user. The sector is reset because apply_changes starts its
// search from the one stored there.
void ParticleGeneratorServer::release_generator(ParticleGenerator& generator) {
    ParticleGeneratorState& state = get_state(generator);
    pool_.give_particles(state.particles);
    state.particle_count = 0;
    state.update_next = nullptr;
    state.sector = 0;
    state.material = 0;
    if (generator.in_changed_ring) {
        const auto slot = static_cast<uint16_t>(get_slot_index(generator));
        uint32_t kept = 0;
        // Closes the gap and keeps the order: releasing slot 7 from 4, 7, 9 leaves 4, 9 and a
        // count of 2. A leftover entry would make update() apply changes to a slot that has been
        // given up.
        for (uint32_t index = 0; index < changed_count_; ++index) {
            if (changed_slots_[index] != slot) {
                changed_slots_[kept++] = changed_slots_[index];
            }
        }
        changed_count_ = kept;
        generator.in_changed_ring = false;
    }
    generator.status = particle_generator_status::released;
}

void ParticleGeneratorServer::refresh_placements(const ParticleGenerator& generator, ParticleGeneratorState& state) {
    // The emitter is handled before the space, because emitter_local is worked out from its
    // position. A handle that no longer resolves counts as no placement.
    core::Placement* const emitter = generator.emitter_placement != 0
                                         ? core::placement_server.get_typed_object(generator.emitter_placement)
                                         : nullptr;
    if (emitter != nullptr) {
        state.emitter_position = emitter->get_world_position();
        state.emitter_rotation = emitter->get_world_rotation();
        // A new emitter has not moved yet.
        if (state.emitter_present == 0) {
            state.previous_emitter_position = state.emitter_position;
        }
        state.emitter_present = 1;
    } else {
        // Clearing the flag makes a later emitter count as new, so its previous position is set
        // afresh instead of starting from the origin.
        state.emitter_present = 0;
        state.emitter_position = {};
        state.emitter_rotation = geometry::identity_quaternion();
        state.previous_emitter_position = {};
    }
    core::Placement* const space =
        generator.space_placement != 0 ? core::placement_server.get_typed_object(generator.space_placement) : nullptr;
    if (space != nullptr) {
        state.space_present = 1;
        state.space_position = space->get_world_position();
        state.space_rotation = space->get_world_rotation();
        // The emitter's position as seen from the space placement; without a space the world
        // position takes its place.
        state.emitter_local = space->world_to_local(state.emitter_position);
    } else {
        state.space_present = 0;
        state.space_position = {};
        state.space_rotation = geometry::identity_quaternion();
        state.emitter_local = state.emitter_position;
    }
}

void ParticleGeneratorServer::apply_changes(ParticleGenerator& generator) {
    ParticleGeneratorState& state = get_state(generator);
    generator.in_changed_ring = false;
    // A destroyed generator only has its particles returned; its description and placements are
    // not applied any more.
    if (generator.status == particle_generator_status::destroyed) {
        pool_.give_particles(state.particles);
        state.particle_count = 0;
        return;
    }
    // The state gets its own copy of the description, taken after finish_update(), so the workers
    // can read params while the main thread goes on changing the description.
    if (generator.description_changed != 0) {
        state.params = generator.description;
        state.material = generator.material;
        generator.description_changed = 0;
    }
    refresh_placements(generator, state);
    // Generators drawn in front of the scene and those told so belong to no
    // sector; the search starts in the sector found last time.
    const ParticleDescription& p = state.params;
    // With sector 0 the generator is drawn against the whole view frustum instead of a sector's
    // view.
    if (state.emitter_present == 0 || p.no_sector != 0 || p.layer_word == 1) {
        state.sector = 0;
    } else {
        state.sector = servers::find_sector_at_point(state.emitter_position, {state.sector}).value;
    }
}

void ParticleGeneratorServer::prepare_generator(ParticleGenerator& generator, ParticleGeneratorState& state) {
    const ParticleDescription& p = generator.description;
    // Handled before finished is worked out, so a generator restarted after its last burst is not
    // reported idle because of the old count. An immortal one keeps its counters and only has the
    // request cleared.
    if (generator.restart_requested != 0) {
        generator.restart_requested = 0;
        if (p.immortal_particles == 0) {
            state.elapsed_ticks = 0;
            state.burst_count = 0;
            state.burst_countdown = 0;
        }
    }
    // Hands the collected time to the state and empties the account, so the same ticks are not
    // handed over again next time.
    state.pending_ticks = generator.pending_ticks;
    generator.pending_ticks = 0;
    // A burst_limit of 0 sets no limit, so only stopped can then lead to idle. For an enabled,
    // mortal generator with a limit of 3, three bursts done, no particles left and a cycle_length
    // of 0, idle becomes 1; a nonzero cycle_length keeps it 0.
    const bool finished = p.burst_limit != 0 && state.burst_count >= p.burst_limit;
    generator.idle = p.enabled != 0 && p.immortal_particles == 0 && (finished || p.stopped != 0) &&
                             state.particle_count == 0 && p.cycle_length == 0
                         ? 1
                         : 0;
    // Taken before test_update_range runs for this frame, so it is the value the previous frame
    // left.
    generator.suspended = state.suspended;
}

void ParticleGeneratorServer::update() {
    finish_update();
    // The count is fixed here because generators can be queued behind this point while the loop
    // runs.
    const uint32_t changed_at_start = changed_count_;
    for (uint32_t index = 0; index < changed_at_start; ++index) {
        apply_changes(get_slot(changed_slots_[index]));
    }
    // Whatever changed while the ring was walked waits for the next frame.
    for (uint32_t index = changed_at_start; index < changed_count_; ++index) {
        changed_slots_[index - changed_at_start] = changed_slots_[index];
    }
    changed_count_ -= changed_at_start;

    geometry::Vector3 camera_positions[viewport_capacity];
    const UpdateRangeCameras cameras = find_update_range_cameras(camera_positions);
    // The list is rebuilt from the live generators at each update, so destroyed ones drop out of
    // it.
    first_state_ = nullptr;
    ParticleGeneratorState* previous = nullptr;
    core::for_each_live_object(this, [&](core::ServerObject* object) {
        auto* const generator = static_cast<ParticleGenerator*>(object);
        ParticleGeneratorState& state = get_state(*generator);
        prepare_generator(*generator, state);
        test_update_range(state, cameras, default_far_cut_distance);
        state.update_next = nullptr;
        if (previous != nullptr) {
            previous->update_next = &state;
        } else {
            first_state_ = &state;
        }
        previous = &state;
    });
    // From here on the workers step the linked states. Changes arriving meanwhile wait in the
    // generators and the ring until the next update().
    workers_.begin_update(first_state_);
}

// Can be called several times for one begin_update(), since the hook, each view's drawing and the
// next update() all call it.
void ParticleGeneratorServer::finish_update() {
    workers_.finish_update(core::global_random_generator);
}

void ParticleGeneratorServer::advance_generators(uint32_t ticks) {
    // Destroying a generator can destroy others it owns, so the walk goes by
    // handle and skips whatever no longer resolves.
    core::ObjectHandle handles[particle_generator_capacity];
    uint32_t count = 0;
    core::for_each_live_object(this, [&](core::ServerObject* object) { handles[count++] = object->get_handle(); });
    for (uint32_t index = 0; index < count; ++index) {
        ParticleGenerator* const generator = get_typed_object(handles[index]);
        if (generator == nullptr) {
            continue;
        }
        const ParticleDescription& p = generator->description;
        // Suspended and disabled generators go as well as idle ones. The idle and suspended flags
        // date from the last prepare_generator, so a generator that has just run out of particles
        // goes only after another update() has noticed.
        if (p.destroy_when_idle != 0 && (generator->idle != 0 || generator->suspended != 0 || p.enabled == 0)) {
            core::destroy_object(generator);
        }
    }
    // A call with 0 ticks still does the destroying above.
    if (ticks == 0) {
        return;
    }
    // Walks the live generators afresh, because the loop above may have destroyed some. Disabled
    // ones gain no time, so none piles up for them to catch up on once they are enabled.
    core::for_each_live_object(this, [&](core::ServerObject* object) {
        auto* const generator = static_cast<ParticleGenerator*>(object);
        if (generator->description.enabled != 0) {
            // Saturates: a wrapped sum would throw the time away.
            generator->pending_ticks =
                generator->pending_ticks > UINT32_MAX - ticks ? UINT32_MAX : generator->pending_ticks + ticks;
        }
    });
}

}  // namespace zolt::renderer
