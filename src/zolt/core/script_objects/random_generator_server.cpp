/*
 * Exposes a generator's draws as object properties and saves generator states with the game. One
 * pair of helpers writes and reads the four state words for both the script-created object and the
 * global generator, so the two share a format. In each case the base class data comes first in the
 * stream, and loading must follow the same order.
 */
#include "zolt/core/script_objects/random_generator_server.h"

#include "libs/system/time_base.h"
#include "zolt/core/object_server/stream_words.h"

namespace zolt::core {

RandomGeneratorServer random_generator_server;

namespace {

// The word order x, y, z, w is the saved format; read_state depends on it.
void write_state(storage::SaveStream& stream, const RandomGenerator& generator) {
    write_u32(stream, generator.x);
    write_u32(stream, generator.y);
    write_u32(stream, generator.z);
    write_u32(stream, generator.w);
}

// An all-zero state would draw 0 forever; no run of the generator reaches it.
bool read_state(storage::LoadStream& stream, RandomGenerator& generator) {
    // Reading into a temporary leaves the caller's generator as it was when the stream ends early
    // or the state is refused.
    RandomGenerator loaded;
    if (!read_u32(stream, loaded.x) || !read_u32(stream, loaded.y) || !read_u32(stream, loaded.z) ||
        !read_u32(stream, loaded.w)) {
        return false;
    }
    if ((loaded.x | loaded.y | loaded.z | loaded.w) == 0) {
        return false;
    }
    generator = loaded;
    return true;
}

}  // namespace

void RandomGeneratorObject::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    write_state(stream, generator_);
}

bool RandomGeneratorObject::load(storage::LoadStream& stream) {
    return ServerObject::load(stream) && read_state(stream, generator_);
}

// Three property ids map to three kinds of draw, so reading the same id twice normally gives
// different values. Other ids go to the base class.
bool RandomGeneratorObject::get_property(uint32_t id, Property& out) const {
    if (names_property(id, random_generator_property::draw)) {
        out.set_u32(property_type::unsigned_integer << 24, generator_.next());
        return true;
    }
    if (names_property(id, random_generator_property::float_inclusive)) {
        out.set_float(property_type::floating << 24, generator_.next_float_inclusive());
        return true;
    }
    if (names_property(id, random_generator_property::float_exclusive)) {
        out.set_float(property_type::floating << 24, generator_.next_float());
        return true;
    }
    return ServerObject::get_property(id, out);
}

bool RandomGeneratorObject::set_property(uint32_t id, const Property& value) {
    // Writing the seed restarts the sequence just as creating the object with that argument does;
    // equal seeds repeat equal draws.
    if (names_property(id, random_generator_property::seed)) {
        generator_.seed(value.get_u32());
        return true;
    }
    return ServerObject::set_property(id, value);
}

void RandomGeneratorServer::save(storage::SaveStream& stream) {
    ServerBase::save(stream);
    write_state(stream, global_random_generator);
}

bool RandomGeneratorServer::load(storage::LoadStream& stream) {
    // If the base part fails to load, the short circuit leaves the global generator untouched.
    return ServerBase::load(stream) && read_state(stream, global_random_generator);
}

void RandomGeneratorServer::seed_global_generator() {
    // The time base is the millisecond timer times 100.
    global_random_generator.seed(get_time());
}

uint32_t random_integer_from_generator(ObjectHandle generator, uint32_t low, uint32_t high) {
    ServerObject* const object = resolve_handle(generator);
    // The handle may resolve to an object of another server, so its type is checked before the
    // unchecked cast. Returning 0 here draws nothing, and 0 can lie outside low to high.
    if (object == nullptr || get_handle_server_type(object->get_handle()) != server_type::random_generator) {
        return 0;
    }
    return static_cast<RandomGeneratorObject*>(object)->get_generator().next_integer(low, high);
}

}  // namespace zolt::core
