// The content builder's physics description reader on any text: it answers,
// never crashes, a refusal names the description, and every resource it
// builds passes the engine's own checks, mesh entries included.
#include <cstdint>
#include <string>
#include <vector>

#include "support/fuzz_entry.h"
#include "zcontent/lib/physics_description.h"
#include "zolt/physics/physics_resource_format.h"

namespace {

namespace fuzz = zolt::fuzz;
using namespace zolt;

constexpr const char* description_path = "/nonexistent/fuzz/physics.json";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<tools::PhysicsResource> resources;
    std::string error;
    if (!tools::compile_physics_description(text, description_path, &resources, &error)) {
        fuzz::expect(error.find(description_path) == 0, "a refusal does not name the description");
        return 0;
    }
    for (const tools::PhysicsResource& resource : resources) {
        const physics::PhysicsResourceView view{resource.id, resource.data.data(),
                                                static_cast<uint32_t>(resource.data.size())};
        std::vector<uint32_t> shapes;
        fuzz::expect(physics::check_physics_resource(view, &error), "a built resource fails the engine's checks");
        // A cloth's resource holds its mesh and no actor.
        fuzz::expect(resource.has_cloth_mesh || physics::read_actor_entry(view, &shapes, &error),
                     "a built resource fails the engine's checks");
        for (const uint32_t shape_entry : shapes) {
            physics::ResourceShapeEntry shape;
            fuzz::expect(physics::read_shape_entry(view, shape_entry, &shape, &error),
                         "a built shape fails the engine's checks");
        }
    }
    return 0;
}
