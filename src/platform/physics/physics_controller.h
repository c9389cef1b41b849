#pragma once
// Capsule character controllers. A controller is a capsule that moves by
// sweeps through its scene rather than by simulation: each move lifts it by
// the step offset, slides it sideways along what it meets, and sets it down
// again, refusing ground steeper than its slope limit. It keeps a skin of
// space between itself and the world, and its position in doubles so that
// long walks far from the origin stay exact. Each controller owns a
// kinematic capsule actor that follows it, so that the simulation sees it
// and it pushes dynamic bodies. Main thread only, never while its scene
// steps.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/physics/physics_types.h"

namespace zolt::platform::physics {

class Actor;
class Scene;
class ControllerManager;

struct ExtendedVector3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

// What a move touched.
namespace controller_collision {
constexpr uint32_t sides = 1, up = 2, down = 4;
}  // namespace controller_collision

// Whether a controller treats the others as obstacles.
namespace controller_interaction {
constexpr uint32_t include = 0, exclude = 1, use_filter = 2;
}  // namespace controller_interaction

constexpr uint32_t axis_x = 0, axis_y = 1, axis_z = 2;

struct CapsuleControllerDescriptor {
    ExtendedVector3 position;
    uint32_t up_direction = axis_y;
    // The cosine of the steepest walkable slope; 0 walks up anything.
    float slope_limit = 0.707f;
    float skin_width = 0.1f;
    float step_offset = 0.5f;
    void* callback = nullptr;
    void* user_data = nullptr;
    uint32_t interaction = controller_interaction::include;
    float radius = 0.0f;
    // The distance between the centres of the caps.
    float height = 0.0f;

    // Finite positive sizes, a known axis and interaction, a slope cosine
    // within 0 to 1 and a step that fits the capsule.
    bool is_valid() const;
    void set_to_default() { *this = {}; }
};

class Controller {
public:
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    Scene& get_scene() const { return scene_; }
    // The kinematic actor that stands for the controller in the simulation.
    Actor* get_actor() const { return actor_; }
    void* user_data = nullptr;

    // Moves by the displacement as far as the world allows and answers the
    // controller_collision bits. Shapes whose group is not in active_groups
    // are passed through. Displacements shorter than min_distance do nothing.
    // A displacement that is not finite is refused: nothing moves, 0.
    uint32_t move(const Vector3& displacement, uint32_t active_groups, float min_distance, float sharpness);

    const ExtendedVector3& get_position() const { return position_; }
    // A teleport: no sweep. Refused when not finite.
    bool set_position(const ExtendedVector3& position);

    float get_radius() const { return descriptor_.radius; }
    float get_height() const { return descriptor_.height; }
    // Refused unless finite and above 0.
    bool set_radius(float radius);
    bool set_height(float height);
    uint32_t get_up_direction() const { return descriptor_.up_direction; }
    bool set_up_direction(uint32_t axis);
    float get_step_offset() const { return descriptor_.step_offset; }
    bool set_step_offset(float offset);
    float get_slope_limit() const { return descriptor_.slope_limit; }
    // The cosine; slope handling is on exactly when it is not 0.
    bool set_slope_limit(float cosine);
    bool is_slope_handling_on() const { return descriptor_.slope_limit != 0.0f; }
    float get_skin_width() const { return descriptor_.skin_width; }
    uint32_t get_interaction() const { return descriptor_.interaction; }
    bool set_interaction(uint32_t interaction);
    void* get_callback() const { return descriptor_.callback; }

private:
    friend class ControllerManager;
    Controller(ControllerManager& manager, Scene& scene, const CapsuleControllerDescriptor& descriptor);
    bool build_actor();
    void follow_with_actor(bool teleport);

    ControllerManager& manager_;
    Scene& scene_;
    CapsuleControllerDescriptor descriptor_;
    ExtendedVector3 position_;
    Actor* actor_ = nullptr;
};

// The most controllers one manager keeps.
constexpr uint32_t max_controllers = 100;

class ControllerManager {
public:
    ControllerManager() = default;
    ~ControllerManager();
    ControllerManager(const ControllerManager&) = delete;
    ControllerManager& operator=(const ControllerManager&) = delete;

    // Null when the descriptor is not valid, the manager is full or the
    // scene refused the actor.
    Controller* create_controller(Scene& scene, const CapsuleControllerDescriptor& descriptor);
    // Releases the controller and its actor.
    void release_controller(Controller* controller);
    void purge_controllers();
    uint32_t get_controller_count() const { return static_cast<uint32_t>(controllers_.size()); }
    Controller* get_controller(uint32_t index) const {
        return index < controllers_.size() ? controllers_[index].get() : nullptr;
    }
    // Whether the actor stands for one of the controllers.
    bool is_controller_actor(const Actor* actor) const;

private:
    std::vector<std::unique_ptr<Controller>> controllers_;
};

ControllerManager* create_controller_manager();
void release_controller_manager(ControllerManager* manager);

}  // namespace zolt::platform::physics
