/*
 * Caches mesh pointers by resource, entry and scale in chained hash buckets over a fixed array of
 * records. A record's next link serves the free list while it is unused and its bucket's chain
 * afterwards.
 */
#include "zolt/physics/physx_resource_instance.h"

namespace zolt::physics {

namespace {

// Truncation toward zero, saturating where a float leaves the 32-bit range.
uint32_t truncate_scale(float scale) {
    // The negated comparison is also true for NaN, which would otherwise reach the cast below,
    // where its conversion is undefined.
    if (!(scale > -2147483648.0f)) {
        return 0x80000000u;
    }
    if (!(scale < 2147483648.0f)) {
        return 0x7FFFFFFFu;
    }
    return static_cast<uint32_t>(static_cast<int32_t>(scale));
}

}  // namespace

uint32_t PhysXResourceInstanceCache::get_bucket(const PhysXResourceInstanceId& key) {
    // Scale 1.5, entry 2 and resource 100 sum to 103 before the mask, and so does scale 1.0;
    // lookup tells them apart by the full key. The mask needs bucket_count to be a power of two.
    return (truncate_scale(key.scale) + key.entry_index + key.resource_id) & (bucket_count - 1);
}

PhysXResourceInstanceCache::Record* PhysXResourceInstanceCache::lookup(const PhysXResourceInstanceId& key) {
    for (Record* record = buckets_[get_bucket(key)]; record != nullptr; record = record->next) {
        if (record->key == key) {
            return record;
        }
    }
    return nullptr;
}

PhysXResourceInstanceCache::Record* PhysXResourceInstanceCache::insert(const PhysXResourceInstanceId& key,
                                                                       uint32_t type, void* mesh) {
    // A known key has its type and mesh overwritten in place, even when the records are used up;
    // only a new key can then get null.
    Record* record = lookup(key);
    if (record == nullptr) {
        if (free_head_ == nullptr) {
            return nullptr;
        }
        record = free_head_;
        // Must come before next is pointed at the bucket's chain, or the rest of the free list
        // would be lost.
        free_head_ = record->next;
        Record*& head = buckets_[get_bucket(key)];
        record->next = head;
        head = record;
        record->key = key;
        ++used_count_;
    }
    record->type = type;
    record->mesh = mesh;
    return record;
}

void PhysXResourceInstanceCache::clear() {
    for (uint32_t index = 0; index < record_count; ++index) {
        // Threads all records into one free list in array order, the last ending it with null.
        // Mesh pointers are dropped, not freed.
        records_[index] = {index + 1 < record_count ? &records_[index + 1] : nullptr, {}, 0, nullptr};
    }
    for (Record*& head : buckets_) {
        head = nullptr;
    }
    free_head_ = &records_[0];
    used_count_ = 0;
}

}  // namespace zolt::physics
