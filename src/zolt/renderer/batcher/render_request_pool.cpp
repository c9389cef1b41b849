/*
 * Hands out render requests from one static array, takes them back, and fills new ones from a
 * drawable's RenderInfo. The block pool and the indexed lookup share the same storage, so a
 * request's index is its distance from the start of the array.
 */
#include <cstddef>
#include <new>

#include "libs/utility/fatal_error.h"
#include "libs/utility/fixed_memory_pool.h"
#include "zolt/renderer/batcher/render_request.h"
#include "zolt/renderer/materials/material.h"

namespace zolt::renderer {

namespace {

// Requests never handed out stay raw, zero pages of the program image: a
// frame that queues a few hundred touches only their pages.
alignas(64) std::byte request_storage[render_request_capacity * sizeof(RenderRequest)];

struct RequestPool {
    FixedMemoryPoolBase blocks{request_storage, sizeof(RenderRequest), render_request_capacity};
    // Kept here rather than in the pool, whose other users need no count.
    uint32_t free_count = render_request_capacity;
};

// Built on the first call, so a caller never meets a pool that is not constructed yet.
RequestPool& get_pool() {
    static RequestPool pool;
    return pool;
}

}  // namespace

RenderRequest* const detail::render_requests = reinterpret_cast<RenderRequest*>(request_storage);

RenderRequest* allocate_render_request() {
    RequestPool& pool = get_pool();
    // The braces put each field back to its default, so a reused block keeps no light count or
    // found setup from its last request.
    RenderRequest* const request = new (pool.blocks.allocate(sizeof(RenderRequest))) RenderRequest{};
    --pool.free_count;
    // The subtraction counts whole requests, not bytes: a block 3 * sizeof(RenderRequest) bytes in
    // gets index 3.
    request->heap_node.value = static_cast<uint32_t>(request - detail::render_requests);
    return request;
}

void free_render_request(RenderRequest* request) {
    // A pointer one request below the array gives -1, which becomes 0xFFFFFFFF and fails the range
    // test. The heap node's value must still be the index set at allocation, so users of a request
    // must not change it.
    const auto index = static_cast<uint32_t>(request - detail::render_requests);
    if (index >= render_request_capacity || request->heap_node.value != index) {
        ZOLT_PANIC("render request 0x%p is not from the pool", static_cast<const void*>(request));
    }
    RequestPool& pool = get_pool();
    pool.blocks.free(request);
    ++pool.free_count;
}

uint32_t get_free_render_request_count() {
    return get_pool().free_count;
}

RenderRequest* make_render_request(const RenderInfo& info, const Stream* const* streams, uint16_t stream_word,
                                   Material* material, uint16_t first_index, uint16_t index_count) {
    RenderRequest* const request = allocate_render_request();
    // The material is read here and so must not be null. The sort key, sort bytes and pass slot
    // stay at their defaults.
    request->shader_index = static_cast<uint16_t>(material->description.shader_index);
    request->object_id = info.object_id;
    request->clip_rectangle = info.clip_rectangle;
    request->view_depth = info.view_depth;
    request->eye_distance = info.eye_distance;
    request->mesh = info.mesh;
    request->part_index = info.part_index;
    request->material = material;
    request->streams = streams;
    request->stream_word = stream_word;
    request->scale_value = info.scale.x;
    request->occlusion_query = info.occlusion_query;
    request->position = info.position;
    request->rotation = info.rotation;
    request->value_provider = info.value_provider;
    request->first_index = first_index;
    request->index_count = index_count;
    request->light_list = info.light_list;
    return request;
}

}  // namespace zolt::renderer
