// The aura detection pass over 3000 auras (90% small, 9% medium, 1% larger
// than an eighth of the mapped square; a tenth moving each pass), every aura
// interested in every other: the aura server's refresh and its pass up to
// the messages (cell-map enumeration, masks, box and shape tests), against Bullet's btDbvtBroadphase over the same
// boxes (its pair cache, then the same shape test on each pair) and against brute force over all pairs. Each side must
// find the same overlaps.
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <memory>
#include <random>
#include <vector>

#include "zolt/core/events/event_server.h"
#include "zolt/core/events/message.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/servers/aura_server.h"

namespace {

using namespace zolt;
using geometry::Vector3;
using servers::AuraShape;

constexpr uint32_t aura_count = 3000;
// A pass touches the indices that leave the same remainder by 10 as the pass number: pass 13 moves
// auras 3, 13, 23 up to 2993, which makes 300. AuraScene::move and the pass methods of both sides
// select by this same rule.
constexpr uint32_t moving_every = 10;
constexpr uint32_t overlap_clock = 1;

// The seed is fixed, so the benchmarks, which build a scene each, start from equal shapes. The
// index of a shape is its identity: both sides keep their own objects in the same order.
struct AuraScene {
    AuraScene() {
        std::mt19937 random(17);
        std::uniform_real_distribution<float> unit(0, 1);
        for (uint32_t index = 0; index < aura_count; ++index) {
            const float kind = unit(random);
            // One draw picks the size class and a second the size within it: 0.5 to 2 for the
            // small ones, 4 to 16 for the medium and 33 to 64 for the large.
            const float across = kind < 0.90f   ? 0.5f + 1.5f * unit(random)
                                 : kind < 0.99f ? 4 + 12 * unit(random)
                                                : 33 + 31 * unit(random);
            AuraShape shape;
            // Kinds 1, 2 and 3 take turns by index, so the mix of shapes doesn't depend on the
            // random numbers.
            shape.kind = static_cast<uint8_t>(1 + index % 3);
            shape.position = {unit(random) * 240 - 120, unit(random) * 240 - 120, unit(random) * 4};
            shape.size = shape.kind == servers::aura_shape::box ? Vector3{across, across, across}
                                                                : Vector3{across / 2, 0, across};
            shapes.push_back(shape);
        }
    }
    // A tenth of the auras step back and forth along x and y.
    void move(uint64_t pass) {
        const float step = (pass & 1) != 0 ? 0.3f : -0.3f;
        for (uint32_t index = pass % moving_every; index < aura_count; index += moving_every) {
            shapes[index].position.x += step;
            shapes[index].position.y += step;
        }
    }
    std::vector<AuraShape> shapes;
};

// The same scene as auras on placements, shape tests through the auras.
struct ZoltSide {
    // Registers the servers that the pass uses, then creates one aura and one placement for each
    // shape. The servers are global objects, so two of these must not live at the same time.
    explicit ZoltSide(const AuraScene& scene) {
        // The pass asks the clocks whether the auras' messages can be posted.
        core::event_server.register_server();
        // The mask is set before run_clocks, so that this run already finds it. Its bit belongs to
        // the same clock that the auras' message id names below.
        core::event_server.set_next_enabled_mask(core::get_clock_mask_bit(overlap_clock));
        core::event_server.run_clocks();
        core::placement_server.register_server();
        servers::aura_server.register_server();
        for (const AuraShape& shape : scene.shapes) {
            servers::Aura* const aura = servers::aura_server.create_aura();
            core::Placement* const placement = core::placement_server.create_placement();
            placement->set_world_position(shape.position);
            set_word(*aura, servers::aura_property::placement, placement->get_handle());
            set_word(*aura, servers::aura_property::shape, shape.kind);
            // Interest and category share the one bit, so the masks rule out no pair. The Bullet
            // side gets the same effect from group 1 and mask 1.
            set_word(*aura, servers::aura_property::interest_mask, 1);
            set_word(*aura, servers::aura_property::category_mask, 1);
            // The shift binds tighter than the bitwise or, so the clock number is moved into its
            // field first and then joined with the rest of the id.
            set_word(*aura, servers::aura_property::message_id,
                     0x00330000 | overlap_clock << core::message_clock_shift);
            core::Property size;
            const float floats[3] = {shape.size.x, shape.size.y, shape.size.z};
            size.set_floats(servers::aura_property::size, floats, 3);
            aura->set_property(servers::aura_property::size, size);
            // Keeps scene order, as pass() finds the placement of a moved shape by its index.
            placements.push_back(placement);
        }
    }
    // Unregisters in the reverse order of registration, so the aura server goes while the
    // placements and events it works with are still there.
    ~ZoltSide() {
        servers::aura_server.unregister_server();
        core::placement_server.unregister_server();
        core::event_server.unregister_server();
    }
    static void set_word(servers::Aura& aura, uint32_t id, uint32_t word) {
        core::Property property;
        property.set_u32(id, word);
        aura.set_property(id, property);
    }
    // Copies the positions of the moved tenth to their placements, refreshes the auras and counts
    // the reported pairs. The scene must have been moved with the same pass number; with another
    // one the wrong tenth would be copied and the placements would fall behind the scene.
    uint32_t pass(const AuraScene& scene, uint64_t pass_number) {
        for (uint32_t index = pass_number % moving_every; index < aura_count; index += moving_every) {
            placements[index]->set_world_position(scene.shapes[index].position);
        }
        // The refresh has to come between moving the placements and searching, or the search would
        // work on the positions of the pass before.
        servers::aura_server.update_aurae();
        uint32_t overlaps = 0;
        // Adds one for each call, so the count equals brute force only if a pair is reported once
        // and not once for each direction.
        servers::aura_server.find_overlaps([&](servers::Aura&, servers::Aura&, bool, bool) { ++overlaps; });
        return overlaps;
    }
    std::vector<core::Placement*> placements;
};

btVector3 to_bullet(const Vector3& v) {
    return {v.x, v.y, v.z};
}

// Bullet's broadphase over the bounding boxes of the same shapes, without a dynamics world. The
// dispatcher is made from the configuration, which is declared first and so outlives it.
struct BulletSide {
    explicit BulletSide(const AuraScene& scene) {
        dispatcher = std::make_unique<btCollisionDispatcher>(&configuration);
        for (uint32_t index = 0; index < aura_count; ++index) {
            const AuraShape& shape = scene.shapes[index];
            const Vector3 half = servers::get_aura_bounding_size(shape.kind, shape.size) * 0.5f;
            // The client pointer carries the shape's index instead of an address; pass() casts it
            // back to look the shape up. Index 0 becomes a null pointer, which does no harm as it
            // is never followed.
            proxies.push_back(broadphase.createProxy(to_bullet(shape.position - half), to_bullet(shape.position + half),
                                                     BOX_SHAPE_PROXYTYPE, reinterpret_cast<void*>(uintptr_t{index}), 1,
                                                     1, dispatcher.get()));
        }
    }
    uint32_t pass(const AuraScene& scene, uint64_t pass_number) {
        for (uint32_t index = pass_number % moving_every; index < aura_count; index += moving_every) {
            const AuraShape& shape = scene.shapes[index];
            const Vector3 half = servers::get_aura_bounding_size(shape.kind, shape.size) * 0.5f;
            broadphase.setAabb(proxies[index], to_bullet(shape.position - half), to_bullet(shape.position + half),
                               dispatcher.get());
        }
        // Brings the pair cache up to date with the boxes set above, so it must run before the
        // pairs are read.
        broadphase.calculateOverlappingPairs(dispatcher.get());
        btOverlappingPairCache* const cache = broadphase.getOverlappingPairCache();
        const int count = cache->getNumOverlappingPairs();
        btBroadphasePair* const pairs = cache->getOverlappingPairArrayPtr();
        uint32_t overlaps = 0;
        for (int index = 0; index < count; ++index) {
            const auto a = reinterpret_cast<uintptr_t>(pairs[index].m_pProxy0->m_clientObject);
            const auto b = reinterpret_cast<uintptr_t>(pairs[index].m_pProxy1->m_clientObject);
            // The cache lives on between passes and holds pairs of boxes, not of shapes. The exact
            // test decides which of them count, the same test that brute force uses.
            overlaps += servers::shapes_overlap(scene.shapes[a], scene.shapes[b]) ? 1 : 0;
        }
        return overlaps;
    }
    btDefaultCollisionConfiguration configuration;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    btDbvtBroadphase broadphase;
    std::vector<btBroadphaseProxy*> proxies;
};

// The reference for the other two. The boxes are worked out once per call, then each unordered
// pair is visited once because j starts after i: 3000 * 2999 / 2 = 4498500 pairs. Boxes that
// merely touch pass the filter, since the comparisons include equality, and go on to the shape
// test.
uint32_t brute_force_pass(const AuraScene& scene) {
    struct Bounds {
        Vector3 minimum, maximum;
    };
    std::vector<Bounds> bounds;
    bounds.reserve(aura_count);
    for (const AuraShape& shape : scene.shapes) {
        const Vector3 half = servers::get_aura_bounding_size(shape.kind, shape.size) * 0.5f;
        bounds.push_back({shape.position - half, shape.position + half});
    }
    uint32_t overlaps = 0;
    for (uint32_t i = 0; i < aura_count; ++i) {
        for (uint32_t j = i + 1; j < aura_count; ++j) {
            const Bounds &a = bounds[i], &b = bounds[j];
            if (a.minimum.x <= b.maximum.x && b.minimum.x <= a.maximum.x && a.minimum.y <= b.maximum.y &&
                b.minimum.y <= a.maximum.y && a.minimum.z <= b.maximum.z && b.minimum.z <= a.maximum.z) {
                overlaps += servers::shapes_overlap(scene.shapes[i], scene.shapes[j]) ? 1 : 0;
            }
        }
    }
    return overlaps;
}

void aura_pass_zolt(benchmark::State& state) {
    AuraScene scene;
    ZoltSide zolt_side(scene);
    const uint32_t expected = brute_force_pass(scene);
    // Pass 0 runs on the unmoved scene, so its count must equal the reference computed just
    // before. This happens once, outside the timed loop; on a mismatch no time is reported.
    if (zolt_side.pass(scene, 0) != expected) {
        state.SkipWithError("the cell map found other overlaps than brute force");
        return;
    }
    // Number 0 was used for the check, so the timed passes start at 1. Moving the scene is part of
    // the measured time in all three benchmarks.
    uint64_t pass_number = 1;
    for (auto _ : state) {
        scene.move(pass_number);
        benchmark::DoNotOptimize(zolt_side.pass(scene, pass_number));
        ++pass_number;
    }
}

void aura_pass_bullet(benchmark::State& state) {
    AuraScene scene;
    BulletSide bullet_side(scene);
    const uint32_t expected = brute_force_pass(scene);
    if (bullet_side.pass(scene, 0) != expected) {
        state.SkipWithError("Bullet's broadphase found other overlaps than brute force");
        return;
    }
    uint64_t pass_number = 1;
    for (auto _ : state) {
        scene.move(pass_number);
        benchmark::DoNotOptimize(bullet_side.pass(scene, pass_number));
        ++pass_number;
    }
}

// Runs without a check of its own, as it is the measure for the others.
void aura_pass_brute_force(benchmark::State& state) {
    AuraScene scene;
    uint64_t pass_number = 1;
    for (auto _ : state) {
        scene.move(pass_number);
        benchmark::DoNotOptimize(brute_force_pass(scene));
        ++pass_number;
    }
}

}  // namespace

BENCHMARK(aura_pass_zolt)->Name("aura_pass/zolt/3000")->Unit(benchmark::kMicrosecond);
BENCHMARK(aura_pass_bullet)->Name("aura_pass/bullet_dbvt/3000")->Unit(benchmark::kMicrosecond);
BENCHMARK(aura_pass_brute_force)->Name("aura_pass/brute_force/3000")->Unit(benchmark::kMicrosecond);
