#include "zolt/core/object_server/property_ids.h"

#include <gtest/gtest.h>

#include <string>

#include "zolt/core/object_server/property.h"

namespace zolt::core {
namespace {

bool is_value_type(uint32_t type) {
    namespace t = property_type;
    for (const uint32_t known : {t::object_link, t::code_reference, t::unsigned_integer, t::signed_integer, t::floating,
                                 t::vector2, t::vector3, t::vector4, t::quaternion, t::vector4_other}) {
        if (type == known) {
            return true;
        }
    }
    return false;
}

// A digit lost or added in a hand-written id moves its key into the type byte
// (0x3000012 against 0x30000012): every typed id must carry a value type that
// properties have, and only the visual's box keys are bare.
TEST(PropertyIds, EveryTypedIdCarriesAValueType) {
    std::string wrong;
    for (const PropertyIdRow& row : property_id_rows) {
        const bool bare = is_bare_property_key(row.id);
        if (bare ? row.group != "visual" : !is_value_type(get_property_value_type(row.id))) {
            wrong += std::string(row.group) + "." + std::string(row.name) + " ";
        }
    }
    EXPECT_EQ(wrong, "");
}

}  // namespace
}  // namespace zolt::core
