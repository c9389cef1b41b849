#include <cstddef>
#include <new>

#include "libs/utility/fatal_error.h"
#include "zolt/renderer/batcher/render_request.h"
#include "zolt/renderer/materials/material.h"

namespace zolt::renderer {

namespace {

constexpr uint32_t no_free_request = 0xFFFFFFFF;

// Requests never handed out stay raw, zero pages of the program image: a
// frame that queues a few hundred touches only their pages.
alignas(64) std::byte request_storage[render_request_capacity * sizeof(RenderRequest)];

struct RequestPool {
    RenderRequest* const requests = reinterpret_cast<RenderRequest*>(request_storage);
    // Given back, the latest first; taken before any untouched one.
    uint32_t free_head = no_free_request;
    // Requests from here on were never handed out.
    uint32_t first_untouched = 0;
    uint32_t free_count = render_request_capacity;
};

RequestPool& get_pool() {
    static RequestPool pool;
    return pool;
}

}  // namespace

RenderRequest* const detail::render_requests = get_pool().requests;

RenderRequest* allocate_render_request() {
    RequestPool& pool = get_pool();
    uint32_t index = pool.free_head;
    if (index != no_free_request) {
        pool.free_head = pool.requests[index].next_free;
    } else if (pool.first_untouched < render_request_capacity) {
        index = pool.first_untouched++;
    } else {
        ZOLT_PANIC("out of memory");
    }
    --pool.free_count;
    RenderRequest* const request = new (&pool.requests[index]) RenderRequest{};
    request->heap_node.value = index;
    return request;
}

void free_render_request(RenderRequest* request) {
    RequestPool& pool = get_pool();
    const auto index = static_cast<uint32_t>(request - pool.requests);
    if (index >= render_request_capacity || request->heap_node.value != index) {
        ZOLT_PANIC("render request 0x%p is not from the pool", static_cast<const void*>(request));
    }
    request->next_free = pool.free_head;
    pool.free_head = index;
    ++pool.free_count;
}

uint32_t get_free_render_request_count() {
    return get_pool().free_count;
}

RenderRequest* make_render_request(const RenderInfo& info, const Stream* const* streams, uint16_t stream_word,
                                   Material* material, uint16_t first_index, uint16_t index_count) {
    RenderRequest* const request = allocate_render_request();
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
