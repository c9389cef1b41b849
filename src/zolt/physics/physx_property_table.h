#pragma once
// The one way a physics object answers its properties: a table of rows, a
// typed id each, with the getter and setter the object keeps for it. The
// words every physics object keeps for scripts (event word, user value,
// recipient, associated object) and whether it has its SDK object are the
// table's own, named once for all. A getter takes the typed id or its bare
// key, a setter only the typed id; every setter answers true, changed or
// not, and what no row answers, or a read-only row is asked to set, is the
// base object's. The next physics object's properties go in a table too.
#include <concepts>
#include <cstdint>
#include <span>

#include "libs/geometry/quaternion.h"
#include "libs/geometry/vector.h"
#include "zolt/core/object_server/property.h"
#include "zolt/core/object_server/property_ids.h"
#include "zolt/core/object_server/server_object.h"
#include "zolt/physics/physx_properties.h"

namespace zolt::physics {

// Only these bits of an event word are kept: they become the message ids'.
constexpr uint32_t event_word_mask = 0xFC000000u;

// What a getter answers; its kind gives the lanes the property carries.
class PropertyValue {
public:
    template <std::integral Word>
    PropertyValue(Word word) : kind_(Kind::word), word_(static_cast<uint32_t>(word)) {}
    PropertyValue(float number) : kind_(Kind::number), number_(number) {}
    PropertyValue(const geometry::Vector3& vector) : kind_(Kind::vector), vector_(vector) {}
    PropertyValue(const geometry::Quaternion& quaternion) : kind_(Kind::quaternion), quaternion_(quaternion) {}

    core::Property to_property(uint32_t id) const {
        switch (kind_) {
        case Kind::word:
            return make_u32_property(id, word_);
        case Kind::number:
            return make_float_property(id, number_);
        case Kind::vector:
            return make_vector_property(id, vector_);
        default:
            return make_quaternion_property(id, quaternion_);
        }
    }

private:
    enum class Kind { word, number, vector, quaternion };
    Kind kind_;
    uint32_t word_ = 0;
    float number_ = 0.0f;
    geometry::Vector3 vector_;
    geometry::Quaternion quaternion_ = geometry::identity_quaternion();
};

// A value a setter takes, read each way a property can carry one.
struct PropertyInput {
    explicit PropertyInput(const core::Property& value)
        : word(value.get_u32()),
          number(value.get_float()),
          vector(get_vector_value(value)),
          quaternion(get_quaternion_value(value)) {}

    uint32_t word;
    float number;
    geometry::Vector3 vector;
    geometry::Quaternion quaternion;
};

template <typename Object>
struct PropertyRow {
    uint32_t id = 0;
    // Null: the id is the object's but the base object answers a get.
    PropertyValue (*get)(const Object&) = nullptr;
    // Null: read only.
    void (*set)(Object&, const PropertyInput&) = nullptr;
    // Without its SDK object the set changes nothing.
    bool needs_sdk_object = false;
};

// The words every physics object keeps for scripts, and whether it has its
// SDK object. A null word is answered by a row of the object's own.
template <typename Object>
struct ScriptWords {
    uint32_t Object::*event_word = nullptr;
    uint32_t Object::*user_value = nullptr;
    core::ObjectHandle Object::*recipient = nullptr;
    core::ObjectHandle Object::*associated_object = nullptr;
    bool (*has_sdk_object)(const Object&) = nullptr;
};

template <typename Object>
class PropertyTable {
public:
    using Row = PropertyRow<Object>;

    constexpr PropertyTable(const ScriptWords<Object>& words, std::span<const Row> rows) : words_(words), rows_(rows) {}

    bool get(const Object& object, uint32_t id, core::Property& out) const {
        const uint32_t typed = core::is_bare_property_key(id) ? get_typed_id(id) : id;
        if (uint32_t Object::*const word = find_word(typed)) {
            out = make_u32_property(typed, object.*word);
            return true;
        }
        if (typed == script_word::has_sdk_object) {
            out = make_u32_property(typed, words_.has_sdk_object(object) ? 1 : 0);
            return true;
        }
        const Row* const row = find_row(typed);
        if (row != nullptr && row->get != nullptr) {
            out = row->get(object).to_property(typed);
            return true;
        }
        return object.core::ServerObject::get_property(id, out);
    }

    bool set(Object& object, uint32_t id, const core::Property& value) const {
        if (uint32_t Object::*const word = find_word(id)) {
            object.*word = id == script_word::event_word ? value.get_u32() & event_word_mask : value.get_u32();
            return true;
        }
        const Row* const row = find_row(id);
        if (row == nullptr || row->set == nullptr) {
            return object.core::ServerObject::set_property(id, value);
        }
        if (!row->needs_sdk_object || words_.has_sdk_object(object)) {
            row->set(object, PropertyInput(value));
        }
        return true;
    }

private:
    // The typed ids of the script words, alike for every physics object.
    struct script_word {
        static constexpr uint32_t event_word = core::property_id::actor::event_word,
                                  user_value = core::property_id::actor::user_value,
                                  recipient = core::property_id::actor::recipient,
                                  associated_object = core::property_id::actor::associated_object,
                                  has_sdk_object = core::property_id::actor::has_sdk_object;
    };

    uint32_t Object::*find_word(uint32_t typed) const {
        switch (typed) {
        case script_word::event_word:
            return words_.event_word;
        case script_word::user_value:
            return words_.user_value;
        case script_word::recipient:
            return words_.recipient;
        case script_word::associated_object:
            return words_.associated_object;
        default:
            return nullptr;
        }
    }

    const Row* find_row(uint32_t typed) const {
        for (const Row& row : rows_) {
            if (row.id == typed && typed != 0) {
                return &row;
            }
        }
        return nullptr;
    }

    // The typed id of a key this object answers, else 0.
    uint32_t get_typed_id(uint32_t key) const {
        for (const uint32_t id : {script_word::event_word, script_word::user_value, script_word::recipient,
                                  script_word::associated_object, script_word::has_sdk_object}) {
            if ((id & 0xFFFFFF) == key) {
                return id;
            }
        }
        for (const Row& row : rows_) {
            if ((row.id & 0xFFFFFF) == key) {
                return row.id;
            }
        }
        return 0;
    }

    ScriptWords<Object> words_;
    std::span<const Row> rows_;
};

// A physics object whose properties its table answers: the object names
// the table as `get_property_table()`.
template <typename Object>
class TabledObject : public core::ServerObject {
public:
    bool get_property(uint32_t id, core::Property& out) const final {
        return Object::get_property_table().get(static_cast<const Object&>(*this), id, out);
    }
    bool set_property(uint32_t id, const core::Property& value) final {
        return Object::get_property_table().set(static_cast<Object&>(*this), id, value);
    }
};

}  // namespace zolt::physics
