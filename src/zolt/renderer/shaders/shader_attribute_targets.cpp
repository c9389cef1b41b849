/*
 * Shadows the bound vertex arrays so that a pass reaches GL just for what differs from the pass
 * before. Each pass calls setup_fibre per binding and then release_unused_fibres, which drops
 * arrays left from earlier passes and opens the next round. The slot table, its two bit masks, the
 * constant values and the index stream are shared state, and a change to a slot's stream or used
 * flag has to be mirrored in the masks.
 */
#include "zolt/renderer/shaders/shader_attribute_targets.h"

#include <bit>

#include "libs/opengl/opengl_capabilities.h"
#include "libs/utility/fatal_error.h"

namespace zolt::renderer::shader_library {

namespace {

AttributeTargetSlot attribute_slots[attribute_target_slot_count];
// Bit masks over the slots, kept with them: those holding a stream and those
// a pass used since the last release, so a release visits only those.
constexpr uint32_t slot_mask_word_count = (attribute_target_slot_count + 63) / 64;
// The 80 slots take two words; slot 70 is bit 6 of word 1. A bit is set here exactly while the
// slot's stream is not null.
uint64_t bound_slots[slot_mask_word_count];
uint64_t used_slots[slot_mask_word_count];

void mark_slot(uint64_t* mask, uint32_t slot_index) {
    mask[slot_index / 64] |= uint64_t{1} << (slot_index % 64);
}

void unmark_slot(uint64_t* mask, uint32_t slot_index) {
    mask[slot_index / 64] &= ~(uint64_t{1} << (slot_index % 64));
}

void clear_slot_masks() {
    for (uint32_t word = 0; word < slot_mask_word_count; ++word) {
        bound_slots[word] = used_slots[word] = 0;
    }
}
ConstantVertexAttribute constant_attributes[constant_vertex_attribute_count];
IndexStreamState index_stream;

constexpr uint32_t normal_alias = 2;
constexpr uint32_t first_colour_alias = 3;
constexpr uint32_t first_texture_coordinate_alias = 8;

uint32_t get_target_class(uint32_t attribute_target) {
    return attribute_target >> attribute_target_class_shift;
}

// Target 0x23 is class 2, index 3, so slot 2 * 16 + 3 = 35. The panic on class 5 and above keeps
// the result below 80, which the unchecked array accesses rely on.
uint32_t get_slot_index(uint32_t attribute_target) {
    const uint32_t target_class = get_target_class(attribute_target);
    if (target_class >= attribute_target_class_count) {
        ZOLT_PANIC("Unsupported fibre target type %u", attribute_target);
    }
    return target_class * attribute_targets_per_class + (attribute_target & attribute_target_index_mask);
}

// Inverse of get_slot_index: slot 35 gives 2 << 4 | 3 = 0x23. The masks yield slot numbers, while
// the hardware calls need targets.
uint32_t get_slot_target(uint32_t slot_index) {
    return (slot_index / attribute_targets_per_class) << attribute_target_class_shift |
           slot_index % attribute_targets_per_class;
}

// A tag past the table reads as 0, the same as an entry without a source, so callers need one test
// for both.
uint32_t read_source_word(const FibreSources& sources, uint32_t tag) {
    return tag < sources.fibre_tag_count ? sources.fibre_tags[tag] : 0;
}

const Stream* select_stream(const FibreSources& sources, uint32_t tag, uint32_t source_word) {
    const uint32_t stream_index = (source_word & fibre_source_stream_mask) >> fibre_source_stream_shift;
    if (stream_index >= sources.stream_count || sources.streams[stream_index] == nullptr) {
        ZOLT_PANIC("Fibre tag %u selects stream %u of %u", tag, stream_index, sources.stream_count);
    }
    return sources.streams[stream_index];
}

// The target is rebuilt from the slot number, and the null stream turns its array off. Both mask
// bits must go with the slot, or a later release would visit an empty one.
void release_slot(uint32_t slot_index) {
    AttributeTargetSlot& slot = attribute_slots[slot_index];
    const uint32_t target = get_slot_target(slot_index);
    invalidate_aliased_vertex_attribute(target);
    Stream::setup_to_hardware(target, nullptr, 0, true);
    slot = AttributeTargetSlot{};
    unmark_slot(bound_slots, slot_index);
    unmark_slot(used_slots, slot_index);
}

}  // namespace

// Distinct targets can share an alias: colour 5 and texture coordinate set 0 both give 8. Results
// can pass 15, as colour 13 gives 16, so callers must check the range before indexing.
uint32_t get_aliased_vertex_attribute(uint32_t attribute_target) {
    const uint32_t index = attribute_target & attribute_target_index_mask;
    switch (static_cast<AttributeTargetClass>(get_target_class(attribute_target) << attribute_target_class_shift)) {
    case AttributeTargetClass::position:
        return 0;
    case AttributeTargetClass::generic:
        return index;
    case AttributeTargetClass::normal:
        return normal_alias;
    case AttributeTargetClass::colour:
        return first_colour_alias + index;
    case AttributeTargetClass::texture_coordinates:
        return first_texture_coordinate_alias + index;
    }
    ZOLT_PANIC("Unsupported fibre target type %u", attribute_target);
}

void invalidate_aliased_vertex_attribute(uint32_t attribute_target) {
    const uint32_t slot = get_aliased_vertex_attribute(attribute_target);
    if (slot < constant_vertex_attribute_count) {
        constant_attributes[slot].valid = false;
    }
}

// The slot wraps, so 17 reads entry 1 and no index leaves the array. The reference is writable:
// the caller stores new values and sets valid through it.
ConstantVertexAttribute& get_constant_vertex_attribute(uint32_t slot) {
    return constant_attributes[slot % constant_vertex_attribute_count];
}

const AttributeTargetSlot& get_attribute_target_slot(uint32_t attribute_target) {
    return attribute_slots[get_slot_index(attribute_target)];
}

void setup_fibre(const FibreBinding& binding, const FibreSources& sources) {
    const uint32_t slot_index = get_slot_index(binding.attribute_target);
    const uint32_t source_word = read_source_word(sources, binding.fibre_tag);
    if (source_word == 0) {
        ZOLT_PANIC("Fibre tag %u does not have valid source", binding.fibre_tag);
    }
    const Stream* const stream = select_stream(sources, binding.fibre_tag, source_word);
    AttributeTargetSlot& slot = attribute_slots[slot_index];
    // Streams are compared by address, not by content.
    if (slot.stream != stream || slot.source_word != source_word) {
        // Read before the slot is overwritten below; afterwards the stream would be non-null in
        // both cases.
        const bool already_enabled = slot.stream != nullptr;
        // GL array pointers refer to the buffer bound when they are set, so the buffer comes
        // first.
        bind_stream_buffer(*stream);
        invalidate_aliased_vertex_attribute(binding.attribute_target);
        // The stream choice is cut from the word: 0x2034 selects stream 2 and passes on 0x0034 as
        // the format.
        Stream::setup_to_hardware(binding.attribute_target, stream, source_word & ~fibre_source_stream_mask,
                                  already_enabled);
        slot.stream = stream;
        slot.source_word = source_word;
        mark_slot(bound_slots, slot_index);
    }
    // Marked even when the binding was skipped, or release_unused_fibres would drop an array this
    // pass still reads.
    slot.used = true;
    mark_slot(used_slots, slot_index);
}

void release_unused_fibres() {
    for (uint32_t word = 0; word < slot_mask_word_count; ++word) {
        // Walks a local copy, since release_slot clears bits in both masks. Bound 1011 and used
        // 0010 leave 1001, so slots 0 and 3 are released; each step removes the lowest set bit.
        for (uint64_t unused = bound_slots[word] & ~used_slots[word]; unused != 0; unused &= unused - 1) {
            release_slot(word * 64 + static_cast<uint32_t>(std::countr_zero(unused)));
        }
        for (uint64_t used = used_slots[word]; used != 0; used &= used - 1) {
            attribute_slots[word * 64 + static_cast<uint32_t>(std::countr_zero(used))].used = false;
        }
        used_slots[word] = 0;
    }
}

// Also clears the used flags, so the next pass starts fresh. The index stream is left as it is.
void release_all_fibres() {
    for (uint32_t slot_index = 0; slot_index < attribute_target_slot_count; ++slot_index) {
        if (attribute_slots[slot_index].stream != nullptr) {
            release_slot(slot_index);
        }
        attribute_slots[slot_index].used = false;
    }
    clear_slot_masks();
}

void setup_index_fibre(const FibreSources& sources) {
    if (sources.stream_count == 0) {
        index_stream = IndexStreamState{};
        return;
    }
    const uint32_t source_word = read_source_word(sources, index_fibre_tag);
    if (source_word == 0) {
        ZOLT_PANIC("Index fibre tag does not have valid source");
    }
    const Stream* const stream = select_stream(sources, index_fibre_tag, source_word);
    // Nothing is compared here, unlike in setup_fibre: the buffer is bound on each call.
    bind_stream_buffer(*stream);
    index_stream.stream = stream;
    // Word 0x00101006 means stream 1, an offset of 6 indices, and quads because bits 20-23 hold 1.
    index_stream.base_offset = source_word & index_fibre_offset_mask;
    index_stream.primitive_type = (source_word & index_fibre_quads_mask) != 0 ? GL_QUADS : GL_TRIANGLES;
}

const IndexStreamState& get_index_stream() {
    return index_stream;
}

void forget_index_stream() {
    index_stream = IndexStreamState{};
}

void reset_attribute_caches() {
    for (AttributeTargetSlot& slot : attribute_slots) {
        slot = AttributeTargetSlot{};
    }
    clear_slot_masks();
    for (ConstantVertexAttribute& attribute : constant_attributes) {
        attribute = ConstantVertexAttribute{};
    }
    index_stream = IndexStreamState{};
}

}  // namespace zolt::renderer::shader_library
