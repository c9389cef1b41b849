#pragma once
// The sectors a light or shadow pass gathers: a set of sector indices (the
// slot of a sector's render record) and the sectors in the order they came,
// up to a capacity: 10 for a fake shadow's volume, 100 for the global
// light's cascades. The storage is the derived collector's own, so
// gathering allocates nothing. Main thread only, while a view is drawn.
#include <cstdint>

#include "zolt/renderer/view/visibility_context.h"

namespace zolt::renderer {

class SectorCollector {
public:
    SectorCollector(const SectorCollector&) = delete;
    SectorCollector& operator=(const SectorCollector&) = delete;

    // True when the sector was new and there was room for it.
    bool add(const servers::SectorRender* sector);
    bool contains(const servers::SectorRender* sector) const;
    bool is_full() const { return count_ >= capacity_; }
    uint32_t get_count() const { return count_; }
    const servers::SectorRender* get(uint32_t index) const { return sectors_[index]; }
    const SectorSet& get_set() const { return set_; }

protected:
    SectorCollector(const servers::SectorRender** sectors, uint32_t capacity)
        : sectors_(sectors), capacity_(capacity) {}
    ~SectorCollector() = default;

private:
    SectorSet set_;
    const servers::SectorRender** sectors_;
    uint32_t capacity_;
    uint32_t count_ = 0;
};

template <uint32_t capacity>
class FixedSectorCollector final : public SectorCollector {
public:
    FixedSectorCollector() : SectorCollector(storage_, capacity) {}

private:
    const servers::SectorRender* storage_[capacity] = {};
};

}  // namespace zolt::renderer
