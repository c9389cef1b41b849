/*
 * Works on the live objects of a running game through their numbered properties. aim_spot_light
 * looks up the light, the area and the sector first and gives up if one is absent, then writes
 * place, direction, range and intensity with set_floats and the new instance's sector with
 * set_word. Each write goes through a temporary Property holding the value under the same id.
 */
#include "support/sample_spot_light.h"

#include "zolt/core/object_server/property.h"
#include "zolt/navigation/loadable_area.h"
#include "zolt/renderer/lights/light_instance.h"

namespace zolt::test {

void set_floats(core::ServerObject& object, uint32_t id, std::initializer_list<float> values) {
    core::Property property;
    property.set_floats(id, values.begin(), static_cast<uint32_t>(values.size()));
    object.set_property(id, property);
}

void set_word(core::ServerObject& object, uint32_t id, uint32_t value) {
    core::Property property;
    property.set_u32(id, value);
    object.set_property(id, property);
}

renderer::Light* find_spot_light() {
    constexpr uint32_t spot_type = 0;
    renderer::Light* found = nullptr;
    core::for_each_live_object(&renderer::light_server, [&found](core::ServerObject* object) {
        core::Property type;
        // The walk does not stop at a match, so of several spot lights the last one visited is
        // returned.
        if (object->get_property(0x03000021, type) && type.get_u32() == spot_type) {
            found = static_cast<renderer::Light*>(object);
        }
    });
    return found;
}

bool aim_spot_light(const std::array<double, 3>& place, float range, float intensity, uint32_t sector_record) {
    renderer::Light* const light = find_spot_light();
    servers::LoadableArea* const area = servers::loadable_area_server.find_area(1);
    // Everything is looked up before the first write, so a false return leaves the light as it was
    // and the call can be repeated on a later frame.
    if (light == nullptr || area == nullptr || area->get_sector_slot(sector_record) == 0) {
        return false;
    }
    set_floats(*light, 0x3000000B,
               {static_cast<float>(place[0]), static_cast<float>(place[1]), static_cast<float>(place[2])});
    set_floats(*light, 0x3000000D, {1.0f, 0.0f, 0.0f});  // direction
    set_floats(*light, 0x050000DB, {range});
    set_floats(*light, 0x050000DA, {intensity});
    renderer::LightInstance* const instance = renderer::light_instance_server.create_instance(light->get_handle());
    if (instance != nullptr) {
        // The instance takes the sector's slot in the area, not its record number.
        set_word(*instance, 0x010000E7, area->get_sector_slot(sector_record));
    }
    return true;
}

}  // namespace zolt::test
