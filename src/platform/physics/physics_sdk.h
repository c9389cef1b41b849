#pragma once
// The SDK object: the table of global parameters, the cooking parameters and
// the scenes. The engine hands it an allocator that every allocation of the
// simulation goes through and an output stream for the simulation's
// complaints. Creation answers null with an error code, as the engine's
// start-up expects. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/physics/physics_mesh.h"
#include "platform/physics/physics_types.h"

class btSoftBodyRigidBodyCollisionConfiguration;

namespace zolt::platform::physics {

class Scene;

// Every block the simulation takes comes from here; it may be called from the
// secondary scene's worker thread.
class Allocator {
public:
    virtual ~Allocator() = default;
    virtual void* allocate(size_t size) = 0;
    virtual void* reallocate(void* block, size_t size) = 0;
    virtual void release(void* block) = 0;
};

class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual void report_error(uint32_t code, const char* message, const char* file, int line) = 0;
};

// Parameter numbers as the SDK numbers them.
namespace parameter {
constexpr uint32_t skin_width = 1, continuous_collision = 8;
// The debug geometry: nothing is drawn while the scale is 0; each switch
// above 0 adds its kind.
constexpr uint32_t visualization_scale = 9, visualize_world_axes = 10, visualize_collision_aabbs = 38,
                   visualize_collision_shapes = 39;
constexpr uint32_t count = 110;
}  // namespace parameter

constexpr uint32_t sdk_version = 0x02080100;
// Reported through the output stream when a descriptor is refused.
constexpr uint32_t invalid_parameter_error = 1;

struct CookingParameters {
    uint32_t target_platform = 0;
    float skin_width = 0.025f;
    bool hint_collision_speed = false;
};

class PhysicsSdk {
public:
    PhysicsSdk(Allocator& allocator, OutputStream& output, const SdkDescriptor& descriptor);
    ~PhysicsSdk();
    PhysicsSdk(const PhysicsSdk&) = delete;
    PhysicsSdk& operator=(const PhysicsSdk&) = delete;

    float get_parameter(uint32_t id) const { return id < parameter::count ? parameters_[id] : 0.0f; }
    // False for an id the SDK does not have.
    bool set_parameter(uint32_t id, float value);
    // No hardware here: always 0, and every scene runs in software.
    uint32_t get_hardware_version() const { return 0; }
    const SdkDescriptor& get_descriptor() const { return descriptor_; }

    // Null when the descriptor is not one a scene can be built from.
    Scene* create_scene(const SceneDescriptor& descriptor);
    void release_scene(Scene* scene);
    uint32_t get_scene_count() const { return static_cast<uint32_t>(scenes_.size()); }

    // Null when the points span no volume (fewer than 4, not finite, flat).
    ConvexMesh* create_convex_mesh(const ConvexMeshDescription& description);
    // Null without triangles or with a corner past the points.
    TriangleMesh* create_triangle_mesh(const TriangleMeshDescription& description);
    ClothMesh* create_cloth_mesh(const ClothMeshDescription& description);
    // False, with the mesh kept, while a shape uses it.
    bool release_convex_mesh(ConvexMesh* mesh);
    bool release_triangle_mesh(TriangleMesh* mesh);
    bool release_cloth_mesh(ClothMesh* mesh);
    uint32_t get_convex_mesh_count() const { return static_cast<uint32_t>(convex_meshes_.size()); }
    uint32_t get_triangle_mesh_count() const { return static_cast<uint32_t>(triangle_meshes_.size()); }
    uint32_t get_cloth_mesh_count() const { return static_cast<uint32_t>(cloth_meshes_.size()); }

    OutputStream& get_output() { return output_; }

    // A scene's collision configuration, whose pools take megabytes zeroed
    // when made: the last one a released scene gave back, when its pools
    // are of this size, so that a world loaded again takes no fresh memory.
    std::unique_ptr<btSoftBodyRigidBodyCollisionConfiguration> take_collision_configuration(uint32_t pool_size);
    void keep_collision_configuration(std::unique_ptr<btSoftBodyRigidBodyCollisionConfiguration> configuration,
                                      uint32_t pool_size);

private:
    OutputStream& output_;
    SdkDescriptor descriptor_;
    float parameters_[parameter::count];
    std::vector<std::unique_ptr<Scene>> scenes_;
    std::vector<std::unique_ptr<ConvexMesh>> convex_meshes_;
    std::vector<std::unique_ptr<TriangleMesh>> triangle_meshes_;
    std::vector<std::unique_ptr<ClothMesh>> cloth_meshes_;
    std::unique_ptr<btSoftBodyRigidBodyCollisionConfiguration> kept_configuration_;
    uint32_t kept_pool_size_ = 0;
};

// Null with the error set when the version is not ours or a test asked for a
// failure; at most one SDK lives at a time.
PhysicsSdk* create_physics_sdk(uint32_t version, Allocator& allocator, OutputStream& output,
                               const SdkDescriptor& descriptor, SdkCreateError* error);
void release_physics_sdk(PhysicsSdk* sdk);
// The next creation fails with this error (tests reach the start-up failure).
void fail_next_sdk_creation(SdkCreateError error);

void init_cooking(Allocator& allocator, OutputStream& output);
void close_cooking();
CookingParameters get_cooking_parameters();
void set_cooking_parameters(const CookingParameters& parameters);

}  // namespace zolt::platform::physics
