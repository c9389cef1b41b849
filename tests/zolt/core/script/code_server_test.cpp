/*
 * Exercises the life of code objects in the code server: loading on first lookup, the ring each
 * chain keeps, the chain's selected object, reference counts, moved resources, and saving and
 * loading. Each test writes assembled resources into packs, and CodeServers registers the global
 * resource and code servers over them until the test ends. Because those servers are shared state,
 * the order of lookups within a test matters: it decides the order of the chain. Objects are
 * followed by handle wherever a step may destroy them, since a handle can still be asked about
 * afterwards.
 */
#include <gtest/gtest.h>

#include "libs/utility/crc32.h"
#include "support/byte_streams.h"
#include "zolt/core/object_server/property_ids.h"
#include "zolt/core/resources/resource_builtins.h"
#include "zolt/core/script/code_builtins.h"
#include "zolt/core/script/code_resource_format.h"
#include "zolt/core/script/code_test_support.h"
#include "zolt/core/streams/load_stream_memory.h"
#include "zolt/core/streams/save_stream_memory.h"

namespace zolt::core {
namespace {

using test::Bytes;
using test::CodeServers;
using test::make_code_resource;
using test::PackFolder;

// Copies the whole resource, header and entry table included, so the result can be compared
// directly with the data put into the pack.
Bytes read_code_bytes(const CodeObject* object) {
    return Bytes(object->get_resource_bytes(), object->get_resource_bytes() + object->get_resource_size());
}

// A failed read is reported but does not stop the test; the caller then gets the property as it
// was constructed.
Property get_selected_property(const CodeObject* object, uint32_t id) {
    Property property;
    EXPECT_TRUE(object->get_property(id, property));
    return property;
}

Property make_selected_value(uint32_t value) {
    Property property;
    property.set_u32(core::property_id::code::selected, value);
    return property;
}

TEST(CodeServer, LoadsCodeOnLookupAndReadsItsEntryTableAndCodeInPlace) {
    PackFolder packs;
    tools::PackDescription description;
    description.resources = {make_code_resource(0, 1, 6), make_code_resource(3, 7, 2)};
    packs.add_pack("code.pack", description);
    CodeServers servers(packs);

    EXPECT_EQ(code_server.get_type(), server_type::code);
    EXPECT_STREQ(code_server.get_name(), "CodeServer");
    ServerStatistics statistics{};
    ASSERT_TRUE(code_server.get_statistics(statistics));
    EXPECT_EQ(statistics.capacity, 100u);
    EXPECT_EQ(statistics.object_size, sizeof(CodeObject));

    // The server's lookup takes the key before the chain, while get_code_object_handle takes the
    // chain before the key, so (1, 0) here and (0, 1) there name the same object.
    CodeObject* const first = code_server.find_code_object(1, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->get_chain_index(), 0u);
    EXPECT_EQ(first->get_key(), 1u);
    EXPECT_EQ(first->get_resource_id(), 0x10000001u);
    // A lookup takes no reference; only add_reference raises the count.
    EXPECT_EQ(first->get_reference_count(), 0u);
    EXPECT_EQ(first->get_entry_count(), 6u);
    for (uint32_t index = 0; index < 6; ++index) {
        EXPECT_EQ(first->get_entry_offset(index), index);
    }
    // An index equal to the entry count is already out of range and answers 0xFFFFFFFF, which
    // cannot be mistaken for entry offset 0.
    EXPECT_EQ(first->get_entry_offset(6), 0xFFFFFFFFu);
    EXPECT_EQ(first->get_entry_offset(0x3FFF), 0xFFFFFFFFu);
    // Six nops and an end, right after the header and the table, in the
    // resource's own memory.
    EXPECT_EQ(first->get_code_size(), 7u);
    // The header's 32 bytes and six 4-byte entries put the code at 56, a multiple of 4.
    EXPECT_EQ(first->get_code_start(), first->get_resource_bytes() + 32 + 6 * 4);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first->get_code_start()) % 4, 0u);
    EXPECT_EQ(Bytes(first->get_code_start(), first->get_code_start() + 7), (Bytes{0, 0, 0, 0, 0, 0, 2}));
    EXPECT_EQ(read_code_bytes(first), description.resources[0].data);

    // Found again without loading again, also through builtin 132.
    EXPECT_EQ(code_server.find_code_object(1, 0), first);
    EXPECT_EQ(get_code_object_handle(0, 1), first->get_handle());
    EXPECT_EQ(code_server.get_live_count(), 1u);
    EXPECT_EQ(get_code_object(first->get_handle()), first);

    // Asking for a handle loads the code too: chain 3, key 7 has not been looked up before.
    const ObjectHandle other = get_code_object_handle(3, 7);
    ASSERT_NE(get_code_object(other), nullptr);
    EXPECT_EQ(get_code_object(other)->get_entry_count(), 2u);

    // What no pack holds, and arguments out of range, give nothing.
    EXPECT_EQ(code_server.find_code_object(2, 0), nullptr);
    EXPECT_EQ(get_code_object_handle(3, 8), 0u);
    EXPECT_EQ(get_code_object_handle(16, 1), 0u);
    // Cut to 14 bits, this key would be 1 and would find the first object; it has to be refused
    // instead.
    EXPECT_EQ(get_code_object_handle(0, 1 + 0x4000), 0u);
    // The handle is live but names a resource object, so the type decides and not just whether
    // something is there.
    EXPECT_EQ(get_code_object(first->get_resource_handle()), nullptr);
    // The failed lookups left no objects behind: only chain 0, key 1 and chain 3, key 7 are live.
    EXPECT_EQ(code_server.get_live_count(), 2u);
}

TEST(CodeServer, LanguageVariantsAreTriedCurrentThenZeroThenOne) {
    struct Case {
        std::vector<uint32_t> languages_present;
        uint32_t expected_language;  // 0x10 when nothing is found
    };
    // With 3 as the current language, the rows show the full order: variant 0xF goes ahead even of
    // the current one, then come 3, 0 and 1. Other languages are not tried, so {2, 4, 13} finds
    // nothing. The order inside a row is the order in the pack and has no influence, as {1, 0}
    // answering 0 shows.
    const Case cases[] = {
        {{0xF, 3, 0, 1}, 0xF}, {{3, 0, 1}, 3}, {{1, 0}, 0}, {{0}, 0}, {{1}, 1}, {{2, 4, 13}, 0x10},
    };
    PackFolder packs;
    tools::PackDescription description;
    for (uint32_t index = 0; index < std::size(cases); ++index) {
        for (const uint32_t language : cases[index].languages_present) {
            // Each row has a key of its own in chain 5, and a variant has one entry more than its
            // language number, so the entry count tells which variant was loaded: language 3 has 4
            // entries.
            description.resources.push_back(
                make_code_resource(5, 20 + index, 1 + language, "language " + std::to_string(language)));
        }
    }
    packs.add_pack("languages.pack", description);
    CodeServers servers(packs);
    test::LanguageScope language(3);

    for (uint32_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(index);
        const CodeObject* const object = code_server.find_code_object(20 + index, 5);
        if (cases[index].expected_language == 0x10) {
            EXPECT_EQ(object, nullptr);
            continue;
        }
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->get_resource_id(), make_code_resource_id(5, 20 + index, cases[index].expected_language));
        EXPECT_EQ(object->get_entry_count(), 1 + cases[index].expected_language);
    }
}

TEST(CodeServer, KeyZeroAnswersTheChainsSelectedObject) {
    PackFolder packs;
    tools::PackDescription description;
    // The second resource declares key 0 but is stored under an id ending in 5. A lookup of key 0
    // asks for the selection, so the test loads this one by its id.
    description.resources = {make_code_resource(2, 1, 1), make_code_resource(2, 0, 2, "id 0x10020005"),
                             make_code_resource(4, 1, 3)};
    packs.add_pack("code.pack", description);
    CodeServers servers(packs);

    // Without a selected object, key 0 loads key 1, which becomes selected.
    EXPECT_EQ(code_server.get_selected_object(2), nullptr);
    CodeObject* const key_one = code_server.find_code_object(0, 2);
    ASSERT_NE(key_one, nullptr);
    EXPECT_EQ(key_one->get_key(), 1u);
    EXPECT_EQ(code_server.get_selected_object(2), key_one);
    EXPECT_TRUE(key_one->is_selected());

    // An object of key 0 loaded later is linked but not selected.
    auto* const key_zero = static_cast<CodeObject*>(code_server.create_object_internal(0x10020005));
    // The key comes from the resource's header; the 5 in its id plays no part.
    EXPECT_EQ(key_zero->get_key(), 0u);
    EXPECT_EQ(key_one->get_next_in_chain(), key_zero);
    EXPECT_EQ(code_server.find_code_object(0, 2), key_one);

    // Reading the selection: the bare key and the typed id.
    for (const uint32_t id : {28u, core::property_id::code::selected}) {
        EXPECT_EQ(get_selected_property(key_one, id).id, 0x04000000u);
        EXPECT_EQ(get_selected_property(key_one, id).get_u32(), 1u);
        EXPECT_EQ(get_selected_property(key_zero, id).get_u32(), 0u);
    }
    // Writing it: the typed id only.
    EXPECT_FALSE(key_zero->set_property(28, make_selected_value(1)));
    EXPECT_FALSE(key_zero->set_property(base_property::context, make_selected_value(1)));
    EXPECT_EQ(code_server.get_selected_object(2), key_one);
    // Writing 0 to an object that is not selected leaves the chain's selection alone; only the
    // selected object can clear it this way.
    EXPECT_TRUE(key_zero->set_property(core::property_id::code::selected, make_selected_value(0)));
    EXPECT_EQ(code_server.get_selected_object(2), key_one);
    EXPECT_TRUE(key_one->set_property(core::property_id::code::selected, make_selected_value(0)));
    EXPECT_EQ(code_server.get_selected_object(2), nullptr);
    // Nothing selected: key 0 walks the chain like any key.
    EXPECT_EQ(code_server.find_code_object(0, 2), key_zero);
    // A value other than 1 selects as well: the 7 counts as set and is not kept as a number.
    EXPECT_TRUE(key_zero->set_property(core::property_id::code::selected, make_selected_value(7)));
    EXPECT_EQ(code_server.get_selected_object(2), key_zero);
    EXPECT_FALSE(key_one->is_selected());

    // Another chain keeps its own selection.
    CodeObject* const chain_four = code_server.find_code_object(0, 4);
    ASSERT_NE(chain_four, nullptr);
    EXPECT_EQ(chain_four->get_entry_count(), 3u);
    EXPECT_EQ(code_server.get_selected_object(4), chain_four);

    // Destroying the selected object leaves its chain without one.
    code_server.destroy_object_internal(key_zero);
    // The selection is cleared together with the object, and the remaining key 1 does not move up
    // into its place.
    EXPECT_EQ(code_server.get_selected_object(2), nullptr);
    EXPECT_EQ(code_server.get_chain_head(2), key_one);
    // A chain is a ring, so its only object is its own successor. Code that walks one has to stop
    // at the head, not at null.
    EXPECT_EQ(key_one->get_next_in_chain(), key_one);
}

TEST(CodeServer, SameChainAndKeyTwiceLinksBothAndLookupsTakeTheOneNearerTheHead) {
    PackFolder packs;
    tools::PackDescription description;
    // The id option separates where a resource is stored from the chain and key its header
    // declares: two ids hold key 1, and the id for key 2 holds key 3.
    description.resources = {make_code_resource(0, 1, 1), make_code_resource(0, 1, 2, "id 0x10000009"),
                             make_code_resource(0, 3, 3, "id 0x10000002")};
    packs.add_pack("code.pack", description);
    CodeServers servers(packs);

    CodeObject* const first = code_server.find_code_object(1, 0);
    auto* const second = static_cast<CodeObject*>(code_server.create_object_internal(0x10000009));
    EXPECT_EQ(code_server.get_chain_head(0), first);
    // A new object goes in at the end of the ring, before the head, so the older of two equal keys
    // is met first.
    EXPECT_EQ(first->get_next_in_chain(), second);
    EXPECT_EQ(second->get_next_in_chain(), first);
    EXPECT_EQ(code_server.find_code_object(1, 0), first);
    code_server.destroy_object_internal(first);
    EXPECT_EQ(code_server.get_chain_head(0), second);
    // With the older object gone, the one left in the chain answers, and the resource stored for
    // key 1 is not loaded again.
    EXPECT_EQ(code_server.find_code_object(1, 0), second);

    // The resource for key 2 declares key 3: it lands under key 3, and
    // looking key 2 up again answers the same object instead of a new one.
    CodeObject* const declared = code_server.find_code_object(2, 0);
    ASSERT_NE(declared, nullptr);
    EXPECT_EQ(declared->get_key(), 3u);
    EXPECT_EQ(code_server.find_code_object(2, 0), declared);
    EXPECT_EQ(code_server.find_code_object(3, 0), declared);
    EXPECT_EQ(code_server.get_live_count(), 2u);
}

TEST(CodeServer, CodeThatCallFramesHoldIsNeitherReleasedNorDestroyed) {
    PackFolder packs;
    tools::PackDescription description;
    description.resources = {make_code_resource(0, 1, 1), make_code_resource(0, 2, 1), make_code_resource(0, 3, 1),
                             make_code_resource(1, 1, 1), make_code_resource(1, 2, 1)};
    packs.add_pack("code.pack", description);
    CodeServers servers(packs);

    CodeObject* const selected = code_server.find_code_object(1, 0);
    CodeObject* const held = code_server.find_code_object(2, 0);
    // Only the handle is kept, because the object is destroyed below and a pointer to it would no
    // longer be valid.
    const ObjectHandle unused = code_server.find_code_object(3, 0)->get_handle();
    CodeObject* const other_selected = code_server.find_code_object(1, 1);
    const ObjectHandle other_unused = code_server.find_code_object(2, 1)->get_handle();
    held->add_reference();
    held->add_reference();
    held->release_reference();
    EXPECT_EQ(held->get_reference_count(), 1u);

    // Of the five objects, the two looked up after the first in their chains and held by nobody
    // are destroyed. The first one of each chain stays although its count is 0, and the held one
    // stays through its count of 2 - 1 = 1.
    release_unused_code_objects();
    EXPECT_EQ(get_code_object(unused), nullptr);
    EXPECT_EQ(get_code_object(other_unused), nullptr);
    EXPECT_EQ(code_server.get_live_count(), 3u);
    EXPECT_EQ(get_code_object(selected->get_handle()), selected);
    EXPECT_EQ(get_code_object(other_selected->get_handle()), other_selected);
    EXPECT_EQ(get_code_object(held->get_handle()), held);

    // Destroying held code, also with its owner, only takes it from the owner.
    ServerObject::attach_to_owner(held, other_selected);
    // Destroying an owner would take what it owns along; the held object is detached instead and
    // lives on without an owner.
    destroy_object(other_selected);
    EXPECT_EQ(get_code_object(other_selected->get_handle()), nullptr);
    EXPECT_EQ(get_code_object(held->get_handle()), held);
    EXPECT_EQ(held->get_owner(), nullptr);
    // Asked for directly, the destruction of held code does nothing at all, and it is not made up
    // for later: the object goes only with the release below.
    destroy_object(held);
    EXPECT_EQ(get_code_object(held->get_handle()), held);

    held->release_reference();
    // The count was 1, so the first release brings it to 0 and this one finds nothing to take. It
    // has to stay at 0: a count that wrapped would hold the object forever.
    held->release_reference();
    EXPECT_EQ(held->get_reference_count(), 0u);
    const ObjectHandle held_handle = held->get_handle();
    release_unused_code_objects();
    EXPECT_EQ(get_code_object(held_handle), nullptr);

    // Unregistering takes everything, held or not.
    code_server.find_code_object(2, 0)->add_reference();
    code_server.unregister_server();
    EXPECT_EQ(code_server.get_live_count(), 0u);
    EXPECT_EQ(code_server.get_chain_head(0), nullptr);
    EXPECT_EQ(code_server.get_selected_object(0), nullptr);
    // The code objects also gave up the resource objects they had opened, so none is left over in
    // the other server.
    EXPECT_EQ(resource_server.get_live_count(), 0u);
}

TEST(CodeServer, CodeCrcRunsOverWholeResourcesChainZeroFirstInChainOrder) {
    PackFolder packs;
    tools::PackDescription description;
    description.resources = {make_code_resource(0, 1, 4), make_code_resource(0, 2, 1), make_code_resource(9, 4, 2)};
    packs.add_pack("code.pack", description);
    CodeServers servers(packs);

    // With no code loaded the sum is the untouched start value.
    EXPECT_EQ(compute_code_crc(), crc32_start);
    // Loaded on purpose against the order of chains and keys: chain 9 first, then key 2 before key
    // 1 in chain 0.
    code_server.find_code_object(4, 9);
    code_server.find_code_object(2, 0);
    code_server.find_code_object(1, 0);
    uint32_t expected = crc32_start;
    // Chain 0 comes first although it was loaded last, and inside it key 2 (index 1) precedes key
    // 1 (index 0), because a chain is walked in load order and not by key.
    for (const uint32_t index : {1, 0, 2}) {
        update_crc32(expected, description.resources[index].data.size(), description.resources[index].data.data());
    }
    EXPECT_EQ(compute_code_crc(), expected);
    EXPECT_EQ(code_server.get_code_crc(), expected);
}

TEST(CodeServer, CodeFollowsItsResourceWhenResourcesMove) {
    PackFolder packs;
    tools::PackDescription transient{6, io::pack_engine_version, {}};
    transient.resources.push_back(test::make_resource(0x10000300, test::make_random_bytes(50000, 1)));
    tools::PackDescription keyed{4, io::pack_engine_version, {make_code_resource(0, 1, 3)}};
    packs.add_pack("transient.pack", transient);
    packs.add_pack("keyed.pack", keyed);
    CodeServers servers(packs);
    // The packs are marked and applied one after the other, so that the 50000 bytes are in memory
    // before the code's pack is loaded. Dropping them later leaves a gap below the code for it to
    // move into.
    mark_resource_packs(6, 0xFFFFFFFF);
    apply_resource_marks(1);
    mark_resource_packs(4, 0xFFFFFFFF);
    apply_resource_marks(1);

    CodeObject* const object = code_server.find_code_object(1, 0);
    // Kept only to compare addresses; after the move it no longer points at this code.
    const uint8_t* const before = object->get_code_start();
    unmark_resource_packs(6, 0xFFFFFFFF);
    resource_server.get_loader().shake_resources();
    // Shaking moves the bytes, and this call tells the objects about it. The pointers must not be
    // used between the two steps.
    notify_all_resources_moved();
    EXPECT_LT(object->get_code_start(), before);
    // Inside the resource nothing shifts: the code still starts 32 + 3 * 4 = 44 bytes in.
    EXPECT_EQ(object->get_code_start(), object->get_resource_bytes() + 32 + 3 * 4);
    EXPECT_EQ(read_code_bytes(object), keyed.resources[0].data);
    EXPECT_EQ(object->get_entry_offset(2), 2u);
}

// The saved data outlives this stream: load_world opens the same number, 1, with a stream of its
// own. An ASSERT in here ends only this function, not the test that called it.
void save_world() {
    storage::MemorySaveStream stream;
    ASSERT_TRUE(stream.open(1));
    save_all_servers(stream);
    ASSERT_TRUE(stream.finish());
}

bool load_world() {
    storage::MemoryLoadStream stream;
    return stream.open(1) && load_all_servers(stream);
}

TEST(CodeServer, SavedWorldRestoresChainsCountsAndSelections) {
    PackFolder packs;
    tools::PackDescription description;
    description.resources = {make_code_resource(0, 1, 1), make_code_resource(0, 2, 2), make_code_resource(7, 3, 3)};
    packs.add_pack("code.pack", description);
    CodeServers servers(packs);

    CodeObject* const first = code_server.find_code_object(1, 0);
    CodeObject* const second = code_server.find_code_object(2, 0);
    CodeObject* const chain_seven = code_server.find_code_object(3, 7);
    second->set_property(core::property_id::code::selected, make_selected_value(1));
    // Leaves chain 7 with an object but no selection, so the load has to bring back "none" as well
    // as a selected object.
    chain_seven->set_property(core::property_id::code::selected, make_selected_value(0));
    second->add_reference();
    second->add_reference();
    first->set_context_handle(0x1234);
    // Handles are part of what is saved, so the same values must find the restored objects; the
    // pointers above do not survive the destruction.
    const ObjectHandle first_handle = first->get_handle();
    const ObjectHandle second_handle = second->get_handle();
    const ObjectHandle chain_seven_handle = chain_seven->get_handle();
    save_world();

    code_server.destroy_all_objects();
    // Puts an object into the world that the save knows nothing of. The load must replace it and
    // not add to it, or the live count below would be 4.
    code_server.find_code_object(3, 7);
    ASSERT_TRUE(load_world());

    EXPECT_EQ(code_server.get_live_count(), 3u);
    CodeObject* const loaded_first = get_code_object(first_handle);
    CodeObject* const loaded_second = get_code_object(second_handle);
    CodeObject* const loaded_seven = get_code_object(chain_seven_handle);
    ASSERT_NE(loaded_first, nullptr);
    ASSERT_NE(loaded_second, nullptr);
    ASSERT_NE(loaded_seven, nullptr);
    EXPECT_EQ(code_server.get_chain_head(0), loaded_first);
    EXPECT_EQ(loaded_first->get_next_in_chain(), loaded_second);
    EXPECT_EQ(code_server.get_chain_head(7), loaded_seven);
    EXPECT_EQ(code_server.get_selected_object(0), loaded_second);
    EXPECT_EQ(code_server.get_selected_object(7), nullptr);
    EXPECT_EQ(loaded_second->get_reference_count(), 2u);
    EXPECT_EQ(loaded_first->get_context_handle(), 0x1234u);
    EXPECT_EQ(loaded_seven->get_entry_count(), 3u);
    EXPECT_EQ(read_code_bytes(loaded_second), description.resources[1].data);
    // Key 0 follows the restored selection to key 2, where an empty selection would have led
    // elsewhere.
    EXPECT_EQ(code_server.find_code_object(0, 0), loaded_second);
    // Each object holds its resource once more, as before the save.
    EXPECT_EQ(resource_server.get_live_count(), 3u);
}

TEST(CodeServer, LoadedSelectionsThatNameNoLiveCodeObjectAreNone) {
    PackFolder packs;
    tools::PackDescription description;
    description.resources = {make_code_resource(0, 1, 2)};
    packs.add_pack("code.pack", description);
    CodeServers servers(packs);
    // The resource has to be open before the load, because the saved words refer to it by its
    // handle.
    const ObjectHandle resource = resource_server.open_resource(0x10000001)->get_handle();

    // Slot 0 live again (generation 1), then the 16 selections.
    const ObjectHandle code = make_free_slot_handle(server_type::code, 0) + handle_creation_step;
    std::vector<uint32_t> words = {server_type::code, 0, code, code, 0, resource, 0};
    // Chain 0 gets the handle of the loaded object. Chains 1 to 3 get a live handle of another
    // type and two altered copies of the valid handle, none of which names a live code object.
    const std::vector<uint32_t> selections = {code, resource, code + 1, code + (1u << 26)};
    words.insert(words.end(), selections.begin(), selections.end());
    // Four selections are given, so 12 zeros follow to make up one word for each of the 16 chains.
    words.resize(words.size() + 16 - selections.size(), 0);
    test::WordLoadStream stream(words);
    // Bad selections do not fail the load; they are dropped one by one.
    ASSERT_TRUE(code_server.load(stream));

    CodeObject* const loaded = get_code_object(code);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->get_entry_count(), 2u);
    EXPECT_EQ(code_server.get_chain_head(0), loaded);
    EXPECT_EQ(code_server.get_selected_object(0), loaded);
    for (uint32_t chain_index = 1; chain_index < code_chain_count; ++chain_index) {
        EXPECT_EQ(code_server.get_selected_object(chain_index), nullptr) << chain_index;
    }

    // A resource handle that names no resource object is a broken world.
    code_server.destroy_all_objects();
    std::vector<uint32_t> broken = {server_type::code, 0, code + (1u << 26), 0, 0, code, 0};
    // All selections are 0 here, so the failure can only come from the words before them, where a
    // code handle stands in the resource's place.
    broken.resize(broken.size() + 16, 0);
    test::WordLoadStream broken_stream(broken);
    EXPECT_FALSE(code_server.load(broken_stream));
}

}  // namespace
}  // namespace zolt::core
