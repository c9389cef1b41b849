#pragma once
// A cloth of a scene: a soft body made from a cloth mesh, simulated with the
// scene's rigid bodies. It keeps the descriptor it was made from, and the
// flags, damping, solver count and external acceleration it has now; Bullet
// only integrates. Gravity, the external acceleration, sleeping, tearing and
// the tearing of attachments are this layer's own, applied around each
// step. Mesh vertices flagged attached hold on to the rigid body they lie in
// when the cloth is made (a static one or none: they stay where they are).
// Soft-rigid contacts push both ways in Bullet, so the two-way flag is kept
// but a rigid body always feels the cloth. Main thread only, but for the
// scene's worker during its steps.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/physics/physics_types.h"

class btSoftBody;
struct btSoftBodyWorldInfo;
class btRigidBody;

namespace zolt::platform::physics {

class ClothMesh;
class Scene;

namespace cloth_flag {
constexpr uint32_t pressure = 0x1, is_static = 0x2, disable_collision = 0x4, self_collision = 0x8, visualization = 0x10,
                   gravity = 0x20, bending = 0x40, bending_ortho = 0x80, damping = 0x100, collision_twoway = 0x200,
                   tearable = 0x1000, comdamping = 0x4000, valid_bounds = 0x8000;
}  // namespace cloth_flag

// Cloth mesh flags and vertex flags as the cooked mesh carries them.
namespace cloth_mesh_flag {
constexpr uint32_t tearable = 0x100;
}  // namespace cloth_mesh_flag
namespace cloth_vertex_flag {
constexpr uint32_t attached = 0x1;
}  // namespace cloth_vertex_flag

// A tearable mesh may grow to this many times its vertices.
constexpr uint32_t cloth_tear_vertex_factor = 6;

struct Bounds3 {
    Vector3 minimum;
    Vector3 maximum;
};

struct ClothDescriptor {
    ClothMesh* cloth_mesh = nullptr;
    Pose global_pose;
    float thickness = 0.01f;
    float density = 1.0f;
    float bending_stiffness = 1.0f;
    float stretching_stiffness = 1.0f;
    float damping_coefficient = 0.5f;
    float friction = 0.5f;
    float pressure = 1.0f;
    float tear_factor = 1.5f;
    float collision_response_coefficient = 0.2f;
    float attachment_response_coefficient = 0.2f;
    float attachment_tear_factor = 1.5f;
    float to_fluid_response_coefficient = 1.0f;
    float from_fluid_response_coefficient = 1.0f;
    float min_adhere_velocity = 1.0f;
    uint32_t solver_iterations = 5;
    Vector3 external_acceleration;
    Vector3 wind_acceleration;
    float wake_up_counter = 0.4f;
    float sleep_linear_velocity = -1.0f;
    uint16_t collision_group = 0;
    uint32_t groups_mask[4] = {};
    uint16_t force_field_material = 0;
    Bounds3 valid_bounds = {{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    float relative_grid_spacing = 0.25f;
    uint32_t flags = cloth_flag::gravity;
    void* user_data = nullptr;
};

// Finite pose, density above 0, tear factors above 1, at least one solver
// iteration, coefficients in their ranges, grid spacing at least 0.01, a
// group below 32 and a mesh.
bool is_valid(const ClothDescriptor& descriptor);

class Cloth {
public:
    ~Cloth();
    Cloth(const Cloth&) = delete;
    Cloth& operator=(const Cloth&) = delete;

    Scene& get_scene() const { return scene_; }
    const ClothDescriptor& get_descriptor() const { return descriptor_; }
    ClothMesh* get_cloth_mesh() const { return descriptor_.cloth_mesh; }
    void* user_data = nullptr;

    uint32_t get_flags() const { return flags_; }
    void set_flags(uint32_t flags);
    bool is_sleeping() const { return sleeping_; }
    void wake_up(float counter);
    void put_to_sleep();
    uint32_t get_solver_iterations() const { return solver_iterations_; }
    void set_solver_iterations(uint32_t count);
    Vector3 get_external_acceleration() const { return external_acceleration_; }
    void set_external_acceleration(const Vector3& acceleration) { external_acceleration_ = acceleration; }
    float get_damping_coefficient() const { return damping_coefficient_; }
    void set_damping_coefficient(float value);
    // Force modes as actors take them; the force falls off linearly to 0 at
    // the radius and pushes away from the position (along the force's own
    // direction for a radius of 0: the nearest vertex alone).
    void add_force_at_position(const Vector3& position, float magnitude, float radius, ForceMode mode);

    // The simulated vertices in world space and their normals; torn cloth
    // has more vertices than its mesh.
    uint32_t get_vertex_count() const;
    Vector3 get_vertex_position(uint32_t index) const;
    Vector3 get_vertex_normal(uint32_t index) const;
    // Each triangle's three vertex indices, in mesh order, torn ones too.
    uint32_t get_triangle_count() const;
    void get_triangle(uint32_t index, uint32_t corners[3]) const;
    // A vertex that tearing added sits halfway between the two earlier
    // vertices of the link it cut; false for the mesh's own vertices.
    bool get_torn_vertex_parents(uint32_t index, uint32_t parents[2]) const;
    // Attachments still holding.
    uint32_t get_attachment_count() const;
    Bounds3 get_world_bounds() const;

    btSoftBody* get_soft_body() const { return body_.get(); }

private:
    friend class Scene;
    Cloth(Scene& scene, const ClothDescriptor& descriptor);
    bool build();
    void attach_vertices();
    void apply_flags();
    void begin_step(float step);
    void end_step(float step);
    void tear_links();
    void tear_attachments();
    bool touches_moving_body() const;
    // The body is going: nothing may hold on to it.
    void forget_body(const btRigidBody* body);

    Scene& scene_;
    ClothDescriptor descriptor_;
    std::unique_ptr<btSoftBodyWorldInfo> world_info_;
    std::unique_ptr<btSoftBody> body_;
    std::vector<float> node_masses_;
    uint32_t flags_ = 0;
    uint32_t solver_iterations_ = 5;
    Vector3 external_acceleration_;
    float damping_coefficient_ = 0.5f;
    float wake_counter_ = 0.4f;
    bool sleeping_ = false;
    // The anchors' rest points in their bodies' frames, and the longest a
    // link may grow before it tears.
    float average_link_length_ = 0.0f;
    uint32_t torn_vertex_limit_ = 0;
    // Per vertex past the mesh's own, the cut link's two ends.
    uint32_t mesh_vertex_count_ = 0;
    std::vector<std::array<uint32_t, 2>> torn_parents_;
};

}  // namespace zolt::platform::physics
