#pragma once
// The numbered properties of a particle generator's description: where each
// field lies, its value type and the rule a write goes through. A write of a
// value that is not a finite number is refused. Main thread only.
#include <cstdint>

#include "zolt/core/object_server/property.h"
#include "zolt/core/object_server/property_ids.h"
#include "zolt/renderer/particles/particle_description.h"

namespace zolt::renderer {

namespace particle_generator_property = core::property_id::particle_generator;

// Answers a description property by its bare key or its typed id.
bool get_description_property(const ParticleDescription& description, uint32_t id, core::Property& out);

enum class DescriptionWrite {
    // Not a description property under this typed id.
    unknown,
    stored,
    refused,
};

DescriptionWrite set_description_property(ParticleDescription& description, uint32_t id, const core::Property& value);

}  // namespace zolt::renderer
