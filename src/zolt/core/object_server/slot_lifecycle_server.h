#pragma once
// A pooled server whose objects each keep a render record in the same slot,
// copied from the object once per frame while the object is on the dirty
// list. An object is live from creation or load, dead once destroyed (dirty,
// so the render side sees it go) and free when the rendering side lets go of
// it, which is also when its record is reset. T has a state (free, live,
// dead) and an is_dirty flag. Main (rendering) thread only.
#include <cstdint>

#include "zolt/core/object_server/dirty_slot_list.h"
#include "zolt/core/object_server/pooled_server.h"

namespace zolt::core {

template <typename T, typename Record, uint32_t N>
class SlotLifecycleServer : public PooledServer<T, N> {
public:
    using State = decltype(T::state);

    void object_created(ServerObject* object) override { become_live(as_typed(object)); }
    void object_loaded(ServerObject* object) override { become_live(as_typed(object)); }
    void object_destroyed(ServerObject* object) override {
        T& typed = as_typed(object);
        typed.state = State::dead;
        note_slots_changed();
        mark_dirty(typed);
    }
    // The render record may be drawn from until the rendering side releases it.
    bool is_object_in_use(ServerObject* object, bool on_rendering_thread) override { return !on_rendering_thread; }
    void object_released(ServerObject* object) override {
        T& typed = as_typed(object);
        reset_record(typed.get_slot());
        dirty_.remove(typed.is_dirty, typed.get_slot());
        typed.state = State::free;
        note_slots_changed();
    }

    void mark_dirty(T& object) { dirty_.mark(object.is_dirty, object.get_slot()); }
    // Gives back what the slot's record holds and blanks it.
    virtual void reset_record(uint32_t slot) = 0;
    Record& get_record(uint32_t slot) { return records_[slot]; }
    // From the pool position: a destroyed object's handle already names the
    // next slot's free value.
    uint32_t get_slot_of(const T& object) { return static_cast<uint32_t>(&object - &this->get_slot(0)); }

protected:
    // slots_changed, when given, is set whenever an object becomes live or
    // leaves its slot.
    explicit SlotLifecycleServer(uint32_t type, bool* slots_changed = nullptr)
        : PooledServer<T, N>(type), slots_changed_(slots_changed) {}

    // A server just registered: blank records, nothing dirty.
    void clear_records() {
        for (Record& record : records_) {
            record = Record{};
        }
        dirty_.clear();
    }
    // After the objects are gone: records still waiting for the rendering
    // side give back what they hold.
    void reset_all_records() {
        for (uint32_t slot = 0; slot < N; ++slot) {
            reset_record(slot);
        }
        dirty_.clear();
    }
    // Each dirty object in change order, its flag cleared first, then the
    // list emptied; an object marked during the walk is walked too.
    template <typename Visit>
    void take_dirty_slots(Visit visit) {
        for (uint32_t index = 0; index < dirty_.size(); ++index) {
            const uint16_t slot = dirty_[index];
            T& object = this->get_slot(slot);
            object.is_dirty = false;
            visit(object, records_[slot], slot);
        }
        dirty_.clear();
    }

    Record records_[N];
    DirtySlotList<N> dirty_;

private:
    static T& as_typed(ServerObject* object) { return *static_cast<T*>(object); }
    void become_live(T& object) {
        object.state = State::live;
        note_slots_changed();
    }
    void note_slots_changed() {
        if (slots_changed_ != nullptr) {
            *slots_changed_ = true;
        }
    }

    bool* slots_changed_;
};

}  // namespace zolt::core
