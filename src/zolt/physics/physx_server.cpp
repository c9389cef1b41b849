/*
 * Owns the PhysX SDK, its cooking library and the two scenes, steps those scenes, and lends the
 * actor descriptor to one owner at a time. Registering or starting builds the SDK state through
 * initialize_transient and then hooks the contact and joint callbacks to the main scene;
 * unregistering undoes this in reverse. A step prepares the actors, simulates, waits for the
 * results and then lets the actor and cloth servers read them. Those servers and the joint server
 * keep pointers into the SDK, so teardown makes them let go before the scenes are released. Saving
 * writes just the simulation time and the interpolation factor, as the rest is rebuilt.
 */
#include "zolt/physics/physx_server.h"

#include <bit>

#include "libs/system/exit_code.h"
#include "libs/utility/config_variable_row.h"
#include "libs/utility/fatal_error.h"
#include "zolt/core/events/message.h"
#include "zolt/core/main_thread/thread_affinity.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/physics/physx_actor.h"
#include "zolt/physics/physx_actor_server.h"
#include "zolt/physics/physx_cloth_server.h"
#include "zolt/physics/physx_common.h"
#include "zolt/physics/physx_controller_server.h"
#include "zolt/physics/physx_debug_geometry.h"
#include "zolt/physics/physx_joint_server.h"

namespace zolt::physics {

namespace ps = platform::physics;

// Stops the stepping of both scenes. The SDK and the scenes are still created, so code that uses
// them needs no special case.
bool disable_physx_physics = false;
// Read when the SDK is created and again when the scenes are, so a change during play has no
// effect until both are built anew.
bool use_physx_hardware = false;
const ConfigVariableRow<bool> disable_physx_physics_row(50, "disable_physx_physics", &disable_physx_physics, false,
                                                        false, true, config_written_when_changed);
const ConfigVariableRow<bool> use_physx_hardware_row(51, "use_physx_hardware", &use_physx_hardware, false, false, true,
                                                     config_written_when_changed);
PhysXServer physx_server;

namespace {

// Every clock bit: the step messages go to each enabled clock from the one
// being run on.
constexpr uint32_t every_clock = 0xFFFFFFE0u;
// Notify on start of touch and on touch.
constexpr uint32_t default_group_pair_flags = ps::pair_flag::notify_on_start_touch | ps::pair_flag::notify_on_touch;
constexpr uint32_t no_hardware_flag = 1;
constexpr uint32_t software_simulation = 0, hardware_simulation = 1;
constexpr uint32_t up_axis_z = 2, subdivision_level = 8, static_aabb_tree = 4, dynamic_aabb_tree = 3;
constexpr float flush_time_step = 1.0f / 1024.0f;

// An empty mask counts as one processor, so the result is at least 1. A mask of 0x0F gives 4.
uint32_t count_processors() {
    const uint32_t mask = core::compute_thread_affinity_mask();
    return mask == 0 ? 1 : static_cast<uint32_t>(std::popcount(mask));
}

void fail_step() {
    ZOLT_PANIC("Failed to finish PhysX scene simulation.");
}

}  // namespace

// Clears the contents but not the acquired flag or the owner number. The number has to survive so
// that the next acquire hands out a different one.
void PhysXActorDescriptor::reset() {
    body = {};
    actor = {};
}

// Builds the settings of one scene from its arguments alone, without touching the SDK.
ps::SceneDescriptor make_scene_descriptor(uint32_t scene, uint32_t processor_count, bool hardware) {
    ps::SceneDescriptor descriptor;
    // One fixed substep per call. start_scene_step passes the scene's own max_timestep to
    // simulate, so each call advances by exactly that step.
    descriptor.timing.max_iterations = 1;
    descriptor.timing.method = ps::TimeStepMethod::fixed;
    descriptor.up_axis = up_axis_z;
    descriptor.subdivision_level = subdivision_level;
    descriptor.static_structure = static_aabb_tree;
    descriptor.dynamic_structure = dynamic_aabb_tree;
    // The main scene leaves two processors to the game, the secondary three.
    const uint32_t reserved = scene == main_scene ? 2 : 3;
    if (scene == main_scene) {
        descriptor.timing.max_timestep = main_scene_time_step;
        descriptor.sim_type = hardware ? hardware_simulation : software_simulation;
        descriptor.flags = ps::scene_flag::disable_scene_mutex | (hardware ? ps::scene_flag::restricted_scene : 0);
    } else {
        // The secondary scene runs in software even when the main one uses hardware. It simulates
        // on a thread of its own and without collisions, which is why contact reports are attached
        // to the main scene alone.
        descriptor.timing.max_timestep = secondary_scene_time_step;
        descriptor.sim_type = software_simulation;
        descriptor.flags = ps::scene_flag::disable_scene_mutex | ps::scene_flag::simulate_separate_thread |
                           ps::scene_flag::disable_collisions;
        descriptor.simulation_thread_mask = 0;
    }
    // The strict comparison also keeps the unsigned subtraction from wrapping. With 8 processors
    // both scenes get 4 threads, the cap on 6 and 5. With 3 the main scene gets 1 and the
    // secondary none, as 3 is not above 3.
    if (processor_count > reserved) {
        descriptor.flags |= ps::scene_flag::enable_multithread;
        descriptor.internal_thread_count = std::min(processor_count - reserved, 4u);
        descriptor.thread_mask = 0;
    }
    return descriptor;
}

PhysXServer::PhysXServer() : ServerBase(core::server_type::physx) {}

// After deinitialize_transient the pointer is null and there is nothing to do. Otherwise the SDK
// is still released when the server object dies.
PhysXServer::~PhysXServer() {
    if (sdk_ != nullptr) {
        ps::release_physics_sdk(sdk_);
        sdk_ = nullptr;
    }
}

// This server hands out no object handles: actors, joints, cloths and controllers have servers of
// their own. The five object methods exist for the base class and panic if reached.
core::ServerObject* PhysXServer::get_object_address(core::ObjectHandle) {
    ZOLT_PANIC("PhysX server does not manage any objects.");
}

core::ServerObject* PhysXServer::get_object_internal(core::ObjectHandle) {
    ZOLT_PANIC("PhysX server does not manage any objects.");
}

core::ServerObject* PhysXServer::get_object_resolved(core::ObjectHandle) {
    ZOLT_PANIC("PhysX server does not manage any objects.");
}

core::ServerObject* PhysXServer::create_object_internal(uint32_t) {
    ZOLT_PANIC("PhysX server does not manage any objects.");
}

void PhysXServer::destroy_object_internal(core::ServerObject*) {
    ZOLT_PANIC("PhysX server does not manage any objects.");
}

// Starts from a zero clock. The scenes must exist before the callbacks are attached, because
// attaching without a main scene does nothing.
void PhysXServer::register_server() {
    ServerBase::register_server();
    simulation_time_ = 0;
    frame_steps_ = {};
    interpolation_factor_ = 0.0f;
    asynchronous_secondary_scene_ = false;
    initialize_transient(false);
    attach_event_callbacks();
    install_physics_debug_geometry();
}

// The callbacks come off while the main scene still exists; deinitialize_transient releases it
// right after.
void PhysXServer::unregister_server() {
    remove_physics_debug_geometry();
    detach_event_callbacks();
    deinitialize_transient();
    ServerBase::unregister_server();
}

// A restart for a load builds no scenes: the load makes them from the saved
// world, and making both twice cost a load more than its actors. Any other
// restart, that after a refused load among them, builds them empty.
void PhysXServer::start() {
    // Calls the base class directly and not this class's register_server, so simulation time, step
    // counter and interpolation factor keep their values. In a restart for a load there is no main
    // scene yet and attaching does nothing; notify_links_restored attaches if it has to create the
    // scenes.
    ServerBase::register_server();
    initialize_transient(core::is_restarting_for_load());
    attach_event_callbacks();
    install_physics_debug_geometry();
}

// A saved world without the scene block (no controller server to carry it)
// still leaves both scenes.
void PhysXServer::notify_links_restored() {
    ServerBase::notify_links_restored();
    // Runs only when both scenes are absent, since create_scenes overwrites the pointers without
    // releasing what they held.
    if (sdk_ != nullptr && scenes_[main_scene] == nullptr && scenes_[secondary_scene] == nullptr) {
        create_scenes();
        attach_event_callbacks();
    }
}

// A lent descriptor holds half-built data that is not written, so saving in the middle of a build
// panics instead of losing it. The time goes before the factor, and load reads them in that order.
void PhysXServer::save(storage::SaveStream& stream) {
    if (actor_descriptor_.acquired) {
        ZOLT_PANIC("PhysX actor descriptor is acquired.");
    }
    if (joint_descriptor_.acquired) {
        ZOLT_PANIC("PhysX joint descriptor is acquired.");
    }
    if (controller_descriptor_.acquired) {
        ZOLT_PANIC("PhysX controller descriptor is acquired.");
    }
    if (cloth_descriptor_.acquired) {
        ZOLT_PANIC("PhysX cloth descriptor is acquired.");
    }
    ServerBase::save(stream);
    core::write_u32(stream, simulation_time_);
    core::write_bytes(stream, &interpolation_factor_, sizeof interpolation_factor_);
}

bool PhysXServer::load(storage::LoadStream& stream) {
    float factor = 0.0f;
    uint32_t time = 0;
    // The factor test is written as a negated range so that NaN, for which both comparisons are
    // false, is refused as well. Values go to locals first, so a refused stream leaves the clock
    // and factor unchanged.
    if (!ServerBase::load(stream) || !core::read_u32(stream, time) ||
        !core::read_bytes(stream, &factor, sizeof factor) || !(factor >= 0.0f && factor <= 1.0f)) {
        return false;
    }
    simulation_time_ = time;
    interpolation_factor_ = factor;
    return true;
}

// Builds what is not saved: empty descriptors, cooking, SDK, controller manager and, unless a load
// will make them, the scenes. Anything built by an earlier call must have gone through
// deinitialize_transient first.
void PhysXServer::initialize_transient(bool for_load) {
    actor_descriptor_.acquired = false;
    actor_descriptor_.owner = 0;
    controller_descriptor_ = {};
    joint_descriptor_.acquired = false;
    joint_descriptor_.owner = 0;
    cloth_descriptor_.reset();
    cloth_descriptor_.owner = 0;
    ps::init_cooking(allocator_, output_stream_);
    ps::CookingParameters cooking = ps::get_cooking_parameters();
    // Meshes are cooked without a skin because each shape descriptor carries its own: skin_width
    // times scale for a convex mesh, 0 for a triangle mesh.
    cooking.skin_width = 0.0f;
    cooking.hint_collision_speed = false;
    ps::set_cooking_parameters(cooking);
    ps::SdkDescriptor descriptor;
    descriptor.flags = use_physx_hardware ? 0 : no_hardware_flag;
    descriptor.gpu_heap_size = 128;
    ps::SdkCreateError error = ps::SdkCreateError::no_error;
    sdk_ = ps::create_physics_sdk(ps::sdk_version, allocator_, output_stream_, descriptor, &error);
    if (sdk_ == nullptr) {
        // The exit code is set before the error is raised. The lines after this block use sdk_
        // unchecked and rely on control not coming back.
        set_fatal_exit_code(ExitCode::physx);
        ZOLT_ERROR("Failed to initialize PhysX SDK: %s", get_sdk_create_error_text(error));
    }
    sdk_->set_parameter(ps::parameter::skin_width, skin_width);
    sdk_->set_parameter(ps::parameter::continuous_collision, 0.0f);
    controller_manager_ = ps::create_controller_manager();
    if (!for_load) {
        create_scenes();
    }
}

// Needs a live SDK and two null scene pointers. A scene that cannot be created panics, so on
// return both are usable.
void PhysXServer::create_scenes() {
    const uint32_t processors = count_processors();
    // Hardware needs both the setting and a device the SDK has found; with either missing the main
    // scene falls back to software.
    const bool hardware = use_physx_hardware && sdk_->get_hardware_version() != 0;
    for (uint32_t scene = 0; scene < scene_count; ++scene) {
        scenes_[scene] = sdk_->create_scene(make_scene_descriptor(scene, processors, hardware));
        if (scenes_[scene] == nullptr) {
            ZOLT_PANIC("Failed to initialize PhysX scene %u.", scene);
        }
    }
    ps::Scene& main = *scenes_[main_scene];
    // Each PhysX scene has a default material at index 0. It is adjusted in place, so shapes that
    // name no other material get full friction and no bounce.
    ps::Material* const default_material = main.get_material_from_index(0);
    if (default_material == nullptr) {
        ZOLT_PANIC("Failed to obtain default material of dynamic PhysX scene.");
    }
    default_material->set_restitution(0.0f);
    default_material->set_static_friction(1.0f);
    default_material->set_dynamic_friction(1.0f);
    main.set_actor_group_pair_flags(0, 0, default_group_pair_flags);
    // The SDK numbers materials as they are created, so on a new scene this order gives indices 1
    // to 5 the frictions 0.8, 0.8, 0.5, 0.5 and 0. Dropping an equal value or changing the order
    // would shift the indices that shapes refer to.
    const float frictions[] = {0.8f, 0.8f, 0.5f, 0.5f, 0.0f};
    for (const float friction : frictions) {
        ps::MaterialDescriptor material;
        material.dynamic_friction = friction;
        material.static_friction = friction;
        material.restitution = 0.0f;
        material.anisotropy_direction = {1, 0, 0};
        // A friction of 0 alone would not make a surface frictionless: averaged with the default
        // material's 1.0 it gives 0.5. The flag turns friction off whatever the other surface is.
        material.flags = friction == 0.0f ? ps::material_flag::disable_friction : 0;
        material.friction_combine_mode = ps::combine_average;
        material.restitution_combine_mode = ps::combine_average;
        main.create_material(material);
    }
}

// Takes down what initialize_transient built, and panics if a descriptor is still lent, as its
// owner would go on filling data meant for a dead SDK.
void PhysXServer::deinitialize_transient() {
    if (actor_descriptor_.acquired) {
        ZOLT_PANIC("PhysX actor descriptor is acquired.");
    }
    if (joint_descriptor_.acquired) {
        ZOLT_PANIC("PhysX joint descriptor is acquired.");
    }
    if (controller_descriptor_.acquired) {
        ZOLT_PANIC("PhysX controller descriptor is acquired.");
    }
    if (cloth_descriptor_.acquired) {
        ZOLT_PANIC("PhysX cloth descriptor is acquired.");
    }
    // PhysX controllers have actors inside the scenes, so their manager goes first, while those
    // scenes still exist.
    if (controller_manager_ != nullptr) {
        ps::release_controller_manager(controller_manager_);
        controller_manager_ = nullptr;
    }
    if (sdk_ != nullptr) {
        // The actor and joint objects keep pointers to SDK objects: they lose
        // them first.
        physx_joint_server.forget_scene_joints();
        physx_cloth_server.forget_scene_cloths();
        physx_actor_server.forget_scene_actors();
        for (ps::Scene*& scene : scenes_) {
            if (scene != nullptr) {
                sdk_->release_scene(scene);
                scene = nullptr;
            }
        }
        // After the scenes: their shapes use the cached meshes.
        destroy_all_instances();
        ps::release_physics_sdk(sdk_);
        sdk_ = nullptr;
    }
    // Outside the SDK test, because cooking is opened before the SDK is created and so needs
    // closing even without one.
    ps::close_cooking();
}

// Replaces the SDK and both scenes with new, empty ones. Whatever lived in the old scenes is lost,
// while simulation time and interpolation factor are kept.
void PhysXServer::reset_transient() {
    detach_event_callbacks();
    deinitialize_transient();
    initialize_transient(false);
    attach_event_callbacks();
}

// Does nothing without a main scene, so callers need not check for one. Attaching twice just sets
// the same pointers again.
void PhysXServer::attach_event_callbacks() {
    if (scenes_[main_scene] != nullptr) {
        scenes_[main_scene]->set_contact_report(&contact_reporter_);
        scenes_[main_scene]->set_joint_notify(&user_notify_);
    }
}

void PhysXServer::detach_event_callbacks() {
    if (scenes_[main_scene] != nullptr) {
        scenes_[main_scene]->set_contact_report(nullptr);
        scenes_[main_scene]->set_joint_notify(nullptr);
    }
}

void PhysXServer::set_event_reporting(bool on) {
    if (on) {
        attach_event_callbacks();
    } else {
        detach_event_callbacks();
    }
}

// The scene must exist. A null material panics, so callers may use the result unchecked.
ps::Material* PhysXServer::get_material(uint32_t scene, uint32_t index) {
    ps::Material* const material = scenes_[scene]->get_material_from_index(index);
    if (material == nullptr) {
        ZOLT_PANIC("Failed to get PhysX material.");
    }
    return material;
}

// Index 0 is the default material and passes even before there are scenes. The limit matches the
// SDK's 16-bit material indices: cut to that size, 0x10001 would pass for 1.
bool PhysXServer::is_valid_material_index(uint32_t index, uint32_t scene) {
    if (index == 0) {
        return true;
    }
    if (index > 0xFFFF || scene >= scene_count || scenes_[scene] == nullptr) {
        return false;
    }
    // For an index that is not in use PhysX returns the default material instead of null, so
    // getting material 0 back for another index means that the index is unknown.
    return get_material(scene, index) != scenes_[scene]->get_material_from_index(0);
}

// Starts one step and returns without waiting. The scene must not be changed until
// is_scene_step_finished has fetched the results.
void PhysXServer::start_scene_step(uint32_t scene) {
    ps::Scene* const target = get_scene(scene);
    if (target == nullptr) {
        return;
    }
    target->simulate(target->get_timing().max_timestep);
    target->flush_stream();
}

// A missing scene counts as finished, to match start_scene_step, which starts nothing for one.
// Results that cannot be fetched, or a scene that is not writable afterwards, panic.
bool PhysXServer::is_scene_step_finished(uint32_t scene, bool block) {
    ps::Scene* const target = get_scene(scene);
    if (target == nullptr) {
        return true;
    }
    if (!target->fetch_results(block) || !target->is_writable()) {
        fail_step();
    }
    return true;
}

// When physics is disabled or there is no main scene, nothing happens at all: no messages are
// posted and the clock stands still.
void PhysXServer::step_main_scene() {
    if (disable_physx_physics || scenes_[main_scene] == nullptr) {
        return;
    }
    core::post_message_to_enabled_clocks(every_clock, physics_message::step_begins);
    // The controllers first: each puts its bodies on its way for this step,
    // and the actors' pass takes that as the pose the step starts from.
    physx_controller_server.update_before_scene_step(frame_steps_.begin_step());
    physx_actor_server.update_before_scene_step(main_scene);
    start_scene_step(main_scene);
    is_scene_step_finished(main_scene, true);
    // The clock moves once the results are in and before the servers read them, so code in the
    // passes below sees the time at the end of the step.
    simulation_time_ += main_step_ticks;
    physx_actor_server.update_after_scene_step(main_scene);
    physx_controller_server.update_after_scene_step();
    physx_cloth_server.update_after_scene_step(main_scene);
    core::post_message_to_enabled_clocks(every_clock, physics_message::step_ended);
}

// Does nothing when the secondary scene runs asynchronously. The simulation clock is not touched,
// as it counts main scene steps alone.
void PhysXServer::step_secondary_scene() {
    if (asynchronous_secondary_scene_ || disable_physx_physics || scenes_[secondary_scene] == nullptr) {
        return;
    }
    physx_actor_server.update_before_scene_step(secondary_scene);
    start_scene_step(secondary_scene);
    finish_secondary_scene_step();
}

// Waits for a step begun with start_scene_step, then passes the new poses on. The wait must come
// first, because the actor and cloth passes read fetched results.
void PhysXServer::finish_secondary_scene_step() {
    is_scene_step_finished(secondary_scene, true);
    physx_actor_server.update_after_scene_step(secondary_scene);
    physx_cloth_server.update_after_scene_step(secondary_scene);
}

// A cache refresh only: the simulated time is below the flush step, so
// nothing moves, nothing is reported and the clock stays.
void PhysXServer::flush_simulation_scene_caches() {
    ps::Scene* const scene = scenes_[main_scene];
    if (scene == nullptr) {
        return;
    }
    // Detached so that this extra simulate call sends no contact or joint events to the game;
    // attached again at the end.
    detach_event_callbacks();
    const ps::SceneTiming saved = scene->get_timing();
    scene->set_timing({flush_time_step, 1, ps::TimeStepMethod::fixed});
    scene->simulate(secondary_scene_time_step);
    scene->flush_stream();
    if (!scene->fetch_results(true) || !scene->is_writable()) {
        fail_step();
    }
    scene->flush_caches();
    // start_scene_step takes its step length from the scene's timing, so without this the next
    // main step would advance by 1/1024 of a second.
    scene->set_timing(saved);
    attach_event_callbacks();
}

// Rebuilds the SDK state if nothing is using it, and otherwise returns false with nothing changed.
// The descriptor checks also keep deinitialize_transient from panicking, as it does when one is
// still lent.
bool PhysXServer::reset_world() {
    if (actor_descriptor_.acquired || controller_descriptor_.acquired || joint_descriptor_.acquired ||
        cloth_descriptor_.acquired || sdk_ == nullptr || get_cloth_count() != 0) {
        return false;
    }
    if (controller_manager_ != nullptr && controller_manager_->get_controller_count() != 0) {
        return false;
    }
    for (const ps::Scene* scene : scenes_) {
        // The null test in this first loop is what lets the two loops below use both scenes
        // unchecked.
        if (scene == nullptr || scene->get_actor_count() != 0) {
            return false;
        }
    }
    for (const ps::Scene* scene : scenes_) {
        if (scene->get_joint_count() != 0) {
            return false;
        }
    }
    for (const ps::Scene* scene : scenes_) {
        // A scene that is not writable still has a step in progress, and releasing it then would
        // pull it from under the simulation.
        if (!scene->is_writable()) {
            return false;
        }
    }
    reset_transient();
    return true;
}

// A factor outside 0 to 1, or NaN, leaves the last one in force. An accepted one is applied to the
// main scene's actors at once, without waiting for a step.
void PhysXServer::set_interpolation_factor(float factor) {
    if (!(factor >= 0.0f && factor <= 1.0f)) {
        return;
    }
    interpolation_factor_ = factor;
    physx_actor_server.update_interpolation(main_scene);
}

// Returns a new owner number, or 0 if the descriptor is already lent. Since the number changes
// with each acquire, one kept from an earlier acquire no longer matches.
uint32_t PhysXServer::acquire_actor_descriptor() {
    if (actor_descriptor_.acquired) {
        return 0;
    }
    actor_descriptor_.acquired = true;
    ++actor_descriptor_.owner;
    // 0 means failure to callers, so when the counter wraps from 0xFFFFFFFF it continues at 1.
    if (actor_descriptor_.owner == 0) {
        actor_descriptor_.owner = 1;
    }
    return actor_descriptor_.owner;
}

// A number that is not the present owner's is ignored, so a late or repeated release cannot take
// the descriptor from someone else. The contents are cleared here, which gives the next owner an
// empty descriptor.
void PhysXServer::release_actor_descriptor(uint32_t owner) {
    if (!is_actor_descriptor_owner(owner)) {
        return;
    }
    actor_descriptor_.reset();
    actor_descriptor_.acquired = false;
}

// Relies on user_data pointing to the PhysXActor that wraps the SDK actor. The cast cannot verify
// this, so nothing else may be stored there; an actor without a wrapper panics.
PhysXActor* PhysXServer::get_encapsulating_actor(const ps::Actor* actor) {
    auto* const object = static_cast<PhysXActor*>(actor->user_data);
    if (object == nullptr) {
        ZOLT_PANIC("Unexpected non-encapsulated PhysX actor.");
    }
    return object;
}

}  // namespace zolt::physics
