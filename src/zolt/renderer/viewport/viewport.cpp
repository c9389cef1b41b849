/*
 * Holds the state of one viewport and moves it between typed properties, a save stream and the
 * render record. A property id is first matched against one key table, then goes to a field, to
 * the layer parameters, or on to the base class and the extra properties. initialize and load both
 * end by inserting the viewport into the server's active list and refreshing its record, and
 * finalize takes it out of the list. copy_to_render is where members reach the record, with
 * handles resolved on the way. save and load walk the same fields in the same order.
 */
#include "zolt/renderer/viewport/viewport.h"

#include <algorithm>
#include <iterator>

#include "zolt/core/object_server/property.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/script_objects/extra_properties.h"
#include "zolt/renderer/graphics_library/display_mode.h"
#include "zolt/renderer/texture/texture_object.h"
#include "zolt/renderer/texture/texture_server.h"
#include "zolt/renderer/viewport/viewport_server.h"

namespace zolt::renderer {

namespace {

namespace type = core::property_type;

// Keys and their typed ids.
enum Key : uint32_t {
    origin_key = 11,
    size_key = 14,
    order_key = 31,
    enabled_key = 91,
    camera_key = 251,
    width_key = 252,
    height_key = 253,
    layer_mask_key = 254,
    view_mask_key = 255,
    sprite_occlusion_key = 256,
    first_layer_parameter_key = 257,
    fake_shadow_limit_key = 282,
    // 288 and 289 have to stay consecutive: get_property and set_property index user_vectors_ with
    // key - user_float_0_key, so 289 gives slot 1.
    user_float_0_key = 288,
    user_float_1_key = 289,
    user_vector_2_key = 290,
};

struct KeyType {
    uint32_t key;
    uint32_t type;
};

// A key must be listed here to reach the switches below. For an unlisted one, such as 283 to 287,
// find_key gives 0 and the request goes to the base class and the extra properties. The type has
// to agree with the one get_property writes for that key.
constexpr KeyType key_types[] = {
    {11, type::vector2},           {14, type::vector2},           {31, type::unsigned_integer},
    {91, type::unsigned_integer},  {251, type::object_link},      {252, type::floating},
    {253, type::floating},         {254, type::unsigned_integer}, {255, type::unsigned_integer},
    {256, type::unsigned_integer}, {257, type::vector4},          {258, type::floating},
    {259, type::unsigned_integer}, {260, type::unsigned_integer}, {261, type::unsigned_integer},
    {262, type::vector4},          {263, type::vector3},          {264, type::vector4},
    {265, type::vector4},          {266, type::vector4},          {267, type::vector4},
    {268, type::vector3},          {269, type::vector2},          {270, type::unsigned_integer},
    {271, type::floating},         {272, type::floating},         {273, type::floating},
    {274, type::floating},         {275, type::floating},         {276, type::floating},
    {277, type::floating},         {278, type::floating},         {279, type::floating},
    {280, type::unsigned_integer}, {281, type::vector4},          {282, type::unsigned_integer},
    {288, type::floating},         {289, type::floating},         {290, type::vector4},
};

// The key of a property id this class defines, or 0: getters take the bare
// key too, setters only the typed id.
uint32_t find_key(uint32_t id, bool bare_allowed) {
    const uint32_t key = id & 0xFFFFFF;
    for (const KeyType& entry : key_types) {
        if (entry.key == key) {
            // For key 252, the id built from floating and 252 passes for getters and setters, a
            // bare 252 passes for getters alone, and 252 combined with another type gives 0.
            const bool typed = id == core::make_property_id(entry.type, key);
            return typed || (bare_allowed && id == key) ? key : 0;
        }
    }
    return 0;
}

// Reads four components whatever the type of the value. set_property calls it once before its
// switch, and the scalar cases ignore the result.
geometry::Vector4 read_vector(const core::Property& value) {
    return {value.get_float(0), value.get_float(1), value.get_float(2), value.get_float(3)};
}

// count has to match the number of components in value_type. The id is built with key 0, so it
// carries just the type.
void write_vector(core::Property& out, uint32_t value_type, const geometry::Vector4& vector, uint32_t count) {
    const float values[4] = {vector.x, vector.y, vector.z, vector.w};
    out.set_floats(core::make_property_id(value_type, 0), values, count);
}

// The layer parameters by key, for the generic get and set.
geometry::Vector4* find_vector_parameter(ViewportLayerParameters& p, uint32_t key) {
    // Returns a pointer into p so that get and set share one mapping. Null tells the caller to try
    // find_float and then find_word_parameter.
    switch (key) {
    case 257:
        return &p.glow_257;
    case 262:
        return &p.glow_262;
    case 263:
        return &p.glow_263;
    case 264:
        return &p.glow_264;
    case 265:
        return &p.glow_265;
    case 266:
        return &p.glow_266;
    case 267:
        return &p.glow_267;
    case 268:
        return &p.glow_268;
    case 269:
        return &p.glow_269;
    case 281:
        return &p.shadow_parameters;
    default:
        return nullptr;
    }
}

// Key 270 is not here because screen_pass is a byte and can't be handed out as a uint32_t pointer;
// both property switches handle it themselves.
uint32_t* find_word_parameter(ViewportLayerParameters& p, uint32_t key) {
    switch (key) {
    case 259:
        return &p.glow_blur_iterations;
    case 260:
        return &p.glow_divisor_x;
    case 261:
        return &p.glow_divisor_y;
    case 280:
        return &p.shadow_split_count;
    case 282:
        return &p.fake_shadow_limit;
    default:
        return nullptr;
    }
}

geometry::Vector4 get_display_size() {
    const DisplayMode& mode = get_current_display_mode();
    return {static_cast<float>(mode.width), static_cast<float>(mode.height), 0, 0};
}

TextureObject* resolve_texture(core::ObjectHandle handle) {
    // The type is checked before the cast because static_cast checks nothing at run time: a handle
    // of another kind would be read as a TextureObject.
    if (handle == 0 || core::get_handle_server_type(handle) != core::server_type::texture) {
        return nullptr;
    }
    return static_cast<TextureObject*>(core::get_object(handle));
}

}  // namespace

// Assigns the private members one by one instead of relying on their initialisers, which differ in
// places: layer_mask_ is 0 in the class but 0x1F3FF here.
void Viewport::initialize(uint32_t order) {
    camera_ = 0;
    dictionary_ = 0;
    origin_ = {};
    // The rectangle starts at the origin with the full size of the display mode that is current at
    // this moment.
    size_ = get_display_size();
    enabled_ = 1;
    order_ = static_cast<int32_t>(order);
    // Bits 0 to 9 and 12 to 16 are set; bits 10 and 11 are clear.
    layer_mask_ = 0x1F3FF;
    view_mask_ = 1;
    sprite_occlusion_ = 0;
    std::fill(std::begin(user_vectors_), std::end(user_vectors_), geometry::Vector4{});
    std::fill(std::begin(textures_), std::end(textures_), core::ObjectHandle{0});
    parameters_ = ViewportLayerParameters{};
    // Comes after the assignments so that the server sees the final order_ and a complete viewport
    // when it inserts it and refreshes the record.
    viewport_server.insert_active_viewport(this);
    viewport_server.refresh_render_record(this);
}

// camera_ and the texture slots are handles to separate objects, which are not destroyed here. The
// extra properties reached through dictionary_ belong to the viewport and go with it.
void Viewport::finalize() {
    std::fill(std::begin(user_vectors_), std::end(user_vectors_), geometry::Vector4{});
    std::fill(std::begin(textures_), std::end(textures_), core::ObjectHandle{0});
    viewport_server.remove_active_viewport(this);
    core::destroy_extra_properties(dictionary_);
}

bool Viewport::get_property(uint32_t id, core::Property& out) const {
    const uint32_t key = find_key(id, true);
    if (key == 0) {
        // The base class is asked first, so an extra property with the same id is found only when
        // the base class declines.
        return ServerObject::get_property(id, out) || core::get_extra_property(dictionary_, id, out);
    }
    // The find helpers take a mutable reference because set_property writes through them. Nothing
    // is written through it here, which keeps this method const in effect.
    auto& parameters = const_cast<ViewportLayerParameters&>(parameters_);
    switch (key) {
    case origin_key:
        write_vector(out, type::vector2, origin_, 2);
        return true;
    case size_key:
        write_vector(out, type::vector2, size_, 2);
        return true;
    case order_key:
        out.set_u32(core::type_word::unsigned_integer, static_cast<uint32_t>(order_));
        return true;
    case enabled_key:
        out.set_u32(core::type_word::unsigned_integer, enabled_);
        return true;
    case camera_key:
        out.set_u32(core::type_word::object_link, camera_);
        return true;
    // Width and height are the x and y of size_, not separate fields, so they change together with
    // the size property.
    case width_key:
        out.set_float(core::type_word::floating, size_.x);
        return true;
    case height_key:
        out.set_float(core::type_word::floating, size_.y);
        return true;
    case layer_mask_key:
        out.set_u32(core::type_word::unsigned_integer, layer_mask_);
        return true;
    case view_mask_key:
        out.set_u32(core::type_word::unsigned_integer, view_mask_);
        return true;
    case sprite_occlusion_key:
        out.set_u32(core::type_word::unsigned_integer, sprite_occlusion_);
        return true;
    case 270:
        out.set_u32(core::type_word::unsigned_integer, parameters.screen_pass);
        return true;
    // Reads back x alone. That is the whole value after a set through this property, which fills
    // all four components, but drops y, z and w of a vector stored through user_vector.
    case user_float_0_key:
    case user_float_1_key:
        out.set_float(core::type_word::floating, user_vectors_[key - user_float_0_key].x);
        return true;
    case user_vector_2_key:
        write_vector(out, type::vector4, user_vectors_[2], 4);
        return true;
    default:
        break;
    }
    if (const geometry::Vector4* vector = find_vector_parameter(parameters, key)) {
        // These exceptions repeat the types in key_types: 263 and 268 have three components, 269
        // has two and the other vector parameters have four. A change in one place needs the
        // other.
        const uint32_t value_type = key == 263 || key == 268 ? type::vector3
                                    : key == 269             ? type::vector2
                                                             : type::vector4;
        write_vector(out, value_type, *vector,
                     core::get_property_component_count(core::make_property_id(value_type, 0)));
    } else if (const float* number = parameters.find_float(key)) {
        out.set_float(core::type_word::floating, *number);
    } else if (const uint32_t* word = find_word_parameter(parameters, key)) {
        out.set_u32(core::type_word::unsigned_integer, *word);
    } else {
        return false;
    }
    return true;
}

bool Viewport::set_property(uint32_t id, const core::Property& value) {
    const uint32_t key = find_key(id, false);
    if (key == 0) {
        return ServerObject::set_property(id, value) || core::set_extra_property(dictionary_, id, value);
    }
    const geometry::Vector4 vector = read_vector(value);
    switch (key) {
    case origin_key:
        // A two-component property clears z and w, so the stored vector depends on nothing else
        // the value may hold.
        origin_ = {vector.x, vector.y, 0, 0};
        return true;
    case size_key:
        size_ = {vector.x, vector.y, 0, 0};
        return true;
    case order_key:
        // The viewport leaves the list under its old order and is inserted again under the new
        // one. Changing order_ while it is linked would leave it at the position chosen for the
        // old value.
        viewport_server.remove_active_viewport(this);
        order_ = value.get_s32();
        viewport_server.insert_active_viewport(this);
        return true;
    case enabled_key:
        // Reduced to 0 or 1 before it is stored in a byte; a plain narrowing would turn 256 into 0
        // and so disable the viewport.
        enabled_ = value.get_u32() != 0 ? 1 : 0;
        return true;
    case camera_key:
        camera_ = value.get_u32();
        return true;
    case width_key:
        size_.x = value.get_float();
        return true;
    case height_key:
        size_.y = value.get_float();
        return true;
    case layer_mask_key:
        layer_mask_ = value.get_u32();
        return true;
    case view_mask_key:
        view_mask_ = value.get_u32();
        return true;
    case sprite_occlusion_key:
        sprite_occlusion_ = value.get_u32() != 0 ? 1 : 0;
        return true;
    case 270:
        // Not reduced by narrowing for the same reason as enabled_: any nonzero word has to end up
        // as 1.
        parameters_.screen_pass = value.get_u32() != 0 ? 1 : 0;
        return true;
    // Negative input is stored as 0 in this group, so -2.5 becomes 0. The pointer from find_float
    // is used without a null test, so a key added to the group must be one that find_float knows.
    case 272:
    case 274:
    case 275:
    case 276:
    case 277:
        *parameters_.find_float(key) = std::max(value.get_float(), 0.0f);
        return true;
    // Keeps first_shadow_split at or below shadow_distance by moving the other value: with a
    // distance of 100, setting the split to 150 raises the distance to 150 as well.
    case 278:
        parameters_.first_shadow_split = value.get_float();
        parameters_.shadow_distance = std::max(parameters_.shadow_distance, parameters_.first_shadow_split);
        return true;
    // The same rule from the other side: with a split of 5, setting the distance to 3 lowers the
    // split to 3. The later write wins in both cases.
    case 279:
        parameters_.shadow_distance = value.get_float();
        parameters_.first_shadow_split = std::min(parameters_.first_shadow_split, parameters_.shadow_distance);
        return true;
    // Each component is limited to -1 to 1 separately, so (2, 0.5, -3, 0) is stored as (1, 0.5,
    // -1, 0).
    case 281:
        parameters_.shadow_parameters = {std::clamp(vector.x, -1.0f, 1.0f), std::clamp(vector.y, -1.0f, 1.0f),
                                         std::clamp(vector.z, -1.0f, 1.0f), std::clamp(vector.w, -1.0f, 1.0f)};
        return true;
    case user_float_0_key:
    case user_float_1_key: {
        const float number = value.get_float();
        // The number is spread over all four components, unlike the user float builtin, which puts
        // 0 in y, z and w.
        user_vectors_[key - user_float_0_key] = {number, number, number, number};
        return true;
    }
    case user_vector_2_key:
        user_vectors_[2] = vector;
        return true;
    default:
        break;
    }
    // Parameters without a range rule land here, such as 257, 258 and 259, and are stored as
    // given. A new parameter that needs a limit has to get its own case above.
    if (geometry::Vector4* const target = find_vector_parameter(parameters_, key)) {
        *target = vector;
    } else if (float* const number = parameters_.find_float(key)) {
        *number = value.get_float();
    } else if (uint32_t* const word = find_word_parameter(parameters_, key)) {
        *word = value.get_u32();
    }
    return true;
}

// Looks in the extra properties alone; the viewport's own fields can't be removed and are not
// reset.
bool Viewport::remove_property(uint32_t id) {
    return core::remove_extra_property(dictionary_, id);
}

// The handle is resolved anew at each call, so camera_ may outlive its camera without leaving a
// stale pointer in the viewport.
Camera* Viewport::find_camera() const {
    return core::get_handle_server_type(camera_) == core::server_type::camera
               ? static_cast<Camera*>(core::get_object(camera_))
               : nullptr;
}

// order_, dictionary_ and the record's list links are not written here. A new member that drawing
// depends on must be added to this copy as well as to save and load.
void Viewport::copy_to_render(ViewportRender& record) const {
    // find_camera may give null, and copy_snapshot is called all the same, so the missing camera
    // is dealt with there.
    Camera::copy_snapshot(find_camera(), record.camera);
    record.origin = origin_;
    record.size = size_;
    record.enabled = enabled_;
    record.layer_mask = layer_mask_;
    record.view_mask = view_mask_;
    record.sprite_occlusion = sprite_occlusion_;
    std::copy(std::begin(user_vectors_), std::end(user_vectors_), std::begin(record.user_vectors));
    for (uint32_t slot = 0; slot < viewport_texture_slot_count; ++slot) {
        // The record holds plain pointers, valid for as long as the texture lives, so they are
        // looked up again at each copy.
        record.textures[slot] = resolve_texture(textures_[slot]);
    }
    record.parameters = parameters_;
}

namespace {

// The component count is not written, so the matching read has to pass the same one.
void write_vector_words(storage::SaveStream& stream, const geometry::Vector4& vector, uint32_t count) {
    const float values[4] = {vector.x, vector.y, vector.z, vector.w};
    for (uint32_t index = 0; index < count; ++index) {
        core::write_f32(stream, values[index]);
    }
}

bool read_vector_words(storage::LoadStream& stream, geometry::Vector4& vector, uint32_t count) {
    // Components beyond count come out as 0: a two-component read of 3 and 4 gives (3, 4, 0, 0).
    // On a failed read the target vector keeps its old value.
    float values[4] = {};
    for (uint32_t index = 0; index < count; ++index) {
        if (!core::read_f32(stream, values[index])) {
            return false;
        }
    }
    vector = {values[0], values[1], values[2], values[3]};
    return true;
}

}  // namespace

// The sequence of calls is the format: the fields carry no names, so adding, removing or
// reordering one here needs the same change in load, with the same width.
void Viewport::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    core::write_u32(stream, camera_);
    core::write_u32(stream, dictionary_);
    write_vector_words(stream, origin_, 2);
    write_vector_words(stream, size_, 2);
    core::write_u8(stream, enabled_);
    core::write_s32(stream, order_);
    core::write_u32(stream, layer_mask_);
    core::write_u32(stream, view_mask_);
    core::write_u8(stream, sprite_occlusion_);
    for (const geometry::Vector4& vector : user_vectors_) {
        write_vector_words(stream, vector, 4);
    }
    const ViewportLayerParameters& p = parameters_;
    write_vector_words(stream, p.glow_257, 4);
    core::write_f32(stream, p.glow_258);
    core::write_u32(stream, p.glow_blur_iterations);
    core::write_u32(stream, p.glow_divisor_x);
    core::write_u32(stream, p.glow_divisor_y);
    write_vector_words(stream, p.glow_262, 4);
    write_vector_words(stream, p.glow_263, 3);
    write_vector_words(stream, p.glow_264, 4);
    write_vector_words(stream, p.glow_265, 4);
    write_vector_words(stream, p.glow_266, 4);
    write_vector_words(stream, p.glow_267, 4);
    write_vector_words(stream, p.glow_268, 3);
    write_vector_words(stream, p.glow_269, 2);
    core::write_u8(stream, p.screen_pass);
    core::write_f32(stream, p.screen_pass_depth);
    core::write_f32(stream, p.screen_pass_value);
    for (const float number : p.depth_rendering) {
        core::write_f32(stream, number);
    }
    core::write_f32(stream, p.first_shadow_split);
    core::write_f32(stream, p.shadow_distance);
    core::write_u32(stream, p.shadow_split_count);
    write_vector_words(stream, p.shadow_parameters, 4);
    core::write_u32(stream, p.fake_shadow_limit);
    for (const core::ObjectHandle texture : textures_) {
        // A handle whose texture is gone is written as 0, so the slot loads as empty.
        core::write_u32(stream, resolve_texture(texture) != nullptr ? texture : 0);
    }
}

bool Viewport::load(storage::LoadStream& stream) {
    ViewportLayerParameters& p = parameters_;
    // Short-circuiting stops at the first failed read, and ok keeps the later loops from reading
    // on. Fields read before the failure keep their new values.
    bool ok = ServerObject::load(stream) && core::read_u32(stream, camera_) && core::read_u32(stream, dictionary_) &&
              read_vector_words(stream, origin_, 2) && read_vector_words(stream, size_, 2) &&
              core::read_u8(stream, enabled_) && core::read_s32(stream, order_) &&
              core::read_u32(stream, layer_mask_) && core::read_u32(stream, view_mask_) &&
              core::read_u8(stream, sprite_occlusion_);
    for (geometry::Vector4& vector : user_vectors_) {
        ok = ok && read_vector_words(stream, vector, 4);
    }
    ok = ok && read_vector_words(stream, p.glow_257, 4) && core::read_f32(stream, p.glow_258) &&
         core::read_u32(stream, p.glow_blur_iterations) && core::read_u32(stream, p.glow_divisor_x) &&
         core::read_u32(stream, p.glow_divisor_y) && read_vector_words(stream, p.glow_262, 4) &&
         read_vector_words(stream, p.glow_263, 3) && read_vector_words(stream, p.glow_264, 4) &&
         read_vector_words(stream, p.glow_265, 4) && read_vector_words(stream, p.glow_266, 4) &&
         read_vector_words(stream, p.glow_267, 4) && read_vector_words(stream, p.glow_268, 3) &&
         read_vector_words(stream, p.glow_269, 2) && core::read_u8(stream, p.screen_pass) &&
         core::read_f32(stream, p.screen_pass_depth) && core::read_f32(stream, p.screen_pass_value);
    for (float& number : p.depth_rendering) {
        ok = ok && core::read_f32(stream, number);
    }
    ok = ok && core::read_f32(stream, p.first_shadow_split) && core::read_f32(stream, p.shadow_distance) &&
         core::read_u32(stream, p.shadow_split_count) && read_vector_words(stream, p.shadow_parameters, 4) &&
         core::read_u32(stream, p.fake_shadow_limit);
    for (core::ObjectHandle& texture : textures_) {
        ok = ok && core::read_u32(stream, texture);
    }
    // Returns before the viewport is inserted, so one that loaded partway is not put in the active
    // list.
    if (!ok) {
        return false;
    }
    // A slot keeps its handle only if the texture already exists at this point; otherwise it is
    // cleared.
    for (core::ObjectHandle& texture : textures_) {
        if (resolve_texture(texture) == nullptr) {
            texture = 0;
        }
    }
    // order_ has been read by now, so the viewport is inserted under its saved order, as
    // initialize does with a new one.
    viewport_server.insert_active_viewport(this);
    viewport_server.refresh_render_record(this);
    return true;
}

}  // namespace zolt::renderer
