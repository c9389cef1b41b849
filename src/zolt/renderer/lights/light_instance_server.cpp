/*
 * Carries instance changes over to the render records that hang in the sectors' light lists. Each
 * pool slot has one record at the same index. Instances queue themselves in a ring of changed
 * ones, and update drains it, moving each record to the list that its light and sector now call
 * for. Two hooks feed this from outside: light events reach every instance of the light, and a
 * sector record about to be cleared first has its light records unlinked.
 */
#include "zolt/core/object_server/server_base.h"
#include "zolt/navigation/sector.h"
#include "zolt/renderer/lights/light_instance.h"
#include "zolt/renderer/lights/light_server.h"

namespace zolt::renderer {

LightInstanceServer light_instance_server;

namespace {

void answer_light(Light& light, LightInstanceEvent event) {
    if (event == LightInstanceEvent::destroy) {
        // Takes the head afresh each time, because finalizing an instance detaches it and moves
        // first_instance on; a saved next pointer could name an instance already gone.
        while (LightInstance* const instance = light.first_instance) {
            core::destroy_object(instance);
            // A destroy that did not reach the instance must not loop forever.
            if (light.first_instance == instance) {
                instance->finalize();
            }
        }
        return;
    }
    LightInstance* const first = light.first_instance;
    if (first == nullptr) {
        return;
    }
    LightInstance* instance = first;
    do {
        LightInstance* const next = instance->next_of_light;
        switch (event) {
        case LightInstanceEvent::attach:
            instance->set_active(1);
            break;
        case LightInstanceEvent::detach:
            instance->set_active(0);
            break;
        default:
            instance->relight();
            // Moving between the static and dynamic sets, or between the
            // type lists, happens at the next update.
            light_instance_server.link_changed(*instance);
            break;
        }
        instance = next;
    } while (instance != first);
}

void forget_sector_render(servers::SectorRender& record) {
    light_instance_server.forget_sector_render(record);
}

}  // namespace

uint32_t LightInstanceServer::get_slot_index(const LightInstance& instance) const {
    // Relies on the pool's slots lying in one array, so that the pointer difference is the slot
    // number that also indexes renders_.
    return static_cast<uint32_t>(&instance - &const_cast<LightInstanceServer*>(this)->get_slot(0));
}

LightInstance* LightInstanceServer::create_instance(core::ObjectHandle light) {
    if (!is_registered() || light_server.find_light(light) == nullptr) {
        return nullptr;
    }
    return static_cast<LightInstance*>(create_object_internal(light));
}

void LightInstanceServer::register_server() {
    PooledServer::register_server();
    changed_head_ = nullptr;
    for (LightInstanceRender& record : renders_) {
        record = LightInstanceRender{};
    }
    light_server.light_instances_hook = &answer_light;
    servers::sector_render_release_hook = &renderer::forget_sector_render;
}

void LightInstanceServer::unregister_server() {
    PooledServer::unregister_server();
    // Sector records point into renders_, so every linked record leaves its ring before the server
    // goes idle.
    for (uint32_t slot = 0; slot < get_built_slot_count(); ++slot) {
        unlink_render(renders_[slot]);
        LightInstance& instance = get_slot(slot);
        instance.next_changed = instance.previous_changed = &instance;
        instance.state = light_state::released;
    }
    changed_head_ = nullptr;
    // Cleared only while it is still this server's own function, so a hook installed by someone
    // else stays.
    if (light_server.light_instances_hook == &answer_light) {
        light_server.light_instances_hook = nullptr;
    }
    if (servers::sector_render_release_hook == &renderer::forget_sector_render) {
        servers::sector_render_release_hook = nullptr;
    }
}

void LightInstanceServer::link_changed(LightInstance& instance) {
    // A self-linked instance is either outside the ring or its only member, and the head tells the
    // two apart. Queuing twice therefore does nothing, and callers need not check.
    if (instance.next_changed != &instance || changed_head_ == &instance) {
        return;
    }
    if (changed_head_ == nullptr) {
        changed_head_ = &instance;
        return;
    }
    LightInstance* const tail = changed_head_->previous_changed;
    instance.previous_changed = tail;
    instance.next_changed = changed_head_;
    tail->next_changed = &instance;
    changed_head_->previous_changed = &instance;
}

void LightInstanceServer::unlink_changed(LightInstance& instance) {
    // The same ambiguity as in link_changed: self-linked and head means the last one queued,
    // self-linked and not head means not queued at all.
    if (instance.next_changed == &instance) {
        if (changed_head_ == &instance) {
            changed_head_ = nullptr;
        }
        return;
    }
    if (changed_head_ == &instance) {
        changed_head_ = instance.next_changed;
    }
    instance.previous_changed->next_changed = instance.next_changed;
    instance.next_changed->previous_changed = instance.previous_changed;
    instance.next_changed = instance.previous_changed = &instance;
}

void LightInstanceServer::unlink_render(LightInstanceRender& record) {
    if (record.sector == nullptr) {
        return;
    }
    // The list is found from the record's own static_set and list_index, so these must still hold
    // the values it was linked with. Static lights are in row 0, dynamic ones in row 1.
    LightInstanceRender*& head = record.sector->lights[record.static_set != 0 ? 0 : 1][record.list_index];
    if (record.next == &record) {
        head = nullptr;
    } else {
        if (head == &record) {
            head = record.next;
        }
        record.previous->next = record.next;
        record.next->previous = record.previous;
    }
    record.next = record.previous = nullptr;
    // A null sector is what marks the record as unlinked, which makes a second call harmless.
    record.sector = nullptr;
}

// The instances keep their sector handle and are not queued here; a record returns to a list only
// after a later link_changed.
void LightInstanceServer::forget_sector_render(servers::SectorRender& sector) {
    for (LightInstanceRender& record : renders_) {
        if (record.sector == &sector) {
            unlink_render(record);
        }
    }
}

void LightInstanceServer::object_created(core::ServerObject* object) {
    static_cast<LightInstance*>(object)->state = light_state::live;
}

void LightInstanceServer::object_loaded(core::ServerObject* object) {
    static_cast<LightInstance*>(object)->state = light_state::live;
}

void LightInstanceServer::object_destroyed(core::ServerObject* object) {
    auto* const instance = static_cast<LightInstance*>(object);
    // The record stays linked until update sees this state and takes it out.
    instance->state = light_state::destroyed;
    link_changed(*instance);
}

void LightInstanceServer::object_released(core::ServerObject* object) {
    auto* const instance = static_cast<LightInstance*>(object);
    LightInstanceRender& record = get_render(*instance);
    // Unlinking has to precede the reset: a cleared record no longer knows its list, and its
    // neighbours would go on pointing at it.
    unlink_render(record);
    record = LightInstanceRender{};
    unlink_changed(*instance);
    instance->state = light_state::released;
}

void LightInstanceServer::update() {
    if (changed_head_ == nullptr) {
        return;
    }
    // The tail is fixed before the walk, so an instance queued behind it meanwhile waits for the
    // next update. Each pass removes the head, which brings the next one forward.
    LightInstance* const last = changed_head_->previous_changed;
    for (bool done = false; !done && changed_head_ != nullptr;) {
        LightInstance& instance = *changed_head_;
        done = &instance == last;
        LightInstanceRender& record = get_render(instance);
        if (instance.state == light_state::destroyed) {
            unlink_render(record);
        } else {
            record.instance_mask = instance.instance_mask;
            // Null for an instance that is off, has no light or has no sector; the record is then
            // unlinked below and not linked again.
            servers::SectorRender* const sector =
                instance.active != 0 && instance.light != nullptr && instance.sector != 0 &&
                        servers::sector_server.is_registered()
                    ? servers::sector_server.find_render_record(instance.sector)
                    : nullptr;
            const uint8_t static_set = instance.light != nullptr && instance.light->dynamic == 0 ? 1 : 0;
            const uint8_t list_index = instance.light != nullptr ? instance.light->type : 0;
            // When only the mask changed, the record keeps its place in the ring.
            const bool same = record.sector != nullptr && record.sector == sector &&
                              record.static_set == static_set && record.list_index == list_index;
            if (!same) {
                // Must run before static_set and list_index are overwritten, since it finds the
                // old list by them. A light turned from static to dynamic leaves row 0 here and
                // enters row 1 below.
                unlink_render(record);
                if (sector != nullptr && list_index < servers::light_list_type_count) {
                    record.light = &light_server.get_render(*instance.light);
                    record.sector = sector;
                    record.static_set = static_set;
                    record.list_index = list_index;
                    LightInstanceRender*& head = sector->lights[static_set != 0 ? 0 : 1][list_index];
                    // The first record forms a ring with itself, the case that unlink_render
                    // recognizes by next == &record; later ones go in at the tail.
                    if (head == nullptr) {
                        head = record.next = record.previous = &record;
                    } else {
                        record.previous = head->previous;
                        record.next = head;
                        head->previous->next = &record;
                        head->previous = &record;
                    }
                }
            }
        }
        unlink_changed(instance);
    }
}

}  // namespace zolt::renderer
