#pragma once
// The cache of SDK meshes made from physics resources, keyed by resource,
// entry and scale: 1024 buckets over 4096 records that live inside the
// physics server, so the cache never allocates. Records are taken from the
// head of a free list that emptying rebuilds in array order. Main thread
// only.
#include <cstdint>

namespace zolt::physics {

struct PhysXResourceInstanceId {
    uint32_t resource_id = 0;
    uint32_t entry_index = 0;
    float scale = 1.0f;

    bool operator==(const PhysXResourceInstanceId& other) const {
        return resource_id == other.resource_id && entry_index == other.entry_index && scale == other.scale;
    }
};

namespace instance_type {
constexpr uint32_t convex_mesh = 0, triangle_mesh = 1, cloth_mesh = 2;
}  // namespace instance_type

class PhysXResourceInstanceCache {
public:
    static constexpr uint32_t record_count = 4096;
    static constexpr uint32_t bucket_count = 1024;

    struct Record {
        Record* next;
        PhysXResourceInstanceId key;
        uint32_t type;
        void* mesh;
    };

    PhysXResourceInstanceCache() { clear(); }
    PhysXResourceInstanceCache(const PhysXResourceInstanceCache&) = delete;
    PhysXResourceInstanceCache& operator=(const PhysXResourceInstanceCache&) = delete;

    // (the scale truncated toward zero + entry + resource) AND 0x3FF.
    static uint32_t get_bucket(const PhysXResourceInstanceId& key);

    Record* lookup(const PhysXResourceInstanceId& key);
    // Replaces the type and mesh of an existing key; null when all records
    // are in use.
    Record* insert(const PhysXResourceInstanceId& key, uint32_t type, void* mesh);
    // Visits every record, bucket by bucket, each chain from its head.
    template <typename Visit>
    void for_each(Visit visit) {
        for (Record* head : buckets_) {
            for (Record* record = head; record != nullptr; record = record->next) {
                visit(*record);
            }
        }
    }
    // All records back on the free list in array order, every bucket empty.
    void clear();

    uint32_t get_record_index(const Record* record) const { return static_cast<uint32_t>(record - records_); }
    uint32_t get_used_count() const { return used_count_; }

private:
    Record records_[record_count];
    Record* buckets_[bucket_count];
    Record* free_head_ = nullptr;
    uint32_t used_count_ = 0;
};

}  // namespace zolt::physics
