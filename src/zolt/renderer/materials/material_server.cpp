/*
 * Keeps the materials, the memory for their own tables and the queues of work that make them ready
 * to draw. Changes put a material on up to three rings, which process_pending empties through a
 * rendering command hook: shader selection first, then textures, then constants. A material that
 * loses its last use goes to a dead ring and is destroyed later, since a frame may still draw it.
 * Owned tables share one region of fixed size. Compacting it moves them, so pointers into them
 * must be read again after an allocation that may compact.
 */
#include "zolt/renderer/materials/material_server.h"

#include <cstring>
#include <vector>

#include "libs/utility/fatal_error.h"
#include "libs/utility/ring_list.h"
#include "zolt/core/object_server/alias_server.h"
#include "zolt/core/resources/resource_info.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/renderer/backend/rendering_commands.h"
#include "zolt/renderer/texture/texture_server.h"

namespace zolt::renderer {

MaterialServer material_server;

namespace {

using SelectionRing = RingList<Material, &Material::selection_next, &Material::selection_previous>;
using DeadRing = RingList<Material, &Material::dead_next, &Material::dead_previous>;
using TextureRing = RingList<MaterialTextureBindings, &MaterialTextureBindings::pending_next,
                             &MaterialTextureBindings::pending_previous>;
using ConstantRing = RingList<MaterialConstantBindings, &MaterialConstantBindings::pending_next,
                              &MaterialConstantBindings::pending_previous>;

// A node on no ring links to itself; the ring's head may be a lone node.
template <typename Node, Node* Node::*next>
bool is_on_ring(Node* head, const Node& node) {
    // A node must link to itself before it is first tested, as a null link would count as being on
    // the ring.
    return node.*next != &node || head == &node;
}

template <typename Ring, typename Node, Node* Node::*next, Node* Node::*previous>
void unlink(Node*& head, Node& node) {
    // Asking for a node that is on no ring is harmless, which lets callers unlink without checking
    // first.
    if (is_on_ring<Node, next>(head, node)) {
        Ring::remove(head, &node);
        // Linking the node to itself again is what makes is_on_ring answer false from now on.
        node.*next = node.*previous = &node;
    }
}

// Off the ring first, then at its tail: never twice on one ring, and a
// queued node moves to the end.
template <typename Ring, typename Node, Node* Node::*next, Node* Node::*previous>
void queue(Node*& head, Node& node) {
    unlink<Ring, Node, next, previous>(head, node);
    Ring::append(head, &node);
}

template <typename Visit>
void for_each_live_material(const MaterialServer& server, Visit visit) {
    core::for_each_live_object(&server,
                               [&visit](core::ServerObject* object) { visit(static_cast<Material*>(object)); });
}

// Owned tables of every live material, moved into the pool in live order.
void move_owned_tables(MaterialServer& server, VariableMemoryPoolBase& target) {
    // Copies only; the old blocks are not freed one by one, because the caller starts the old pool
    // afresh or drops it.
    for_each_live_material(server, [&target](Material* material) {
        for (uint32_t kind = 0; kind < material_table_kind_count; ++kind) {
            const MaterialTableView table =
                get_material_table(material->description, static_cast<MaterialTableKind>(kind));
            // Tables inside the resource belong to the resource and stay where they are.
            if (*table.data == nullptr || *table.count == 0 ||
                (material->resource_data != nullptr && *table.data >= material->resource_data &&
                 *table.data < material->resource_data + material->resource_size)) {
                continue;
            }
            const uint32_t size = *table.count * get_material_table_entry_size(static_cast<MaterialTableKind>(kind));
            void* const block = target.allocate(size);
            if (block == nullptr) {
                halt_due_out_of_memory(target);
            }
            std::memcpy(block, *table.data, size);
            *table.data = block;
        }
        // The effective tag tables may still point at the old blocks, so they are worked out again
        // once all five tables have moved.
        material->resolve_tag_tables();
    });
}

}  // namespace

uint32_t get_material_table_entry_size(MaterialTableKind kind) {
    return kind == MaterialTableKind::vectors ? sizeof(shader_library::ConstantValue) : sizeof(uint32_t);
}

// Gives access to a table's pointer and count by kind, so that saving, copying, growing and
// freeing can share one loop. The view points into the description itself: writing through it
// changes the material.
MaterialTableView get_material_table(MaterialDescription& description, MaterialTableKind kind) {
    switch (kind) {
    case MaterialTableKind::vectors:
        return {reinterpret_cast<void**>(&description.vectors.data), &description.vectors.count};
    case MaterialTableKind::textures:
        return {reinterpret_cast<void**>(&description.textures.data), &description.textures.count};
    case MaterialTableKind::constant_tags:
        return {reinterpret_cast<void**>(&description.constant_tags.data), &description.constant_tags.count};
    case MaterialTableKind::texture_tags:
        return {reinterpret_cast<void**>(&description.texture_tags.data), &description.texture_tags.count};
    default:
        // Also taken for any value that is not one of the four kinds above.
        return {reinterpret_cast<void**>(&description.fibre_tags.data), &description.fibre_tags.count};
    }
}

MaterialServer::MaterialServer() : PooledServer(core::server_type::material) {
    table_memory_.emplace(table_region_, material_table_memory_size);
}

// The hooks are set before the default material is created, so queued work can already be
// processed when the first material exists.
void MaterialServer::register_server() {
    PooledServer::register_server();
    // Hooks without captures act on the global material_server, whichever instance registers.
    rendering_command_hooks.free_dead_materials = [] { material_server.destroy_dead_ring(); };
    rendering_command_hooks.resolve_pending_materials = [] { material_server.process_pending(); };
    create_default_material();
}

// Undoes register_server in an order that matters: the default material is released first, as that
// may put it on the dead ring, and the ring is emptied before the base class lets go of its
// objects.
void MaterialServer::unregister_server() {
    if (default_material_ != nullptr) {
        release_material(default_material_);
        default_material_ = nullptr;
    }
    destroy_dead_ring();
    // Cleared so that the renderer no longer calls into a server that has been taken down.
    rendering_command_hooks.free_dead_materials = nullptr;
    rendering_command_hooks.resolve_pending_materials = nullptr;
    PooledServer::unregister_server();
    texture_ring_ = nullptr;
    constant_ring_ = nullptr;
    selection_ring_ = nullptr;
    // Starting the pool afresh drops whatever blocks were left in one step.
    table_memory_.emplace(table_region_, material_table_memory_size);
}

// Replaces the server's contents with those of the stream. The old objects are destroyed while the
// old table memory still stands, and the pool is renewed before loading materials allocate from
// it.
bool MaterialServer::load(storage::LoadStream& stream) {
    // The saved world brings its own default material.
    default_material_ = nullptr;
    destroy_all_objects();
    table_memory_.emplace(table_region_, material_table_memory_size);
    if (!PooledServer::load(stream)) {
        return false;
    }
    // The default material is found again through its alias, which must already point into the
    // loaded world. If it names no material, the pointer stays null and loading still succeeds.
    const core::ObjectHandle target = core::alias_server.get_target(default_material_alias);
    default_material_ = find_material(target);
    return true;
}

// Materials on the dead ring are still objects of the pool, so they are destroyed first and the
// base class can then release them.
bool MaterialServer::release_dead_objects(bool on_rendering_thread) {
    destroy_dead_ring();
    return PooledServer::release_dead_objects(on_rendering_thread);
}

void MaterialServer::free_all_dead_objects() {
    destroy_dead_ring();
    PooledServer::free_all_dead_objects();
}

// Takes each material off the ring before destroying it, so the head never points at a destroyed
// one.
void MaterialServer::destroy_dead_ring() {
    while (dead_ring_ != nullptr) {
        Material* const material = dead_ring_;
        unlink<DeadRing, Material, &Material::dead_next, &Material::dead_previous>(dead_ring_, *material);
        // Calls the base class directly, as the counting and queueing of this class's own version
        // are already done for these materials.
        PooledServer::destroy_object_internal(material);
    }
}

// Dead materials still take up slots. They are cleared out early only when the pool has no free
// slot left; otherwise they wait for the usual hook.
core::ServerObject* MaterialServer::create_object_internal(uint32_t argument) {
    if (dead_ring_ != nullptr && !has_free_slot()) {
        // Inside a rendering command the ring can be emptied directly; from elsewhere the work is
        // sent as a command.
        if (is_inside_rendering_command()) {
            destroy_dead_ring();
        } else {
            issue_rendering_command(free_dead_objects_command);
        }
    }
    return PooledServer::create_object_internal(argument);
}

// Drops one use, and works in two stages. With a use_count of 2, the first call leaves 1, the
// second reaches 0 and moves the material to the dead ring, and a further call would destroy it at
// once.
void MaterialServer::destroy_object_internal(core::ServerObject* object) {
    auto* const material = static_cast<Material*>(object);
    // No uses are left to count down, so the material may be on the dead ring and must leave it
    // before its memory goes.
    if (material->use_count == 0) {
        unlink<DeadRing, Material, &Material::dead_next, &Material::dead_previous>(dead_ring_, *material);
        PooledServer::destroy_object_internal(material);
        return;
    }
    if (--material->use_count != 0) {
        return;
    }
    // Without a source object, a later context for this material cannot reach an object that may
    // be gone by then.
    material->source_object = 0;
    material->set_context_handle(material->get_handle());
    // Its owner and children let go of it now; the renderer may still draw
    // it this frame.
    if (material->get_owner() != nullptr && !material->owns_itself()) {
        core::ServerObject::change_owner(material, nullptr);
    }
    // Ends only because destroying a child takes it off this list.
    while (core::ServerObject* const child = material->get_last_child()) {
        core::destroy_object(child);
    }
    queue<DeadRing, Material, &Material::dead_next, &Material::dead_previous>(dead_ring_, *material);
    // A dead material must not be picked up by process_pending, so it leaves all three work rings.
    unlink_selection(*material);
    unlink_texture_update(*material);
    unlink_constant_update(*material);
}

Material* MaterialServer::create_material(const MaterialDescription& description) {
    auto* const material = static_cast<Material*>(create_object_internal(0));
    material->initialize(description);
    return material;
}

// The server type is checked before the typed lookup, so handles of other objects, including 0 if
// it carries another type, give null.
Material* MaterialServer::find_material(core::ObjectHandle handle) {
    if (core::get_handle_server_type(handle) != core::server_type::material) {
        return nullptr;
    }
    return get_typed_object(handle);
}

// Creates the fallback material and points its alias there, unless the alias already leads to
// another object that still exists. An alias whose target is gone is taken over.
void MaterialServer::create_default_material() {
    MaterialDescription description;
    description.shader_index = default_material_shader;
    default_material_ = create_material(description);
    const core::ObjectHandle current = core::alias_server.get_target(default_material_alias);
    if (current == 0 || current == default_material_->get_handle() || core::resolve_handle(current) == nullptr) {
        core::alias_server.clear_alias(default_material_alias);
        core::alias_server.set_alias(default_material_alias, default_material_->get_handle());
    }
}

// The binding record is the ring's node, not the material; process_pending gets back to the
// material through its owner pointer.
void MaterialServer::queue_texture_update(Material& material) {
    queue<TextureRing, MaterialTextureBindings, &MaterialTextureBindings::pending_next,
          &MaterialTextureBindings::pending_previous>(texture_ring_, material.texture_bindings);
}

void MaterialServer::queue_constant_update(Material& material) {
    queue<ConstantRing, MaterialConstantBindings, &MaterialConstantBindings::pending_next,
          &MaterialConstantBindings::pending_previous>(constant_ring_, material.constant_bindings);
}

// Queueing twice does no harm: the material just moves to the end of the ring.
void MaterialServer::queue_shader_update(Material& material) {
    queue<SelectionRing, Material, &Material::selection_next, &Material::selection_previous>(selection_ring_, material);
}

bool MaterialServer::is_selection_pending(const Material& material) const {
    return is_on_ring<Material, &Material::selection_next>(selection_ring_, material);
}

bool MaterialServer::is_texture_update_pending(const Material& material) const {
    return is_on_ring<MaterialTextureBindings, &MaterialTextureBindings::pending_next>(texture_ring_,
                                                                                       material.texture_bindings);
}

bool MaterialServer::is_constant_update_pending(const Material& material) const {
    return is_on_ring<MaterialConstantBindings, &MaterialConstantBindings::pending_next>(constant_ring_,
                                                                                         material.constant_bindings);
}

void MaterialServer::unlink_selection(Material& material) {
    unlink<SelectionRing, Material, &Material::selection_next, &Material::selection_previous>(selection_ring_,
                                                                                              material);
}

void MaterialServer::unlink_texture_update(Material& material) {
    unlink<TextureRing, MaterialTextureBindings, &MaterialTextureBindings::pending_next,
           &MaterialTextureBindings::pending_previous>(texture_ring_, material.texture_bindings);
}

void MaterialServer::unlink_constant_update(Material& material) {
    unlink<ConstantRing, MaterialConstantBindings, &MaterialConstantBindings::pending_next,
           &MaterialConstantBindings::pending_previous>(constant_ring_, material.constant_bindings);
}

// Brings all queued materials up to date before drawing. Selection must come first, because
// select_shader can add to the other two rings; run last, it would leave bindings of the old
// variant until the next call. Each loop ends because the function it calls takes the material off
// the ring.
void MaterialServer::process_pending() {
    while (selection_ring_ != nullptr) {
        selection_ring_->select_shader();
    }
    while (texture_ring_ != nullptr) {
        resolve_textures(*texture_ring_->owner);
    }
    while (constant_ring_ != nullptr) {
        resolve_constants(*constant_ring_->owner);
    }
}

// Queues materials whose bindings can change by themselves, as recorded when they were last
// resolved. With only requeue_dynamic_textures set, a material with dynamic constants alone is
// left untouched.
void MaterialServer::requeue_all(uint32_t flags) {
    for_each_live_material(*this, [this, flags](Material* material) {
        // Unused materials may be waiting on the dead ring and must not return to the work rings.
        if (material->use_count == 0) {
            return;
        }
        if ((flags & requeue_dynamic_textures) != 0 && material->texture_bindings.dynamic) {
            queue_texture_update(*material);
        }
        if ((flags & requeue_dynamic_constants) != 0 && material->constant_bindings.dynamic) {
            queue_constant_update(*material);
        }
    });
}

// Queues all materials in use, for when conditions that the selection depends on have changed.
void MaterialServer::reselect_all() {
    for_each_live_material(*this, [this](Material* material) {
        if (material->use_count != 0) {
            queue_shader_update(*material);
        }
    });
}

// Returns null when there is no room, after one compaction if that is allowed. A caller passing
// true must expect owned tables to have moved, its own included.
void* MaterialServer::allocate_table_memory(uint32_t size, bool may_compact) {
    void* block = table_memory_->allocate(size);
    if (block == nullptr && may_compact) {
        compact_table_memory();
        block = table_memory_->allocate(size);
    }
    return block;
}

// The size must be the one the block was allocated with, which callers work out from the table's
// count; the count must therefore not change before the free.
void MaterialServer::free_table_memory(void* block, uint32_t size) {
    if (block != nullptr && size != 0) {
        table_memory_->free(block, size);
    }
}

// Tells owned tables from shared ones by address. The end of the region is excluded, and a table
// in a resource gives false.
bool MaterialServer::is_table_memory(const void* data) const {
    const auto* const bytes = static_cast<const uint8_t*>(data);
    return bytes >= table_region_ && bytes < table_region_ + material_table_memory_size;
}

// Joins the free gaps by moving the owned tables out to temporary memory and back, packed one
// after another. Going through a second buffer avoids copying a table over another that has not
// moved yet.
void MaterialServer::compact_table_memory() {
    // Twelve bytes more than the memory so that the pool's start can be
    // aligned up to 8 bytes.
    const auto temporary = std::make_unique<uint8_t[]>(material_table_memory_size + 12);
    // Adding 7 and clearing the low three bits rounds up: an address ending in 3 moves to 8, one
    // ending in 8 stays.
    auto* const aligned =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(temporary.get()) + 7) & ~uintptr_t{7});
    {
        // The inner scope ends this pool before the temporary buffer under it is freed.
        VariableMemoryPoolBase aside(aligned, material_table_memory_size);
        move_owned_tables(*this, aside);
        // Safe to restart only now, when no material's owned table lies in the region any longer.
        table_memory_.emplace(table_region_, material_table_memory_size);
        move_owned_tables(*this, *table_memory_);
    }
    // Resolved constants of source 3 point into the vector tables that just
    // moved: resolve them again before anything draws with them.
    for_each_live_material(*this, [this](Material* material) {
        if (material->use_count != 0) {
            queue_constant_update(*material);
        }
    });
}

// Fills a material that holds no tables or resource yet, as old values are overwritten without
// being freed. resource_data must be set beforehand: without it, tables lying in the resource are
// copied instead of shared.
void MaterialServer::copy_description(Material& material, const MaterialDescription& description) {
    material.description.flags = description.flags;
    material.description.shader_index = description.shader_index;
    material.description.resource = description.resource;
    material.description.fibre_parameter = description.fibre_parameter;
    if (description.resource != 0) {
        if (auto* const resource = static_cast<core::ResourceObject*>(core::get_object(description.resource))) {
            // This reference keeps the shared tables in place; clear_description gives it back.
            resource->add_reference();
        }
    }
    // A shallow copy, needed because get_material_table takes a description that can be changed.
    MaterialDescription source = description;
    for (uint32_t kind = 0; kind < material_table_kind_count; ++kind) {
        const auto table_kind = static_cast<MaterialTableKind>(kind);
        const MaterialTableView from = get_material_table(source, table_kind);
        const MaterialTableView to = get_material_table(material.description, table_kind);
        if (*from.data == nullptr || *from.count == 0) {
            *to.data = nullptr;
            *to.count = 0;
            continue;
        }
        const auto* const bytes = static_cast<const uint8_t*>(*from.data);
        // A table inside the resource is shared by pointer and costs no table memory.
        if (material.resource_data != nullptr && bytes >= material.resource_data &&
            bytes < material.resource_data + material.resource_size) {
            *to.data = *from.data;
            *to.count = *from.count;
            continue;
        }
        const uint32_t size = *from.count * get_material_table_entry_size(table_kind);
        void* const block = allocate_table_memory(size, true);
        if (block == nullptr) {
            ZOLT_PANIC("Allocation of material table memory failed.");
        }
        std::memcpy(block, *from.data, size);
        *to.data = block;
        *to.count = *from.count;
    }
}

// Makes a table writable and at least count entries long. Two shared tag words grown to 5 get a
// 20-byte block: 8 bytes copied, 12 set to zero, with the resource left untouched. For a tag
// table, resolve_tag_tables must follow, as the effective table still points at the old data.
void MaterialServer::grow_table(Material& material, MaterialTableKind kind, uint32_t count) {
    const MaterialTableView table = get_material_table(material.description, kind);
    const bool owned = *table.data != nullptr && is_table_memory(*table.data);
    // A shared table does not stop here even if it is long enough, because it must be copied
    // before it can be written.
    if (owned && *table.count >= count) {
        return;
    }
    const uint32_t entry_size = get_material_table_entry_size(kind);
    // A table never shrinks: asking for 1 entry of a shared table of 4 copies all 4.
    const uint32_t new_count = count > *table.count ? count : *table.count;
    auto* const block = static_cast<uint8_t*>(allocate_table_memory(new_count * entry_size, true));
    if (block == nullptr) {
        ZOLT_PANIC("Allocation of material table memory failed.");
    }
    // Compaction may have moved the old table: read the pointer again.
    const uint32_t old_bytes = *table.count * entry_size;
    // The old block is freed only after this copy, so its contents are still there.
    if (old_bytes != 0 && *table.data != nullptr) {
        std::memcpy(block, *table.data, old_bytes);
    }
    std::memset(block + old_bytes, 0, new_count * entry_size - old_bytes);
    // The answer from before the allocation still holds, since compaction brings owned tables back
    // into the same region.
    if (owned) {
        free_table_memory(*table.data, old_bytes);
    }
    *table.data = block;
    *table.count = new_count;
}

// Frees the owned tables and gives back the resource reference, leaving an empty default
// description, so a second call finds nothing to free.
void MaterialServer::clear_description(Material& material) {
    for (uint32_t kind = 0; kind < material_table_kind_count; ++kind) {
        const auto table_kind = static_cast<MaterialTableKind>(kind);
        const MaterialTableView table = get_material_table(material.description, table_kind);
        // Shared tables fail this test and are left to their resource.
        if (*table.data != nullptr && is_table_memory(*table.data)) {
            free_table_memory(*table.data, *table.count * get_material_table_entry_size(table_kind));
        }
    }
    // The lookup can fail if the resource is already gone, in which case there is no reference to
    // give back.
    if (material.description.resource != 0) {
        if (core::ServerObject* const resource = core::get_object(material.description.resource)) {
            core::resource_server.destroy_object_internal(resource);
        }
    }
    material.description = MaterialDescription{};
}

// For callers that may run while the server is not registered or that hold no handle; both cases
// give null.
Material* find_material(core::ObjectHandle handle) {
    return handle != 0 && material_server.is_registered() ? material_server.find_material(handle) : nullptr;
}

}  // namespace zolt::renderer
