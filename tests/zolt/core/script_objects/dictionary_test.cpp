/*
 * Tests a script dictionary that is a hash table packed into one block of 32-bit words: two words
 * per bucket, then an extra area for vector components. Dictionaries come from the server, which
 * the fixture registers first, and are checked both by looking properties up and by comparing raw
 * block words, so behaviour and stored layout are pinned together. Two seeded random walks hold it
 * to a map model and to a digest. The rest covers saving and loading, refusal of inconsistent
 * records, pool compaction and lookups along parent links. After a test the fixture checks that
 * the pool is whole again.
 */
#include "zolt/core/script_objects/dictionary.h"
#include "zolt/core/object_server/property_ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <random>
#include <unordered_map>
#include <vector>

#include "support/byte_streams.h"
#include "support/child_process.h"
#include "support/server_ring.h"
#include "zolt/core/object_server/inherited_property.h"
#include "zolt/core/script_objects/dictionary_server.h"
#include "zolt/core/streams/load_stream_memory.h"
#include "zolt/core/streams/save_stream_memory.h"

namespace zolt::core {
namespace {

// In a stored entry these bits hold the index of the next bucket in its chain, so they are masked
// out when two ids are compared: 0x3AB0010 and 0x3000010 name the same property.
constexpr uint32_t link_bits = 0x00FF0000u;

// Takes raw bits, so a float goes in as its pattern: 0x3F800000 under type 0x05 reads back as
// 1.0f.
Property make_scalar(uint32_t id, uint32_t word) {
    Property property;
    property.set_u32(id, word);
    return property;
}

// Hands over four lanes whatever type the id has. The dictionary keeps as many as the type needs:
// four for 0x40, three for 0x30, and the first lane alone for a scalar id, which is how some tests
// below use it with 0x3000000 ids.
Property make_vector(uint32_t id, float x, float y = 0, float z = 0, float w = 0) {
    const float lanes[4] = {x, y, z, w};
    Property property;
    property.set_floats(id, lanes, 4);
    return property;
}

// Copies the block, so the result still shows the old state after an edit changes or replaces it.
// The byte size is divided by 4 to count words, and the braces pick the iterator-pair constructor
// because pointers do not convert to uint32_t.
std::vector<uint32_t> block_words(const Dictionary& dictionary) {
    const uint32_t* block = dictionary.get_block();
    return {block, block + dictionary.get_block_size() / 4};
}

// Looks at what the pool reports as free blocks and gives 0 when it reports none. Blocks parked in
// a size-class list are not among them, so a result equal to the pool size means that nothing is
// allocated or parked.
uint32_t largest_free_block() {
    uint32_t largest = 0;
    dictionary_server.get_pool().for_each_free_block([&](void*, uint32_t size) { largest = std::max(largest, size); });
    return largest;
}

class DictionaryTest : public ::testing::Test {
protected:
    // Registration is repeated for each test, so a test starts from an empty pool and an empty
    // live list.
    void SetUp() override { dictionary_server.register_server(); }
    void TearDown() override {
        test::unregister_all_servers();
        // Every block went back, and the size-class lists with them.
        EXPECT_EQ(largest_free_block(), dictionary_pool_size);
    }
    // Static so that lambdas without a capture can call it too. The default argument 0 gives one
    // bucket.
    static Dictionary* create(uint32_t bucket_count = 0) { return dictionary_server.create_dictionary(bucket_count); }
};

// The top byte of an id is its type and the low 16 bits are its key. A lookup with a type must
// match both; a lookup with a zero type byte matches on the key and returns the stored typed id,
// as 0x20 finds 0x30000020 here.
TEST_F(DictionaryTest, ScalarsAndVectorsAnswerByTypedIdOrBareKey) {
    Dictionary* dictionary = create();
    EXPECT_EQ(dictionary->get_bucket_count(), 1u);
    EXPECT_TRUE(dictionary->set_property(0x3000010, make_scalar(0x3000010, 77)));
    EXPECT_TRUE(dictionary->set_property(0x30000020, make_vector(0x30000020, 1, 2, 3)));

    Property out;
    ASSERT_TRUE(dictionary->get_property(0x3000010, out));
    EXPECT_EQ(out.id, 0x3000010u);
    EXPECT_EQ(out.get_u32(), 77u);
    ASSERT_TRUE(dictionary->get_property(0x20, out));
    EXPECT_EQ(out.id, 0x30000020u);
    EXPECT_EQ(out.get_vector().x, 1.0f);
    EXPECT_EQ(out.get_vector().z, 3.0f);
    EXPECT_EQ(out.value[3], 0u);
    // Bits 16-23 of an id are not part of what a dictionary keeps.
    EXPECT_TRUE(dictionary->get_property(0x3AB0010, out));
    // The first id has a stored key under the wrong type, the second a stored type with a key that
    // was not set. Both must miss.
    EXPECT_FALSE(dictionary->get_property(0x4000010, out));
    EXPECT_FALSE(dictionary->get_property(0x3000011, out));

    // Overwriting a vector reuses its words.
    EXPECT_TRUE(dictionary->set_property(0x30000020, make_vector(0x30000020, 4, 5, 6)));
    // Storing the vector a second time in fresh words would make this 6.
    EXPECT_EQ(dictionary->get_extra_used(), 3u);
    ASSERT_TRUE(dictionary->get_property(0x30000020, out));
    EXPECT_EQ(out.get_vector().y, 5.0f);
}

// A write of a new key into a full table adds two buckets, so 1 becomes 3. The first write finds
// the single bucket free and leaves the count alone; the entry from before the growth must still
// be found afterwards.
TEST_F(DictionaryTest, SecondInsertIntoOneBucketGrowsToThree) {
    Dictionary* dictionary = create(1);
    EXPECT_TRUE(dictionary->set_property(0x3000001, make_scalar(0x3000001, 10)));
    EXPECT_EQ(dictionary->get_bucket_count(), 1u);
    EXPECT_TRUE(dictionary->set_property(0x3000002, make_scalar(0x3000002, 20)));
    EXPECT_EQ(dictionary->get_bucket_count(), 3u);
    Property out;
    ASSERT_TRUE(dictionary->get_property(0x3000001, out));
    EXPECT_EQ(out.get_u32(), 10u);
    ASSERT_TRUE(dictionary->get_property(0x3000002, out));
    EXPECT_EQ(out.get_u32(), 20u);
}

// A key belongs to one type at a time. Writing or removing it under another type fails instead of
// replacing the entry, so a caller has to remove the old property first to change its type.
TEST_F(DictionaryTest, SameKeyWithAnotherTypeIsRefusedAndTheBareKeyAnswersTheFirst) {
    Dictionary* dictionary = create();
    ASSERT_TRUE(dictionary->set_property(0x5000009, make_scalar(0x5000009, 0x3F800000)));
    // Comparing whole blocks shows that a refusal leaves links, free buckets and extra words as
    // they were, which a lookup alone would not reveal.
    const std::vector<uint32_t> before = block_words(*dictionary);
    EXPECT_FALSE(dictionary->set_property(0x3000009, make_scalar(0x3000009, 1)));
    EXPECT_FALSE(dictionary->set_property(0x30000009, make_vector(0x30000009, 1, 2, 3)));
    EXPECT_EQ(block_words(*dictionary), before);
    EXPECT_FALSE(dictionary->remove_property(0x3000009));
    Property out;
    ASSERT_TRUE(dictionary->get_property(9, out));
    EXPECT_EQ(out.id, 0x5000009u);
    EXPECT_EQ(out.get_float(), 1.0f);
}

// The type byte is checked before anything is stored, so a refused id leaves no entry and no
// change in the words, even in an empty dictionary with a free bucket.
TEST_F(DictionaryTest, IdsOfNoValueTypeAreRefused) {
    Dictionary* dictionary = create();
    const std::vector<uint32_t> before = block_words(*dictionary);
    // A bare key would be stored with a zero type byte, the free-bucket mark;
    // the others are no value type, and 0x50-0x70 would need 5 to 7 words.
    for (uint32_t id :
         {0x00000005u, 0x00FF0005u, 0x06000005u, 0x10000005u, 0x43000005u, 0x50000005u, 0x70000005u, 0xFF000005u}) {
        EXPECT_FALSE(dictionary->set_property(id, make_scalar(id, 1))) << std::hex << id;
    }
    EXPECT_EQ(block_words(*dictionary), before);
    EXPECT_EQ(dictionary->count_properties(), 0u);
}

// Shows the exact fit after a removal: the table is rebuilt with one bucket less and without the
// words the removed vector owned.
TEST_F(DictionaryTest, ThreeWordVectorUsesTheExtraAreaAndRemovalGivesItBack) {
    Dictionary* dictionary = create(3);
    ASSERT_TRUE(dictionary->set_property(0x3000001, make_scalar(0x3000001, 5)));
    ASSERT_TRUE(dictionary->set_property(0x30000002, make_vector(0x30000002, 1, 2, 3)));
    EXPECT_EQ(dictionary->get_extra_capacity(), 3u);
    EXPECT_EQ(dictionary->get_extra_used(), 3u);
    // Three buckets of 8 bytes and three extra words of 4 bytes make 36 bytes.
    EXPECT_EQ(dictionary->get_block_size(), 3u * 8 + 3 * 4);
    // The value word indexes the block: the vector's words follow the buckets.
    const std::vector<uint32_t> words = block_words(*dictionary);
    float x;
    // Word 6 is the first after 3 buckets of 2 words. The copy reads its bits as a float without
    // breaking the aliasing rules.
    std::memcpy(&x, &words[6], 4);
    EXPECT_EQ(x, 1.0f);

    ASSERT_TRUE(dictionary->remove_property(0x30000002));
    // From 3 buckets to 2, although one bucket was already free before the removal: the count
    // drops by one per removed entry and does not shrink to the number of entries.
    EXPECT_EQ(dictionary->get_bucket_count(), 2u);
    EXPECT_EQ(dictionary->get_extra_capacity(), 0u);
    EXPECT_EQ(dictionary->get_extra_used(), 0u);
    Property out;
    EXPECT_FALSE(dictionary->get_property(0x30000002, out));
    ASSERT_TRUE(dictionary->get_property(1, out));
    EXPECT_EQ(out.get_u32(), 5u);
    // Removing the last entry keeps one bucket.
    ASSERT_TRUE(dictionary->remove_property(1));
    // Key 1 was just removed by its bare key, so the typed id must fail as well. The count stays
    // at 1 because a home is the key modulo the bucket count, which must not be 0.
    EXPECT_FALSE(dictionary->remove_property(0x3000001));
    EXPECT_EQ(dictionary->get_bucket_count(), 1u);
}

// The home bucket of a key is the key modulo the bucket count, and a chain must be reachable from
// its home. An entry sitting in a bucket that is another key's home therefore has to give way when
// that key is added.
TEST_F(DictionaryTest, EntryDisplacedFromAnotherHomeMovesWhenItsHomeEntryArrives) {
    Dictionary* dictionary = create(3);
    // Keys 1 and 4 share home 1; 4 takes the free head, bucket 2, which is
    // the home of key 2. Bucket 0 is left, a free ring of one.
    ASSERT_TRUE(dictionary->set_property(0x3000001, make_scalar(0x3000001, 11)));
    ASSERT_TRUE(dictionary->set_property(0x3000004, make_scalar(0x3000004, 44)));
    // An entry word reads as type, link, key. 0x3020001 is type 3, key 1, linking to bucket 2;
    // 0x3010004 there is key 4, linking back to bucket 1. Chains are rings, so the last entry
    // points at its home. The two zeros are free bucket 0, linked to itself.
    EXPECT_EQ(block_words(*dictionary), (std::vector<uint32_t>{0, 0, 0x3020001, 11, 0x3010004, 44}));
    ASSERT_TRUE(dictionary->set_property(0x3000002, make_scalar(0x3000002, 22)));
    // Key 4 moved to bucket 0 and key 1 links to it there.
    EXPECT_EQ(block_words(*dictionary), (std::vector<uint32_t>{0x3010004, 44, 0x3000001, 11, 0x3020002, 22}));
    Property out;
    for (auto [key, value] : {std::pair{1u, 11u}, {2u, 22u}, {4u, 44u}}) {
        ASSERT_TRUE(dictionary->get_property(key, out)) << key;
        EXPECT_EQ(out.get_u32(), value);
    }
    // Key 1 is the head of the chain that holds key 4. After the removal two buckets remain and
    // key 4 has home 0, so it must be found through a new chain.
    EXPECT_TRUE(dictionary->remove_property(0x3000001));
    ASSERT_TRUE(dictionary->get_property(4, out));
    EXPECT_EQ(out.get_u32(), 44u);
}

// A rebuild places each home's lowest key in its home bucket, then the other
// keys by key; an id added after it without a rebuild lands where adding it
// to that block puts it.
TEST_F(DictionaryTest, RebuildPlacesHomesFirstThenTheRestByKey) {
    // Six buckets with five keys leave one free, so the removal below gives five buckets with four
    // entries, and the rebuilt table still has a free bucket to show.
    Dictionary* dictionary = create(6);
    for (uint32_t key : {15u, 2u, 10u, 5u, 1u}) {
        ASSERT_TRUE(dictionary->set_property(0x3000000 | key, make_scalar(0x3000000 | key, key * 10)));
    }
    // Five buckets: keys 5, 10 and 15 share home 0, key 1 has home 1.
    ASSERT_TRUE(dictionary->remove_property(0x3000002));
    // Keys 5 and 1 take their homes 0 and 1, then 10 and 15 fill buckets 2 and 3. Each later key
    // is linked in right behind the home, so the chain runs 0, 3, 2 and back to 0. Free bucket 4
    // stores its links as word indexes, and 4 * 2 gives the two 8s.
    EXPECT_EQ(block_words(*dictionary),
              (std::vector<uint32_t>{0x3030005, 50, 0x3010001, 10, 0x300000A, 100, 0x302000F, 150, 8, 8}));
    EXPECT_EQ(dictionary->get_free_head(), 4u);
    // 0x14 is key 20 with home 0. It takes free bucket 4 and goes in right behind the home: bucket
    // 0 now links to 4, and bucket 4 to 3, where bucket 0 pointed before. No other entry moves.
    ASSERT_TRUE(dictionary->set_property(0x3000014, make_scalar(0x3000014, 200)));
    const std::vector<uint32_t> added = {0x3040005, 50, 0x3010001, 10, 0x300000A, 100, 0x302000F, 150, 0x3030014, 200};
    EXPECT_EQ(block_words(*dictionary), added);

    // The same edits with the block never read before the end.
    Dictionary* unread = create(6);
    for (uint32_t key : {15u, 2u, 10u, 5u, 1u}) {
        ASSERT_TRUE(unread->set_property(0x3000000 | key, make_scalar(0x3000000 | key, key * 10)));
    }
    ASSERT_TRUE(unread->remove_property(0x3000002));
    ASSERT_TRUE(unread->set_property(0x3000014, make_scalar(0x3000014, 200)));
    // Equality with the first dictionary shows that reading the block between edits, as the checks
    // above did, has no influence on where entries end up.
    EXPECT_EQ(block_words(*unread), added);
}

// Bucket count, free head and the two extra counts are saved as one byte each, which is where the
// limit of 255 comes from. A write that would pass it must fail without leaving a half-grown
// table.
TEST_F(DictionaryTest, GrowthPastTheEightBitLimitsIsRefusedAndChangesNothing) {
    Dictionary* dictionary = create();
    // Growth from 1 in steps of two passes through odd counts and ends at exactly 255, with every
    // bucket taken. The largest key is 254 * 7 = 1778, below the 0x1000 tried next, so that one is
    // new.
    for (uint32_t key = 0; key < dictionary_bucket_limit; ++key) {
        ASSERT_TRUE(dictionary->set_property(0x3000000 | key * 7, make_scalar(0x3000000 | key * 7, key)));
    }
    EXPECT_EQ(dictionary->get_bucket_count(), 255u);
    std::vector<uint32_t> before = block_words(*dictionary);
    EXPECT_FALSE(dictionary->set_property(0x3001000, make_scalar(0x3001000, 1)));
    EXPECT_EQ(block_words(*dictionary), before);
    EXPECT_EQ(dictionary->get_bucket_count(), 255u);
    // Existing entries can still change.
    EXPECT_TRUE(dictionary->set_property(0x3000007, make_scalar(0x3000007, 99)));

    Dictionary* vectors = create();
    // 63 vectors of four words use 252 of the 255 extra words while the bucket count is still far
    // from its limit, so the refusal below comes from the extra area alone.
    for (uint32_t key = 0; key < 63; ++key) {
        ASSERT_TRUE(vectors->set_property(0x40000000 | key, make_vector(0x40000000 | key, 1, 2, 3, 4)));
    }
    EXPECT_EQ(vectors->get_extra_used(), 252u);
    before = block_words(*vectors);
    // 252 + 4 = 256 is one too many. The three-word vector after it brings the area to exactly
    // 255, and a scalar still fits then because its value lives in the bucket and takes no extra
    // word.
    EXPECT_FALSE(vectors->set_property(0x40000100, make_vector(0x40000100, 1, 2, 3, 4)));
    EXPECT_EQ(block_words(*vectors), before);
    EXPECT_TRUE(vectors->set_property(0x30000100, make_vector(0x30000100, 1, 2, 3)));
    EXPECT_EQ(vectors->get_extra_used(), 255u);
    EXPECT_TRUE(vectors->set_property(0x5000200, make_scalar(0x5000200, 0)));
}

// A count above 255 is not clamped to the limit, nor cut to its low byte, which would turn 256
// into 0; it falls back to one bucket.
TEST_F(DictionaryTest, CreationArgumentBeyondTheLimitGivesOneBucket) {
    EXPECT_EQ(create(255)->get_bucket_count(), 255u);
    EXPECT_EQ(create(256)->get_bucket_count(), 1u);
    EXPECT_EQ(create(0xFFFFFFFF)->get_bucket_count(), 1u);
}

// Keys as a script might use them: spread over the 16 bits, with the
// excluded keys 240-250 among them.
std::vector<uint32_t> make_model_keys() {
    // Gives 315 entries with those added below, more than the 255 buckets a dictionary can have,
    // so the random walk can run into the bucket limit. A repeated key would do no harm, since it
    // is just drawn more often.
    std::vector<uint32_t> keys;
    for (uint32_t index = 0; index < 300; ++index) {
        keys.push_back((index * 2654435761u >> 7) & 0xFFFFu);
    }
    // Starts two below and ends two above the excluded range, so 238, 239, 251 and 252 check that
    // the range ends exactly at 240 and 250.
    for (uint32_t key = 238; key <= 252; ++key) {
        keys.push_back(key);
    }
    return keys;
}

// Five types with one word held in the bucket, then types of two, three and four components held
// in the extra area.
constexpr std::array<uint32_t, 10> value_types = {0x01, 0x02, 0x03, 0x04, 0x05, 0x20, 0x30, 0x40, 0x41, 0x42};

// The expected content of one property. The id is kept without its link bits, as a lookup returns
// it; lanes beyond the type's components are 0.
struct ModelEntry {
    uint32_t id;
    std::array<uint32_t, 4> words;
};

// Tracks content and also the bucket and extra counts a dictionary should report, because these
// decide when a write is refused. The starting values are those of a new or cleared dictionary.
struct ModelDictionary {
    Dictionary* dictionary;
    std::unordered_map<uint32_t, ModelEntry> entries;
    uint32_t bucket_count = 1;
    uint32_t extra_used = 0;
};

// The caller has already found the entry by its key. A bare key then matches whatever the type is;
// a typed id must agree in type and key, with the link bits left out of the comparison.
bool model_matches(const ModelEntry& entry, uint32_t id) {
    return is_bare_property_key(id) || ((entry.id ^ id) & ~link_bits) == 0;
}

// Applies the same random writes, lookups and removals to four dictionaries and to their models,
// and compares each result and both counts after every step. The failing step number is printed,
// and the fixed seed makes it reachable again.
TEST_F(DictionaryTest, RandomOperationsMatchAnUnorderedMapModel) {
    const std::vector<uint32_t> keys = make_model_keys();
    std::mt19937 random(20240611);
    std::vector<ModelDictionary> models(4);
    for (ModelDictionary& model : models) {
        model.dictionary = create();
    }
    uint32_t refused_for_limits = 0;
    uint32_t refused_for_type = 0;
    for (uint32_t operation = 0; operation < 100000; ++operation) {
        ModelDictionary& model = models[random() % models.size()];
        Dictionary& dictionary = *model.dictionary;
        const uint32_t key = keys[random() % keys.size()];
        // Each key mostly keeps one type; a few writes use another.
        const uint32_t type =
            random() % 8 != 0 ? value_types[key % value_types.size()] : value_types[random() % value_types.size()];
        // One id in four carries random bits 16 to 23. They must be ignored on a write and not
        // returned by a lookup.
        const uint32_t id = type << 24 | (random() % 4 == 0 ? (random() & 0xFF) << 16 : 0) | key;
        // Blocks of 5000 steps alternate between 55 and 30 percent writes, with removals at 20
        // percent throughout, so the tables fill up to their limits in one phase and thin out in
        // the next.
        const bool growing = operation / 5000 % 2 == 0;
        const uint32_t choice = random() % 100;
        const auto found = model.entries.find(key);
        if (choice < (growing ? 55u : 30u)) {
            Property value;
            value.id = id;
            const uint32_t components = get_property_component_count(id);
            // The mask clears the sign bit and the lowest exponent bit. The exponent can then not
            // be all ones, so the value is neither an infinity nor a NaN. Lanes the type does not
            // have are 0, as a lookup returns them.
            for (uint32_t lane = 0; lane < 4; ++lane) {
                // Never a float that is not a number: copies must compare equal.
                value.value[lane] = lane < std::max(components, 1u) ? static_cast<uint32_t>(random()) & 0x7F7FFFFFu : 0;
            }
            bool expected = true;
            // A known key needs no room, so only its type decides. On success the model takes the
            // new words and both counts stay the same.
            if (found != model.entries.end()) {
                expected = ((found->second.id ^ id) & ~link_bits) == 0;
                refused_for_type += expected ? 0 : 1;
                if (expected) {
                    std::memcpy(found->second.words.data(), value.value, sizeof value.value);
                }
            } else {
                // A new key must pass both limits before the model changes at all. A table counts
                // as full when there are as many entries as buckets; keys 240 to 250 occupy
                // buckets like the others.
                const bool full = model.entries.size() == model.bucket_count;
                // Growth is by two or not at all. A full table of 253 buckets may grow to 255, but
                // a full one of 254, which removals can lead to, refuses the write because 256
                // would be needed.
                expected = model.extra_used + components <= 255 && (!full || model.bucket_count + 2 <= 255);
                refused_for_limits += expected ? 0 : 1;
                if (expected) {
                    model.bucket_count += full ? 2 : 0;
                    model.extra_used += components;
                    ModelEntry entry{id & ~link_bits, {}};
                    std::memcpy(entry.words.data(), value.value, sizeof value.value);
                    model.entries.emplace(key, entry);
                }
            }
            ASSERT_EQ(dictionary.set_property(id, value), expected) << "operation " << operation;
        } else if (choice < 80) {
            // A third of the lookups use a zero type byte, with random bits 16 to 23 on top, and
            // must still be answered by the key alone.
            const uint32_t asked = random() % 3 == 0 ? key | (random() & 0xFF) << 16 : id;
            const bool expected = found != model.entries.end() && model_matches(found->second, asked);
            Property out;
            ASSERT_EQ(dictionary.get_property(asked, out), expected) << "operation " << operation;
            if (expected) {
                const ModelEntry& entry = found->second;
                EXPECT_EQ(out.id, entry.id);
                const uint32_t components = get_property_component_count(entry.id);
                for (uint32_t lane = 0; lane < 4; ++lane) {
                    // A scalar has a component count of 0 but one value word, hence the maximum
                    // with 1. The other lanes must come back as 0 and not keep old content.
                    EXPECT_EQ(out.value[lane], lane < std::max(components, 1u) ? entry.words[lane] : 0u);
                }
            }
        } else {
            const uint32_t asked = random() % 3 == 0 ? key : id;
            const bool expected = found != model.entries.end() && model_matches(found->second, asked);
            ASSERT_EQ(dictionary.remove_property(asked), expected) << "operation " << operation;
            if (expected) {
                // Both counts drop at once, since a removal gives back the words and one bucket.
                // The entry's component count has to be read before the erase, which ends the
                // entry's life.
                model.extra_used -= get_property_component_count(found->second.id);
                model.entries.erase(found);
                model.bucket_count = std::max(model.bucket_count - 1, 1u);
            }
        }
        ASSERT_EQ(dictionary.get_bucket_count(), model.bucket_count) << "operation " << operation;
        ASSERT_EQ(dictionary.get_extra_used(), model.extra_used) << "operation " << operation;
        // The costly checks run at intervals: the block must be a consistent table, and a copy
        // must equal its source from both sides. The copy is destroyed again so that copies do not
        // pile up in the pool.
        if (operation % 997 == 0) {
            ASSERT_TRUE(is_valid_dictionary_block(dictionary.get_block(), dictionary.get_bucket_count(),
                                                  dictionary.get_free_head(), dictionary.get_extra_capacity(),
                                                  dictionary.get_extra_used()));
            uint32_t counted = 0;
            for (const auto& [entry_key, entry] : model.entries) {
                // Keys 240 to 250 are stored and found like others but not counted. If nothing
                // else is left, copy makes no object and returns handle 0.
                counted += entry_key >= 240 && entry_key <= 250 ? 0 : 1;
            }
            EXPECT_EQ(dictionary.count_properties(), counted);
            const ObjectHandle copy = dictionary.copy();
            if (counted != 0) {
                Dictionary* copied = dictionary_server.get_typed_object(copy);
                ASSERT_NE(copied, nullptr);
                EXPECT_TRUE(dictionary.equals(copy));
                EXPECT_TRUE(copied->equals(dictionary.get_handle()));
                destroy_object(copied);
            } else {
                EXPECT_EQ(copy, 0u);
            }
        }
        // Happens at steps 33330, 66661 and 99992, to whichever dictionary that step drew, which
        // then has to refill from one bucket.
        if (operation % 33331 == 33330) {
            dictionary.clear();
            model.entries.clear();
            model.bucket_count = 1;
            model.extra_used = 0;
        }
    }
    // The walk reached both limits and the type refusal.
    EXPECT_GT(refused_for_limits, 0u);
    EXPECT_GT(refused_for_type, 0u);
}

// The range is meant in decimal. The keys 0x251 and 0x239 used further down are 593 and 569, so
// they lie outside it and are counted and copied.
TEST_F(DictionaryTest, CountCopyAndClearLeaveOutKeys240To250) {
    Dictionary* excluded_only = create();
    for (uint32_t key : {240u, 245u, 250u}) {
        ASSERT_TRUE(excluded_only->set_property(0x3000000 | key, make_scalar(0x3000000 | key, key)));
    }
    EXPECT_EQ(excluded_only->count_properties(), 0u);
    EXPECT_EQ(excluded_only->copy(), 0u);

    ASSERT_TRUE(excluded_only->set_property(0x30000251, make_vector(0x30000251, 7, 8, 9)));
    ASSERT_TRUE(excluded_only->set_property(0x3000239, make_scalar(0x3000239, 3)));
    EXPECT_EQ(excluded_only->count_properties(), 2u);
    Dictionary* copy = dictionary_server.get_typed_object(excluded_only->copy());
    ASSERT_NE(copy, nullptr);
    // Five properties are stored but two are copied, and the copy has just the buckets those two
    // need.
    EXPECT_EQ(copy->get_bucket_count(), 2u);
    EXPECT_EQ(copy->count_properties(), 2u);
    Property out;
    EXPECT_FALSE(copy->get_property(245, out));
    ASSERT_TRUE(copy->get_property(0x30000251, out));
    EXPECT_EQ(out.get_vector().z, 9.0f);

    excluded_only->clear();
    // Clearing returns to the shape of a new dictionary, without the buckets or extra words of the
    // old content.
    EXPECT_EQ(excluded_only->get_bucket_count(), 1u);
    EXPECT_EQ(excluded_only->get_extra_capacity(), 0u);
    EXPECT_FALSE(excluded_only->get_property(0x3000239, out));
}

// Each case is compared from both sides, so a comparison that only looked for its own properties
// in the other dictionary would fail on the one with a property more or less.
TEST_F(DictionaryTest, EqualsComparesBothWays) {
    // Inserts in the order given, which lets the first case hold the same content with different
    // positions in the block. Failures are reported with EXPECT because the ASSERT macros need a
    // function that returns nothing.
    const auto make = [](std::initializer_list<Property> properties) {
        Dictionary* dictionary = create();
        for (const Property& property : properties) {
            EXPECT_TRUE(dictionary->set_property(property.id, property));
        }
        return dictionary;
    };
    const float not_a_number = std::numeric_limits<float>::quiet_NaN();
    Dictionary* base = make({make_scalar(0x3000001, 1), make_vector(0x30000002, 1, 2, 3)});
    struct Case {
        const char* name;
        Dictionary* other;
        bool expected;
    };
    // The added property in the third case has the value 0, so a key that is absent must not count
    // as equal to one that holds 0.
    const Case cases[] = {
        {"same content, other order", make({make_vector(0x30000002, 1, 2, 3), make_scalar(0x3000001, 1)}), true},
        {"excluded keys are ignored",
         make({make_scalar(0x3000001, 1), make_vector(0x30000002, 1, 2, 3), make_scalar(0x3000000 | 245, 9)}), true},
        {"a property more",
         make({make_scalar(0x3000001, 1), make_vector(0x30000002, 1, 2, 3), make_scalar(0x3000003, 0)}), false},
        {"a property less", make({make_scalar(0x3000001, 1)}), false},
        {"another lane", make({make_scalar(0x3000001, 1), make_vector(0x30000002, 1, 2, 4)}), false},
        {"another type", make({make_scalar(0x4000001, 1), make_vector(0x30000002, 1, 2, 3)}), false},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(base->equals(entry.other->get_handle()), entry.expected) << entry.name;
        EXPECT_EQ(entry.other->equals(base->get_handle()), entry.expected) << entry.name;
    }
    Dictionary* with_nan = make({make_vector(0x20000005, not_a_number, 0)});
    // Lanes are compared as floats, where a NaN differs from itself. A shortcut that answers true
    // for the dictionary's own handle would break this.
    EXPECT_FALSE(with_nan->equals(with_nan->get_handle()));
    EXPECT_FALSE(base->equals(0));
    // A handle of a server that is not registered.
    EXPECT_FALSE(base->equals(0x05100000u));
    // An empty dictionary has nothing that could differ.
    EXPECT_TRUE(create()->equals(0));
}

// A world round trip through the engine's memory save slot.
TEST_F(DictionaryTest, SavedWorldLoadsWithIdenticalBlocksAndHandles) {
    // The third dictionary is created and destroyed at once so that a recently freed handle is
    // part of the saved state. New objects go to the tail of the live list, which is why the tail
    // is the one to destroy.
    Dictionary* plain = create();
    Dictionary* mixed = create(5);
    create();
    destroy_object(dictionary_server.get_live_list().get_tail());
    // Every third key becomes a four-word vector, the others scalars holding the first lane. Key
    // 19 * 13 = 247 is one that copy leaves out, while a save keeps the whole block with it.
    for (uint32_t key = 1; key < 40; ++key) {
        const uint32_t id = (key % 3 == 0 ? 0x40000000u : 0x3000000u) | key * 13;
        ASSERT_TRUE(mixed->set_property(id, make_vector(id, static_cast<float>(key), 2, 3, 4)));
    }
    // Key 39 was written for index 3 and is a vector, so this removal rebuilds the table and
    // returns four extra words before the save.
    ASSERT_TRUE(mixed->remove_property(13 * 3));
    ASSERT_TRUE(plain->set_property(0x5000001, make_scalar(0x5000001, 0x40490FDB)));
    struct Snapshot {
        ObjectHandle handle;
        std::vector<uint32_t> words;
        uint32_t shape[4];
    };
    std::vector<Snapshot> before;
    for (const Dictionary* dictionary : {plain, mixed}) {
        before.push_back({dictionary->get_handle(),
                          block_words(*dictionary),
                          {dictionary->get_bucket_count(), dictionary->get_free_head(),
                           dictionary->get_extra_capacity(), dictionary->get_extra_used()}});
    }
    const std::vector<ObjectHandle> free_order = test::free_handles_of(dictionary_server);

    storage::MemorySaveStream save;
    ASSERT_TRUE(save.open(0));
    save_all_servers(save);
    ASSERT_TRUE(save.finish());
    storage::MemoryLoadStream load;
    ASSERT_TRUE(load.open(0));
    ASSERT_TRUE(load_all_servers(load));

    // Two dictionaries were live before the load too, so this also shows that loading replaces the
    // live objects instead of adding to them.
    EXPECT_EQ(dictionary_server.get_live_count(), 2u);
    for (const Snapshot& snapshot : before) {
        // Objects are found again by handle, since the pointers from before the load must not be
        // relied on.
        const Dictionary* loaded = dictionary_server.get_typed_object(snapshot.handle);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(block_words(*loaded), snapshot.words);
        EXPECT_EQ(loaded->get_bucket_count(), snapshot.shape[0]);
        EXPECT_EQ(loaded->get_free_head(), snapshot.shape[1]);
        EXPECT_EQ(loaded->get_extra_capacity(), snapshot.shape[2]);
        EXPECT_EQ(loaded->get_extra_used(), snapshot.shape[3]);
    }
    Dictionary* loaded_mixed = dictionary_server.get_typed_object(before[1].handle);
    Property out;
    ASSERT_TRUE(loaded_mixed->get_property(0x40000000u | 13 * 6, out));
    EXPECT_EQ(out.get_vector().x, 6.0f);
    // A loaded table has to accept edits too, not just lookups.
    EXPECT_TRUE(loaded_mixed->set_property(0x3000999, make_scalar(0x3000999, 1)));
    // The order of free handles decides which handle the next new object gets, so it must survive
    // the round trip as well.
    EXPECT_EQ(test::free_handles_of(dictionary_server), free_order);
}

// One dictionary record as the server hands it to the object: the context
// handle, the four shape bytes, then the block.
std::vector<uint8_t> make_record(uint32_t context, std::array<uint8_t, 4> shape, const std::vector<uint32_t>& words) {
    // The block starts at byte 8, after 4 bytes of context and 4 of shape. The shape bytes are
    // bucket count, free head, extra capacity and extra words in use. An empty vector may return a
    // null pointer, which memcpy does not accept even for 0 bytes, hence the check.
    std::vector<uint8_t> bytes(4 + 4 + words.size() * 4);
    std::memcpy(bytes.data(), &context, 4);
    std::memcpy(bytes.data() + 4, shape.data(), 4);
    if (!words.empty()) {
        std::memcpy(bytes.data() + 8, words.data(), words.size() * 4);
    }
    return bytes;
}

// Records as earlier builds wrote them: read, looked up and overwritten with
// the same values, they save byte for byte as they came in.
TEST_F(DictionaryTest, LoadedRecordsSaveAsTheyCame) {
    struct Case {
        const char* name;
        std::array<uint8_t, 4> shape;
        std::vector<uint32_t> words;
    };
    // In the last case key 0 owns words 4 and 5, and the two words behind them are spare. They
    // hold recognisable values, which must come out again although no entry uses them.
    const Case cases[] = {
        {"a vector and a chained scalar, one bucket free",
         {3, 2, 3, 3},
         {0x3010004, 44, 0x30000001, 6, 4, 4, 0x3F800000, 0x40000000, 0x40400000}},
        {"full, an entry displaced from its home", {3, 0, 0, 0}, {0x3010004, 44, 0x3000001, 11, 0x3020002, 22}},
        {"extra words beyond those in use", {2, 1, 4, 2}, {0x20000000, 4, 2, 2, 7, 8, 0xDEAD, 0xBEEF}},
    };
    for (const Case& entry : cases) {
        const std::vector<uint8_t> record = make_record(0, entry.shape, entry.words);
        Dictionary* dictionary = create();
        dictionary->finalize();
        test::ByteLoadStream load(record);
        ASSERT_TRUE(dictionary->load(load)) << entry.name;
        // The low half of a free bucket's first word is a link, not a key, so the lookup may miss
        // or hit an entry already handled: in the first case bucket 2 yields 4, which is also a
        // real key. Writing back the value just read must not move anything.
        for (uint32_t bucket = 0; bucket < entry.shape[0]; ++bucket) {
            Property value;
            if (dictionary->get_property(entry.words[bucket * 2] & 0xFFFFu, value)) {
                EXPECT_TRUE(dictionary->set_property(value.id, value)) << entry.name;
            }
        }
        test::ByteSaveStream save;
        dictionary->save(save);
        const std::vector<uint8_t> bytes = save.get_bytes();
        // The handle comes first; the rest is the record.
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.end()), record) << entry.name;
        destroy_object(dictionary);
    }
}

TEST_F(DictionaryTest, LoadRefusesBlocksThatAreNotConsistentTables) {
    // A valid table to break: 3 buckets holding keys 1 (a three-word vector
    // in bucket 1) and 4 (in bucket 0, chained from 1), bucket 2 free.
    const std::vector<uint32_t> valid = {0x3010004, 44, 0x30000001, 6, 4, 4, 0x3F800000, 0x40000000, 0x40400000};
    const std::array<uint8_t, 4> valid_shape = {3, 2, 3, 3};
    {
        Dictionary* dictionary = create();
        dictionary->finalize();
        test::ByteLoadStream stream(make_record(0x05100000, valid_shape, valid));
        ASSERT_TRUE(dictionary->load(stream));
        Property out;
        ASSERT_TRUE(dictionary->get_property(1, out));
        EXPECT_EQ(out.get_vector().z, 3.0f);
        ASSERT_TRUE(dictionary->get_property(0x3000004, out));
        EXPECT_EQ(out.get_u32(), 44u);
    }
    // The shape and the words vary independently, and truncate_by cuts bytes off the finished
    // record, so a record can be broken in its counts, its contents or its length.
    struct Case {
        const char* name;
        std::array<uint8_t, 4> shape;
        std::vector<uint32_t> words;
        size_t truncate_by = 0;
    };
    // Changes a single word of the valid table, so a refusal can be traced to that one change.
    auto with = [&](size_t index, uint32_t word) {
        std::vector<uint32_t> words = valid;
        words[index] = word;
        return words;
    };
    // Keys find their home by modulo 3. Word 0 as 0x3000004 makes bucket 0 link to itself, so the
    // chain from bucket 1 never returns. As 0x3010003 it puts key 3, home 0, into the chain of
    // home 1. Vector index 7 would need words 7 to 9 of a block that ends at word 8. Free links
    // are even word indexes below 6: 6 lies past the buckets and 3 falls inside one. In the last
    // case bucket 1 rings on itself, so free bucket 2 is never reached.
    const Case cases[] = {
        {"no buckets", {0, 0, 3, 3}, valid},
        {"free head past the buckets", {3, 3, 3, 3}, valid},
        {"free head on an entry while a bucket is free", {3, 0, 3, 3}, valid},
        {"more extra words used than there are", {3, 2, 2, 3}, {valid.begin(), valid.end() - 1}},
        {"extra words used that no entry owns",
         {3, 2, 4, 4},
         [&] {
             // The vector owns three words, but the shape claims four in use out of four. The
             // added word keeps the length right, so only the count of owned words differs.
             std::vector<uint32_t> words = valid;
             words.push_back(0);
             return words;
         }()},
        {"truncated block", valid_shape, valid, 4},
        {"truncated shape", valid_shape, {}, 3},
        {"link past the buckets", valid_shape, with(0, 0x3030004)},
        {"chain that does not come back to its home", valid_shape, with(0, 0x3000004)},
        {"entry outside its home chain", valid_shape, with(0, 0x3010003)},
        {"entry whose home bucket is free", {3, 1, 0, 0}, {0x3000004, 44, 4, 4, 2, 2}},
        {"home bucket held by another chain", {3, 0, 0, 0}, {0x3010006, 6, 0x3000003, 3, 0x3020004, 4}},
        {"two entries with one key", valid_shape, with(0, 0x3010001)},
        {"no value type", valid_shape, with(0, 0x6010004)},
        {"vector words outside the extra area", valid_shape, with(3, 7)},
        {"vector words inside the buckets", valid_shape, with(3, 2)},
        {"free bucket linking out of range", valid_shape, with(4, 6)},
        {"free bucket linking to an odd word", valid_shape, with(5, 3)},
        {"free list through an entry", {3, 2, 0, 0}, {0x3010004, 44, 0x3000001, 5, 2, 0}},
        {"free ring that misses a free bucket", {3, 1, 0, 0}, {0x3000000, 5, 2, 2, 0, 0}},
    };
    for (const Case& entry : cases) {
        std::vector<uint8_t> bytes = make_record(0x05100000, entry.shape, entry.words);
        bytes.resize(bytes.size() - entry.truncate_by);
        Dictionary* dictionary = create();
        dictionary->finalize();
        test::ByteLoadStream stream(std::move(bytes));
        EXPECT_FALSE(dictionary->load(stream)) << entry.name;
        // After a refusal the object has no block. Lookups and writes must then fail without
        // reading one, and destroying the object must still work.
        EXPECT_EQ(dictionary->get_block(), nullptr) << entry.name;
        Property out;
        EXPECT_FALSE(dictionary->get_property(1, out)) << entry.name;
        EXPECT_FALSE(dictionary->set_property(0x3000001, make_scalar(0x3000001, 1))) << entry.name;
        destroy_object(dictionary);
    }
}

// Dictionaries taken through growth, interleaved sets and removals, vectors,
// emptying and refilling. Read at irregular moments, every block read is a
// consistent table and the records are digested and held to what this table
// wrote when the digest was taken; the same edits read only at the end leave
// the same blocks: what is stored never depends on when anyone looked.
struct LongSequenceResult {
    // The digest is xor followed by multiplication per byte, so it depends on the order of the
    // bytes as well as on their values. Each record is one dictionary's shape and block at the
    // end.
    uint64_t digest = 14695981039346656037ull;
    std::vector<std::vector<uint8_t>> final_records;
};

// Both runs must draw the same random numbers, whatever observe_along is. An extra draw inside an
// observing branch would shift the later edits and make the final records differ for the wrong
// reason.
LongSequenceResult run_long_sequence(bool observe_along) {
    std::mt19937 random(74);
    Dictionary* dictionaries[3] = {dictionary_server.create_dictionary(0), dictionary_server.create_dictionary(4),
                                   dictionary_server.create_dictionary(0)};
    LongSequenceResult result;
    const auto record_of = [](Dictionary& dictionary) {
        test::ByteSaveStream save;
        dictionary.save(save);
        const std::vector<uint8_t> bytes = save.get_bytes();
        // The object header depends on what ran before in the process: only
        // the shape and the block count.
        return std::vector<uint8_t>(bytes.end() - 4 - dictionary.get_block_size(), bytes.end());
    };
    // Checks the table first, then folds its record into the digest of the whole run.
    const auto observe = [&](Dictionary& dictionary) {
        EXPECT_TRUE(is_valid_dictionary_block(dictionary.get_block(), dictionary.get_bucket_count(),
                                              dictionary.get_free_head(), dictionary.get_extra_capacity(),
                                              dictionary.get_extra_used()));
        for (const uint8_t byte : record_of(dictionary)) {
            result.digest = (result.digest ^ byte) * 1099511628211ull;
        }
    };
    for (uint32_t operation = 0; operation < 6000; ++operation) {
        Dictionary& dictionary = *dictionaries[random() % 3];
        // Phases of 1500 steps alternate between 300 possible keys and 40, so tables grow large
        // and then see many edits of the same few keys.
        const uint32_t key = 1 + random() % (operation / 1500 % 2 == 0 ? 300 : 40);
        // The type follows from the key, so a key never changes type. Key 15 gives 0x30 and key 10
        // gives 0x40, while key 5 gives 0x50, which is no value type: those writes are refused and
        // their removals find nothing.
        const uint32_t type = key % 5 == 0 ? 0x30000000u + (key % 3) * 0x10000000u : 0x3000000u;
        // The largest product is 300 * 211 = 63300, which fits in 16 bits and so does not reach
        // the link or type bits.
        const uint32_t id = type | key * 211;
        const uint32_t choice = random() % 100;
        // Results are ignored on purpose: a refused write is part of the sequence, and the digest
        // shows its effect. The share of writes switches between 70 and 35 percent every 700
        // steps, and removals take the rest up to 80.
        if (choice < (operation / 700 % 2 == 0 ? 70u : 35u)) {
            dictionary.set_property(id, make_vector(id, static_cast<float>(operation), 1, 2, 3));
        } else if (choice < 80) {
            dictionary.remove_property(id);
        } else if (choice < 81) {
            dictionary.clear();
        } else if (choice < 83 && observe_along) {
            const ObjectHandle copy = dictionary.copy();
            if (Dictionary* copied = dictionary_server.get_typed_object(copy)) {
                observe(*copied);
                destroy_object(copied);
            }
        }
        // The draw stands before the flag so that it is made in both runs. With the operands
        // swapped, the short circuit would skip it when not observing.
        if (random() % 23 == 0 && observe_along) {
            observe(dictionary);
        }
    }
    for (Dictionary* dictionary : dictionaries) {
        result.final_records.push_back(record_of(*dictionary));
        destroy_object(dictionary);
    }
    return result;
}

TEST_F(DictionaryTest, SavedBlocksAfterLongSequencesStayAsWritten) {
    const LongSequenceResult observed = run_long_sequence(true);
    // The value belongs to this exact sequence. A change of the seed, the number or order of
    // draws, or the points of observation changes it just as a change of the stored layout does.
    EXPECT_EQ(observed.digest, 953765893518718417ull);
    const LongSequenceResult unobserved = run_long_sequence(false);
    EXPECT_EQ(unobserved.final_records, observed.final_records);
}

// One inconsistent record makes the whole load fail. No dictionary stays live and the pool is
// whole again, so nothing from a partly loaded world remains.
TEST_F(DictionaryTest, WorldWithACraftedDictionaryIsRefusedWhole) {
    Dictionary* dictionary = create(2);
    ASSERT_TRUE(dictionary->set_property(0x3000001, make_scalar(0x3000001, 1)));
    test::ByteSaveStream save;
    save_all_servers(save);
    std::vector<uint8_t> bytes = save.get_bytes();
    // Type, the free slots up to their 0, then the record: handle, context,
    // shape. A bucket count of 0 would make every home a division by zero.
    const size_t shape_offset = test::get_saved_server_head_size(bytes.data()) + 8;
    // Makes sure that the offset really hits the bucket count before it is overwritten; otherwise
    // the refusal could have another cause.
    ASSERT_EQ(bytes[shape_offset], 2u);
    bytes[shape_offset] = 0;
    test::ByteLoadStream load(bytes);
    EXPECT_FALSE(load_all_servers(load));
    EXPECT_EQ(dictionary_server.get_live_count(), 0u);
    EXPECT_EQ(largest_free_block(), dictionary_pool_size);
}

// Fills the pool with 19997 dictionaries of 200 bytes, then puts the
// dictionary to test on top in a 216-byte block, with its first 200-byte
// block just below it freed to the size-class list: what is left is that
// hole and a tail of 184 bytes.
Dictionary* build_nearly_full_pool() {
    // 25 buckets take 200 bytes, so the fillers use 3999400 of the 4000000 bytes. Of the 600 left,
    // the last dictionary takes 200 and then 216, which leaves the tail of 184. Each filler stores
    // its index so that a later test can tell whether its block was disturbed.
    for (uint32_t index = 0; index < 19997; ++index) {
        Dictionary* filler = dictionary_server.create_dictionary(25);
        filler->set_property(0x3000000, make_scalar(0x3000000, index));
    }
    Dictionary* top = dictionary_server.create_dictionary(25);
    for (uint32_t key = 1; key <= 20; ++key) {
        top->set_property(0x3000000 | key, make_scalar(0x3000000 | key, key * 100));
    }
    // Four extra words turn 200 bytes into 216. The old block is freed only after the new one
    // exists, which is why it stays behind as a hole.
    top->set_property(0x40000100, make_vector(0x40000100, 1, 2, 3, 4));
    return top;
}

// Compaction in the middle of a rebuild moves the block that is being read. The rebuild has to
// fetch its source address again after allocating, or it would copy from where the new block now
// lies.
TEST_F(DictionaryTest, RebuildThatNeedsCompactionReadsTheMovedBlock) {
    Dictionary* top = build_nearly_full_pool();
    ASSERT_EQ(top->get_block_size(), 216u);
    const uint32_t* old_block = top->get_block();
    // 232 bytes fit neither the 200-byte hole nor the tail: the block slides
    // down over the hole, and the new block lands where the old one was.
    ASSERT_TRUE(top->set_property(0x40000101, make_vector(0x40000101, 5, 6, 7, 8)));
    EXPECT_EQ(top->get_block_size(), 232u);
    // The new block starts 16 bytes into where the block was before it moved.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(top->get_block()) - reinterpret_cast<const uint8_t*>(old_block), 16);
    Property out;
    for (uint32_t key = 1; key <= 20; ++key) {
        ASSERT_TRUE(top->get_property(key, out)) << key;
        EXPECT_EQ(out.get_u32(), key * 100);
    }
    ASSERT_TRUE(top->get_property(0x40000100, out));
    EXPECT_EQ(out.get_vector().w, 4.0f);
    ASSERT_TRUE(top->get_property(0x40000101, out));
    EXPECT_EQ(out.get_vector().x, 5.0f);
    // The fillers stayed where they were and kept their contents.
    uint32_t index = 0;
    const ObjectList& live = dictionary_server.get_live_list();
    // The live list runs in creation order, so the position in it is also the value that the
    // filler stored.
    for (ServerObject* object = live.get_head(); index < 19997; object = ObjectList::get_next(object), ++index) {
        ASSERT_TRUE(object->get_property(0x3000000, out));
        ASSERT_EQ(out.get_u32(), index);
    }
    // What is left is one free block after the new one.
    uint32_t free_blocks = 0;
    dictionary_server.get_pool().for_each_free_block([&](void*, uint32_t) { ++free_blocks; });
    EXPECT_EQ(free_blocks, 1u);
    // Leaves 152 bytes. The 216-byte block given up by the rebuild is subtracted too, because it
    // waits in its size-class list and is not reported as a free block.
    EXPECT_EQ(largest_free_block(), 4000000u - 19997 * 200 - 216 - 232);
}

TEST_F(DictionaryTest, CopyWhoseSourceMovesDuringCompactionIsComplete) {
    Dictionary* top = build_nearly_full_pool();
    // Fills the last four of the 25 buckets. These writes need no growth, so the block keeps its
    // 216 bytes and its place.
    for (uint32_t key = 21; key <= 24; ++key) {
        ASSERT_TRUE(top->set_property(0x3000000 | key, make_scalar(0x3000000 | key, key * 100)));
    }
    ASSERT_EQ(top->get_bucket_count(), 25u);
    // The copy starts in the first filler's block; the vector, in bucket 0,
    // makes it grow past every gap, so the source slides down and the copy's
    // new block covers where the source's buckets were.
    destroy_object(dictionary_server.get_live_list().get_head());
    const uint32_t* old_block = top->get_block();
    const ObjectHandle copy = top->copy();
    ASSERT_NE(copy, 0u);
    // The source moved down by exactly the size of the hole below it, which proves that compaction
    // ran while it was being copied.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(old_block) - reinterpret_cast<const uint8_t*>(top->get_block()), 200);
    EXPECT_EQ(dictionary_server.get_typed_object(copy)->count_properties(), 25u);
    EXPECT_TRUE(top->equals(copy));
}

// Compaction cannot help when live blocks fill the pool. A block of 255 buckets takes 2040 bytes,
// so 1960 of them fit into 4000000 bytes and the next creation fails. It ends the process, hence
// the child.
TEST_F(DictionaryTest, PoolThatStaysFullIsFatal) {
    const test::ChildResult result = test::run_in_child([] {
        for (uint32_t index = 0; index < 2000; ++index) {
            dictionary_server.create_dictionary(255);
        }
    });
    EXPECT_EQ(result.exit_code, ExitCode::crash);
    EXPECT_NE(result.standard_error.find("zolt: fatal error: out of memory"), std::string::npos)
        << result.standard_error;
}

// The object capacity of 20000 is separate from the pool's size in bytes; with small blocks the
// one is reached first, with large blocks the other.
TEST_F(DictionaryTest, ServerDescribesItself) {
    create();
    create();
    ServerStatistics statistics{};
    ASSERT_TRUE(dictionary_server.get_statistics(statistics));
    EXPECT_EQ(statistics.live_count, 2u);
    EXPECT_EQ(statistics.capacity, 20000u);
    EXPECT_EQ(statistics.object_size, sizeof(Dictionary));
    EXPECT_STREQ(dictionary_server.get_name(), "DictionaryServer");
    EXPECT_EQ(get_server(server_type::dictionary), &dictionary_server);
}

TEST_F(DictionaryTest, InheritedLookupFollowsParentLinksAndStopsOnLoops) {
    Dictionary* child = create();
    Dictionary* parent = create();
    Dictionary* grandparent = create();
    // The link is an ordinary scalar property whose word is the parent's handle. ASSERT works in
    // this lambda because it returns nothing, but a failure leaves the lambda and not the test.
    const auto link = [](Dictionary* from, ObjectHandle to) {
        ASSERT_TRUE(from->set_property(core::property_id::inherited::parent_link,
                                       make_scalar(core::property_id::inherited::parent_link, to)));
    };
    link(child, parent->get_handle());
    link(parent, grandparent->get_handle());
    ASSERT_TRUE(grandparent->set_property(0x5000040, make_scalar(0x5000040, 123)));
    ASSERT_TRUE(child->set_property(0x3000041, make_scalar(0x3000041, 7)));

    Property out;
    // The result is the object that holds the property, not the one the search started from.
    EXPECT_EQ(find_inherited_property(child, 0x5000040, out), grandparent);
    EXPECT_EQ(out.get_u32(), 123u);
    EXPECT_TRUE(get_inherited_property(child, 0x3000041, out));
    EXPECT_EQ(out.get_u32(), 7u);
    // The search goes from child to parent and never down, so a child's own property is not seen
    // from its parent.
    EXPECT_FALSE(get_inherited_property(parent, 0x3000041, out));

    // A parent that is gone ends the walk.
    const ObjectHandle gone = grandparent->get_handle();
    destroy_object(grandparent);
    EXPECT_FALSE(get_inherited_property(child, 0x5000040, out));
    // A handle without a live object can be stored like any other word; the lookup finds nothing
    // behind it and ends.
    link(parent, gone);
    EXPECT_FALSE(get_inherited_property(child, 0x5000040, out));

    // Loops of any length end, also one that the walk enters late.
    std::vector<Dictionary*> ring;
    for (int index = 0; index < 7; ++index) {
        ring.push_back(create());
    }
    // Each of the seven points to the next and the last back to the first. The parent then joins
    // at index 3, so neither child nor parent lies on the loop, and a walk that only watched for
    // its starting object would not end.
    for (size_t index = 0; index < ring.size(); ++index) {
        link(ring[index], ring[(index + 1) % ring.size()]->get_handle());
    }
    link(parent, ring[3]->get_handle());
    EXPECT_FALSE(get_inherited_property(child, 0x5000040, out));
    // The shortest loop, one object that is its own parent, entered after three others of the
    // ring.
    link(ring[6], ring[6]->get_handle());
    EXPECT_FALSE(get_inherited_property(child, 0x5000040, out));
    // The walk passes child, parent and ring entries 3 and 4 before this one. A property that lies
    // ahead of a loop must still be found, so guarding against loops must not cut the search
    // short.
    ASSERT_TRUE(ring[5]->set_property(0x5000040, make_scalar(0x5000040, 55)));
    EXPECT_EQ(find_inherited_property(child, 0x5000040, out), ring[5]);
}

}  // namespace
}  // namespace zolt::core
