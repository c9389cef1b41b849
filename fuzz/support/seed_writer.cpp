// Writes the seed corpus of every fuzz target into <out>/<target>/, and the
// dictionaries made from the engine's tables into <out>/dictionaries/, from the
// sample content's sources through the project's own assembler, pack writer,
// packer, content builder, configuration writer and servers.
//     fuzz_seed_writer <out folder> <source.zasm or manifest.json>...
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <webp/encode.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "launcher/config_record.h"
#include "libs/utility/config_test_table.h"
#include "libs/utility/config_text.h"
#include "libs/utility/crc32.h"
#include "online_service/protocol/directory_fields.h"
#include "platform/online/online_client.h"
#include "platform/online/peer_inbox.h"
#include "platform/online/server_query_packets.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_controller.h"
#include "platform/physics/physics_joint.h"
#include "platform/physics/physics_scene.h"
#include "support/fuzz_world.h"
#include "support/small_world.h"
#include "support/vorbis_encoder.h"
#include "zasm/lib/code_assembler.h"
#include "zcontent/lib/content_manifest.h"
#include "zcontent/lib/font_builder.h"
#include "zcontent/lib/image_atlas_builder.h"
#include "zcontent/lib/movie_builder.h"
#include "zcontent/lib/movie_encoder.h"
#include "zcontent/lib/shader_library_compiler.h"
#include "zolt/core/object_server/alias_server.h"
#include "zolt/core/object_server/server_object.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/core/resources/data_table.h"
#include "zolt/core/script/code_resource_format.h"
#include "zolt/core/script/opcode_table.h"
#include "zolt/core/script_objects/array_server.h"
#include "zolt/core/script_objects/dictionary_server.h"
#include "zolt/core/script_objects/function_table_format.h"
#include "zolt/core/script_objects/random_generator_server.h"
#include "zolt/core/script_objects/storage_server.h"
#include "zolt/core/script_objects/string_server.h"
#include "zolt/core/streams/save_file_layout.h"
#include "zolt/navigation/area_builder.h"
#include "zolt/navigation/navigation_graph_builder.h"
#include "zolt/navigation/navigation_mesh_builder.h"
#include "zolt/network/connection.h"
#include "zolt/network/peer_packets.h"
#include "zolt/network/transport_formats.h"
#include "zolt/network/user_messages.h"
#include "zolt/physics/physics_resource_format.h"
#include "zolt/physics/physx_actor_server.h"
#include "zolt/physics/physx_controller_server.h"
#include "zolt/physics/physx_joint_server.h"
#include "zolt/physics/physx_server.h"
#include "zolt/renderer/animation/animation_format.h"
#include "zolt/renderer/animation/skeleton_format.h"
#include "zolt/renderer/backend/stream.h"
#include "zolt/renderer/debug_draw/debug_draw_server.h"
#include "zolt/renderer/decals/decal_test_support.h"
#include "zolt/renderer/display/image_atlas_format.h"
#include "zolt/renderer/fake_shadows/fake_shadow_settings.h"
#include "zolt/renderer/mesh/mesh_resource_format.h"
#include "zolt/renderer/sprite/sprite_server.h"
#include "zolt/renderer/texture/texture_resource_format.h"
#include "zolt/renderer/widget/widget_server.h"
#include "zolt/servers/aura_server.h"
#include "zolt/sound/resources/sound_bank_format.h"
#include "zolt/sound/resources/wave_bank_format.h"
#include "zolt/storage/save_header.h"
#include "zpack/lib/lz_packer.h"
#include "zpack/lib/pack_writer.h"

namespace {

using namespace zolt;
using Bytes = std::vector<uint8_t>;

// Set by main from the first argument before a writer runs; seed folders and the dictionary folder
// are both built from it.
std::filesystem::path out_folder;
// Once set it stays set. Most writers report a problem here and return, so one refused seed does
// not cost the others, and main turns the flag into the exit status.
bool has_failed = false;

// The other two overloads end here. The target's folder is made on first use and an existing one
// is accepted, so writers need no set-up and can run in any order as far as folders go. A file
// that cannot be written is reported and remembered, and the caller carries on without being told.
void write_seed(const std::string& target, const std::string& name, const void* data, size_t size) {
    const std::filesystem::path folder = out_folder / target;
    std::filesystem::create_directories(folder);
    std::string error;
    if (!tools::write_file((folder / name).string(), data, size, &error)) {
        std::fprintf(stderr, "fuzz_seed_writer: %s\n", error.c_str());
        has_failed = true;
    }
}

void write_seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    write_seed(target, name, bytes.data(), bytes.size());
}

// Writes the characters alone, without a terminating zero, so a text seed is byte for byte what a
// text file would hold.
void write_seed(const std::string& target, const std::string& name, const std::string& text) {
    write_seed(target, name, text.data(), text.size());
}

// The unpacker's input: the output size in two bytes, then the stream.
void write_unpacker_seed(const std::string& name, const Bytes& data) {
    // The size has to fit the two-byte prefix, so longer data is cut: from 70000 bytes the first
    // 65535 are packed and the prefix says 65535. Packing the whole of it would make the stream
    // disagree with its prefix.
    const size_t size = data.size() < 0xFFFF ? data.size() : 0xFFFF;
    // Empty data gives no seed at all.
    if (size == 0) {
        return;
    }
    // Low byte first: a size of 300, which is 0x012C, is stored as 2C 01. The first cast drops the
    // high bits, and the shift brings them into the second byte.
    Bytes seed = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8)};
    const Bytes stream = tools::pack_stream(data.data(), static_cast<uint32_t>(size));
    seed.insert(seed.end(), stream.begin(), stream.end());
    write_seed("resource_unpacker", name, seed);
}

// Each source yields its text as a seed, then the code blocks assembled from it, and these are
// gathered into one description from which a single pack is built at the end. A source that cannot
// be read or assembled is reported and skipped, so the pack holds the blocks of the sources that
// worked.
void write_code_seeds(const std::vector<std::string>& sources) {
    tools::PackDescription description;
    std::vector<std::string> names;
    // Counts over all the sources and does not start again for each: sources a and b with two
    // blocks each give a_0, a_1, b_2 and b_3. Blocks of two sources with the same stem therefore
    // keep separate names.
    uint32_t number = 0;
    for (const std::string& path : sources) {
        Bytes text_bytes;
        std::string error;
        if (!tools::read_file(path, &text_bytes, &error)) {
            std::fprintf(stderr, "fuzz_seed_writer: %s\n", error.c_str());
            has_failed = true;
            continue;
        }
        const std::string text(text_bytes.begin(), text_bytes.end());
        const std::string stem = std::filesystem::path(path).stem().string();
        // Written before the text is assembled, so a source the assembler refuses still becomes a
        // seed for the assembler's own target.
        write_seed("zasm", stem + ".zasm", text);
        write_unpacker_seed(stem + ".zasm", text_bytes);
        std::vector<tools::AssembledCode> codes;
        if (!tools::assemble_code(text, path, &codes, &error)) {
            std::fprintf(stderr, "fuzz_seed_writer: %s\n", error.c_str());
            has_failed = true;
            continue;
        }
        for (const tools::AssembledCode& code : codes) {
            const std::string name = stem + "_" + std::to_string(number++);
            write_seed("code_resource", name, code.bytes);
            write_unpacker_seed(name, code.bytes);
            // The header is needed for code_offset, which says where the code starts inside the
            // resource. The interpreter seeds leave out what lies before that point, while the
            // code_resource seed keeps the whole block.
            const core::CodeResourceHeader header = core::read_code_resource_header(code.bytes.data());
            // Eight bytes of task arguments, then the code.
            Bytes program(8, 0);
            program.insert(program.end(), code.bytes.begin() + header.code_offset, code.bytes.end());
            write_seed("interpreter", name, program);
            // Both interpreter targets start from the same bytes, so a program that behaves
            // differently in them can be compared directly.
            write_seed("interpreter_fusion", name, program);
            description.resources.push_back(tools::make_code_pack_resource(code));
        }
    }
    Bytes pack;
    std::string error;
    // A refused pack ends the function here, so the empty pack and the list below are not written
    // either.
    if (!tools::build_pack(description, &pack, &error)) {
        std::fprintf(stderr, "fuzz_seed_writer: %s\n", error.c_str());
        has_failed = true;
        return;
    }
    write_seed("pack", "content.pack", pack);
    // A pack without resources, for the path where the reader finds nothing to walk. The byte
    // buffer is used again, which is fine because the first pack is already on disk.
    tools::PackDescription empty;
    empty.key = 3;
    if (tools::build_pack(empty, &pack, &error)) {
        write_seed("pack", "empty.pack", pack);
    }
    std::string list;
    if (tools::format_pack_list({"game.pack", "levels/one.pack", "speech.pack"}, &list, &error)) {
        write_seed("pack", "pack.list", list);
    }
}

// The launcher's default text and a file as the launcher writes it.
void write_language_module_seeds() {
    // Each line is a number, a tab and a text. The doubled backslash puts a backslash and the
    // letter n into the file, which is an escape for the reader to handle, whereas \r\n are real
    // line ends. The %1!u! forms are placeholders with a format, beside the plain %2.
    write_seed("language_module", "german.strings",
               std::string("# German\r\n2\tStandard\r\n80\tQuorvane-Optionen\r\n"
                           "49\tFehler G-%1!u!.\\nText: %2\r\n50\tH-%2!u!\r\n"));
}

void write_launcher_config_seeds() {
    using namespace launcher;
    write_seed("launcher_config", "default.txt", std::string(default_config_text));
    ConfigMachine machine;
    machine.save_folder = "/home/player/Documents/Harlune/Quorvane/Saves";
    // Answers yes to each mode, so the record does not depend on the display of the machine that
    // writes the seeds. The folder and the sound devices are fixed for the same reason.
    machine.is_video_mode_usable = [](uint32_t, uint32_t, bool, uint32_t) { return true; };
    machine.sound_device_ids = {"default", "none"};
    ConfigRecord record;
    // This text is input to the parser and not the seed: it mixes quoted, single-quoted, empty and
    // bare values, an upper-case key, a trailing semicolon and both kinds of line end. The seed is
    // what write_config_text makes of the record afterwards.
    parse_config(record, machine,
                 "# comment\nplayer_name = \"Ann Lee\"\nquote = 'say \"hi\"'\nempty = \"\"\nWINDOW_WIDTH=1024\n"
                 "window_height = \"768\" ;\r\nuse_fullscreen = 0\nfullscreen_refresh_rate = 60\n");
    // Reads the same machine as the parse did, so both steps see one set of folders, modes and
    // devices.
    write_seed("launcher_config", "written.txt", write_config_text(record, machine));
}

void write_config_seeds() {
    // The table comes from the test support, so the seed uses variables of the kinds found there
    // and not the game's own set.
    const auto config = test::TestConfig::make();
    std::string text =
        "flag = yes\ncount=7; offset -5\nscale = 1.5e0 label 'say \"hi\"' any_number=0x1F\n"
        "unknown_key = kept # comment\nmask = 0b101\nratio=\"0.25\"\n";
    // The values are read into the table and then dumped from it, so the seed below has the dump's
    // own layout. Writing the literal out directly would give the target a hand-made form instead.
    parse_config_text(config->table, text.data(), static_cast<uint32_t>(text.size()), true);
    std::vector<char> storage(65536);
    // Wraps the vector's memory, which must stay alive and unmoved until get_text has been copied
    // into the string below.
    StringBuffer buffer(storage.data(), static_cast<uint32_t>(storage.size()));
    dump_config_variables_to_buffer(config->table, buffer, ConfigDumpFilter::File, true);
    write_seed("config", "written.txt", std::string(buffer.get_text()));
    // Arguments separated by zero bytes. The pieces are separate literals because an octal escape
    // takes in the octal digits that follow it; splitting ends each \0 where it stands.
    const char command_line[] =
        "--count\0"
        "9\0"
        "-label=x y\0"
        "flag\0"
        "h";
    // sizeof counts the zero the compiler adds to the literal, and the subtraction drops it. The
    // 28 bytes become 27, so the last argument, h, runs to the end of the input with no zero after
    // it.
    write_seed("config", "command_line", command_line, sizeof command_line - 1);
}

// A physics actor object with an SDK actor of one shape.
physics::PhysXActor* add_physics_actor(const platform::physics::ShapeDescriptor& shape,
                                       const geometry::Vector3& position, bool dynamic, uint32_t scene = 0) {
    namespace ps = platform::physics;
    // Declared outside the descriptor because the descriptor holds a pointer to it; it has to live
    // until create_sdk_actor has been called. It is filled for static actors too, but they get a
    // null pointer and so no body.
    ps::BodyDescriptor body;
    body.mass = 2.0f;
    body.mass_space_inertia = {1, 1, 1};
    ps::ActorDescriptor descriptor;
    descriptor.global_pose.position = position;
    // A turn of 45 degrees about z: the two numbers are the sine and cosine of half the angle,
    // 22.5 degrees. The ground plane goes through here too and gets the same turn.
    descriptor.global_pose.orientation = {0.0f, 0.0f, 0.38268343f, 0.92387953f};
    descriptor.shapes.push_back(shape);
    descriptor.body = dynamic ? &body : nullptr;
    auto* const actor = static_cast<physics::PhysXActor*>(physics::physx_actor_server.create_object_internal(0));
    if (!actor->create_sdk_actor(scene, descriptor)) {
        std::fputs("fuzz_seed_writer: a physics actor was refused\n", stderr);
        has_failed = true;
    }
    return actor;
}

// The physics world's records: a ground plane, boxes (one asleep, one in the
// secondary scene), a capsule, a hinge to the world, a joint between two
// boxes and a broken one, a character with its pushed actor, group and pair
// flags, filter settings and a material after a gap.
void add_physics_world() {
    namespace ps = platform::physics;
    // Static and at the origin, since it is passed with an empty position and dynamic set to
    // false.
    ps::ShapeDescriptor plane;
    plane.type = ps::ShapeType::plane;
    add_physics_actor(plane, {}, false);
    ps::ShapeDescriptor box;
    box.type = ps::ShapeType::box;
    // Half extents of 0.5 give a box with edges of 1, so the two boxes placed at heights 3 and 5
    // stand apart with a gap of 1 between them.
    box.half_extents = {0.5f, 0.5f, 0.5f};
    box.material_index = 1;  // one the main scene has: a shape naming a missing one is refused
    box.groups_mask.bits[1] = 0x40;
    physics::PhysXActor* const first = add_physics_actor(box, {0, 0, 3}, true);
    physics::PhysXActor* const second = add_physics_actor(box, {0, 0, 5}, true);
    // Put to sleep straight after creation, so that the save holds a sleeping body beside the
    // waking ones.
    add_physics_actor(box, {3, 0, 0.5f}, true)->get_sdk_actor()->put_to_sleep();
    // The only actor here that names a scene; the others take the default of 0.
    add_physics_actor(box, {0, 0, 1}, true, physics::secondary_scene);
    ps::ShapeDescriptor capsule;
    capsule.type = ps::ShapeType::capsule;
    capsule.radius = 0.3f;
    capsule.height = 1.0f;
    capsule.group = 3;
    add_physics_actor(capsule, {5, 5, 1}, true);
    struct SeedJoint {
        physics::PhysXActor* from;
        physics::PhysXActor* to;
        bool broken;
    };
    // The list makes three joints in this order: the world to the first box, the first box to the
    // second, and a broken joint between the same two. A null from stands for the world and leaves
    // the first actor of the descriptor null.
    for (const SeedJoint& seed :
         {SeedJoint{nullptr, first, false}, SeedJoint{first, second, false}, SeedJoint{first, second, true}}) {
        ps::D6JointDescriptor joint;
        joint.actors[0] = seed.from != nullptr ? seed.from->get_sdk_actor() : nullptr;
        joint.actors[1] = seed.to->get_sdk_actor();
        joint.local_anchor[0] = {0, 0, 6};
        // With the three linear motions locked the bodies cannot slide apart, and the twist is
        // held between -0.5 and 0.5.
        joint.x_motion = joint.y_motion = joint.z_motion = ps::joint_motion::locked;
        joint.twist_motion = ps::joint_motion::limited;
        joint.twist_limit.low.value = -0.5f;
        joint.twist_limit.high.value = 0.5f;
        // A broken joint is made by the main scene itself, because the point is a joint that is
        // already broken when the world is saved; the other two go through the server.
        ps::D6Joint* const made = seed.broken
                                      ? physics::physx_server.get_scene(physics::main_scene)->create_broken_joint(joint)
                                      : physics::physx_server.create_joint(joint);
        if (made == nullptr) {
            std::fputs("fuzz_seed_writer: a seed joint was refused\n", stderr);
            has_failed = true;
            continue;
        }
        auto* const object = static_cast<physics::PhysXJoint*>(physics::physx_joint_server.create_object_internal(0));
        // The server object is made only after the SDK joint exists, so a refused joint leaves no
        // empty object in the saved world.
        object->attach_sdk_joint(made);
    }
    ps::CapsuleControllerDescriptor character;
    character.position = {-4.0, 0.0, 1.0};
    character.up_direction = ps::axis_z;
    character.radius = 0.3f;
    character.height = 1.0f;
    auto* const controller =
        static_cast<physics::PhysXController*>(physics::physx_controller_server.create_object_internal(0));
    if (!controller->create_sdk_controller(physics::main_scene, character, 1.0f, 1, 1)) {
        std::fputs("fuzz_seed_writer: the seed's controller was refused\n", stderr);
        has_failed = true;
    }
    ps::Scene& scene = *physics::physx_server.get_scene(physics::main_scene);
    scene.set_group_collision_flag(2, 5, false);
    // Names the first shapes of the two boxes that the joints above tie together, so the saved
    // pair flags refer to actors that are in the same save.
    scene.set_shape_pair_flags(*first->get_sdk_actor()->get_shape(0), *second->get_sdk_actor()->get_shape(0),
                               ps::pair_flag::ignore_pair);
    ps::FilterSettings filter;
    filter.operations[2] = 1;
    filter.value = true;
    filter.constants[1].bits[0] = 7;
    scene.set_filter_settings(filter);
    scene.set_actor_group_pair_flags(3, 4, ps::pair_flag::notify_on_end_touch);
    ps::Scene& secondary = *physics::physx_server.get_scene(physics::secondary_scene);
    ps::MaterialDescriptor material;
    material.restitution = 0.5f;
    secondary.create_material(material);
}

// Builds one world up in steps and saves it after each: empty, then with the small world, then
// with the physics records added. The steps cannot be swapped, because nothing is removed between
// them. The two filled worlds are loaded back as a check before the writer goes on.
void write_world_seeds() {
    fuzz::start_fuzz_world();
    Bytes bytes;
    fuzz::save_fuzz_world(bytes);
    write_seed("world_load", "empty_world", bytes);

    fuzz::add_small_world();
    fuzz::save_fuzz_world(bytes);
    write_seed("world_load", "small_world", bytes);
    // A seed the load refuses would leave the fuzzer at the first check.
    Bytes saved = bytes;
    // Works on a copy, because the load takes a buffer it may write to and the saved bytes are
    // still needed for the unpacker seed. After it the running world is the loaded one, and the
    // physics records are added to that.
    if (!fuzz::load_fuzz_world(saved)) {
        std::fputs("fuzz_seed_writer: the saved world does not load\n", stderr);
        has_failed = true;
    }
    write_unpacker_seed("small_world", bytes);
    add_physics_world();
    fuzz::save_fuzz_world(bytes);
    write_seed("world_load", "physics_world", bytes);
    saved = bytes;
    if (!fuzz::load_fuzz_world(saved)) {
        std::fputs("fuzz_seed_writer: the saved physics world does not load\n", stderr);
        has_failed = true;
    }
}

// Save files of a small world as the save manager writes them: the
// reserved area, the storage block and its CRC, the header (no code is
// loaded, so its code CRC is 0), the world and the stream's CRC.
void write_save_file_seeds() {
    // The save file target's world has a storage chain of two blocks after the fuzz world.
    core::storage_server.register_server();
    // The storage server is registered here and not in write_world_seeds, so its records do not
    // appear in the world_load seeds, whose servers do not include it.
    core::Storage* const storage = core::storage_server.create_block();
    core::Property value;
    value.set_u32(0x10000000, 0x5EED);
    storage->set_property(0x10000080, value);
    Bytes world;
    // Saves whatever world is up at the time. When main calls this after write_world_seeds, that
    // is the world with the physics records, together with the storage block made above.
    fuzz::save_fuzz_world(world);
    // Starts as zeros for the reserved area and the storage block; what follows is appended, so
    // the order of the calls below is the layout of the file.
    Bytes file(storage::save_reserved_size + storage::storage_block_size, 0);
    // Gives the first 64 bytes of the storage block the values 0, 3, 6 and so on up to 189, and
    // leaves the rest zero.
    for (uint32_t index = 0; index < 64; ++index) {
        file[storage::save_reserved_size + index] = static_cast<uint8_t>(index * 3);
    }
    // Writes the low byte first whatever the machine's own order: 0x12345678 is appended as 78 56
    // 34 12.
    auto append_word = [&file](uint32_t word) {
        for (uint32_t shift = 0; shift < 32; shift += 8) {
            file.push_back(static_cast<uint8_t>(word >> shift));
        }
    };
    // Covers the storage block alone, without the reserved area before it. The CRC is worked out
    // before append_word runs, so the pointer into file is no longer in use when the vector grows.
    append_word(compute_crc32(file.data() + storage::save_reserved_size, storage::storage_block_size));
    uint32_t header[storage::save_header_word_count];
    storage::make_save_header(0, 0x00010001, 12345, header);
    for (const uint32_t word : header) {
        append_word(word);
    }
    file.insert(file.end(), world.begin(), world.end());
    // Covers everything from the stream's offset to the present end, so it must be taken after the
    // world is appended and before its own word is. A later change to those bytes would need a new
    // CRC.
    append_word(compute_crc32(file.data() + storage::save_stream_offset, file.size() - storage::save_stream_offset));
    write_seed("save_file", "small_world_save", file);
    // The target makes the CRC right when the first byte is odd.
    file[0] = 1;
    write_seed("save_file", "small_world_save_crc_fixed", file);
}

// Profiles of 0, 1 and 250 words, each behind the CRC of its data.
void write_profile_seeds() {
    // The files are 4, 8 and 1004 bytes long. The one without words is just a CRC over no bytes,
    // the smallest file that can still match its own checksum.
    for (const uint32_t count : {0u, 1u, 250u}) {
        Bytes file(4 + 4 * count);
        // Starts past the CRC's place. With one word, bytes 4 to 7 become 28, 35, 42 and 49; the
        // cast wraps larger products, so byte 37, from 259, is 3.
        for (uint32_t index = 4; index < file.size(); ++index) {
            file[index] = static_cast<uint8_t>(index * 7);
        }
        // Taken after the data is filled in and over the data alone, then put into the first four
        // bytes, which the CRC does not cover.
        const uint32_t crc = compute_crc32(file.data() + 4, file.size() - 4);
        std::memcpy(file.data(), &crc, 4);
        write_seed("profile", "profile_" + std::to_string(count) + "_words", file);
    }
}

// zasm's keywords: the opcode names from the one opcode table, then the
// directives and operand forms.
void write_zasm_dictionary() {
    // Gathers the dictionary as one quoted entry per line, the form libFuzzer reads. Opcode names
    // go in as they are, so a new opcode in the table reaches the dictionary with no change here.
    std::string text;
    for (const core::OpcodeInfo& info : core::opcode_table) {
        text += "\"" + std::string(info.name) + "\"\n";
    }
    for (const char* keyword : {".code", ".entry", ".byte", ".word", "language", "id", "code(", "builtin(", ":", ",",
                                ";", "\"", "\\u", "0x", "1.5f"}) {
        std::string escaped;
        for (const char* character = keyword; *character != 0; ++character) {
            escaped +=
                *character == '"' || *character == '\\' ? std::string("\\") + *character : std::string(1, *character);
        }
        text += "\"" + escaped + "\"\n";
    }
    // The dictionary does not go through write_seed, so its folder is made here.
    std::filesystem::create_directories(out_folder / "dictionaries");
    std::string error;
    if (!tools::write_file((out_folder / "dictionaries" / "zasm.dict").string(), text.data(), text.size(), &error)) {
        std::fprintf(stderr, "fuzz_seed_writer: %s\n", error.c_str());
        has_failed = true;
    }
}

}  // namespace

// A texture target's input: the resident size, then the header resource, laid
// out by the same code the engine checks with.
void write_texture_seed(const std::string& name, uint32_t format, uint16_t width, uint16_t height,
                        uint32_t streamed_segments) {
    using namespace renderer;
    // Checked first with both segment sizes at 0, because the sizes of the levels are known only
    // from the layout that this check fills in.
    TextureHeader header{format, width, height, 1, 0, 0, 0};
    TextureLayout layout;
    if (check_texture_header(&header, texture_header_size, &layout) != TextureResourceFault::ok) {
        std::fprintf(stderr, "fuzz_seed_writer: texture seed %s is not a valid texture\n", name.c_str());
        has_failed = true;
        return;
    }
    // Two streamed segments set both sizes and one sets just the first, so the largest level is
    // the first to be streamed and the next level follows it.
    header.first_segment_size = streamed_segments >= 1 ? layout.level_sizes[0] : 0;
    header.second_segment_size = streamed_segments >= 2 ? layout.level_sizes[1] : 0;
    // Works the layout out again with the segment sizes in place. The resident size written below
    // comes from this second pass; the first pass saw a texture with nothing streamed.
    check_texture_header(&header, texture_header_size, &layout);
    // Four bytes of resident size and then the header as it lies in memory; no texel data is part
    // of the seed.
    Bytes seed(4 + texture_header_size);
    std::memcpy(seed.data(), &layout.resident_size, 4);
    std::memcpy(seed.data() + 4, &header, texture_header_size);
    write_seed("texture_resource", name, seed);
}

// One triangle of one part with a material, as the mesh resources of the
// content builder lay it out.
void write_mesh_seeds() {
    renderer::MeshBuild build;
    const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint16_t indices[] = {0, 1, 2};
    const auto* position_bytes = reinterpret_cast<const uint8_t*>(positions);
    const auto* index_bytes = reinterpret_cast<const uint8_t*>(indices);
    // The positions are 36 bytes, three vertices of three floats, which is 12 bytes each. The
    // index stream below is 6 bytes, three indices of 2 bytes, and carries the index mark in the
    // same word as that size.
    build.streams.push_back({12, Bytes(position_bytes, position_bytes + sizeof positions), 0});
    build.streams.push_back({renderer::stream_format_index | 2, Bytes(index_bytes, index_bytes + sizeof indices), 0});
    renderer::MeshBuildPart part;
    part.sub_parts.push_back({0, 2, 0, {0.5f, 0.5f, 0, 0.8f}});
    build.parts.push_back(part);
    renderer::MeshBuildMaterial material;
    material.shader_index = 13;
    material.tables[1] = {0x20000010};
    build.material_sets.push_back({material});
    // Receives three separate byte blocks, the mesh, the stream layout and the vertex data, which
    // are joined into one input below.
    renderer::MeshResources resources;
    std::string error;
    if (!renderer::build_mesh_resources(build, &resources, &error)) {
        return;
    }
    // Room for two sizes, those of the mesh and of the stream layout. The vertex data needs none,
    // because it is whatever remains after those two.
    Bytes seed(8);
    const uint32_t sizes[] = {static_cast<uint32_t>(resources.mesh.size()),
                              static_cast<uint32_t>(resources.stream_layout.size())};
    std::memcpy(seed.data(), sizes, sizeof sizes);
    // The blocks must follow in the order of the sizes, or a reader would split the input in the
    // wrong places.
    seed.insert(seed.end(), resources.mesh.begin(), resources.mesh.end());
    seed.insert(seed.end(), resources.stream_layout.begin(), resources.stream_layout.end());
    seed.insert(seed.end(), resources.vertex_data.begin(), resources.vertex_data.end());
    write_seed("mesh_resource", "triangle", seed);
}

void write_texture_seeds() {
    using namespace renderer;
    // The level counts are those of full chains down to one texel: 64 by 64 takes 7 levels, 5 by 7
    // takes 3 (7, 3, 1 on the longer side) and 16 by 16 takes 5. The three seeds also differ in
    // filter, target and the number of streamed segments.
    write_texture_seed(
        "rgba8_streamed",
        make_texture_format(TexelFormat::rgba8, TextureTarget::texture_2d, 7, TextureFilter::trilinear, 1), 64, 64, 2);
    // Sides that are odd and differ, with three bytes to a texel: a row of 5 texels is 15 bytes,
    // which is no multiple of 4. Nothing of it is streamed.
    write_texture_seed("rgb8_odd",
                       make_texture_format(TexelFormat::rgb8, TextureTarget::texture_2d, 3, TextureFilter::bilinear), 5,
                       7, 0);
    // DXT5 stores blocks of 4 by 4 texels, so the two smallest levels, of 2 and 1 texels, are
    // smaller than one block and have to be rounded up.
    write_texture_seed(
        "dxt5_cube",
        make_texture_format(TexelFormat::dxt5, TextureTarget::cube_map, 5, TextureFilter::anisotropic, 0, true), 16, 16,
        1);
}

// A wave bank target's input: the data resource's size, then the header.
void write_wave_bank_seed(const std::string& name, bool is_vorbis, const std::vector<sound::WaveDescription>& waves) {
    Bytes header, data;
    std::string error;
    // Builds the header and the data resource together. The data is needed here for its size
    // alone, since the target's input carries that number and not the samples.
    if (!sound::build_wave_bank(sound::get_wave_bank_header_id(1), is_vorbis, waves, &header, &data, &error)) {
        std::fprintf(stderr, "fuzz_seed_writer: wave bank seed %s: %s\n", name.c_str(), error.c_str());
        has_failed = true;
        return;
    }
    // The size comes first in four bytes, and the header takes the rest of the input, so the
    // header needs no length of its own.
    Bytes seed(4);
    const auto data_size = static_cast<uint32_t>(data.size());
    std::memcpy(seed.data(), &data_size, 4);
    seed.insert(seed.end(), header.begin(), header.end());
    write_seed("wave_bank", name, seed);
}

// Makes one bank of PCM waves of different kinds and one of Vorbis waves, because the flag for
// Vorbis belongs to the bank and not to a single wave.
void write_wave_bank_seeds() {
    sound::WaveDescription tone;
    tone.data.assign(400, 0);
    // A copy of the tone, so it keeps the 400 bytes of data and changes just the format, the
    // channels and the loop.
    sound::WaveDescription loop = tone;
    loop.format = sound::wave_format::pcm_8;
    loop.channels = 2;
    loop.loops = true;
    loop.loop_start = 100;
    loop.loop_length = 200;
    // A wave held outside the bank: it has a path and a size but no bytes of its own.
    sound::WaveDescription outside;
    outside.external_path = "waves/rain.raw";
    outside.external_size = 1000;
    write_wave_bank_seed("pcm", false, {tone, loop, outside});
    sound::WaveDescription vorbis;
    vorbis.format = sound::wave_format::vorbis;
    // Equal bytes and not a real Vorbis stream. That is enough here, since the seed holds the
    // bank's header and the data's size; streams that decode come from write_vorbis_stream_seeds.
    vorbis.data.assign(300, 0x4F);
    write_wave_bank_seed("vorbis", true, {vorbis, vorbis});
}

// Small Ogg Vorbis waves as zcontent stores them: mono, stereo, and a chain
// of two links.
void write_vorbis_stream_seeds() {
    // Makes interleaved samples, so the vector holds frames times channels: 2205 frames are a
    // tenth of a second at 22050 Hz, and in stereo 4410 samples.
    const auto make_tone = [](uint32_t frames, uint32_t channels) {
        std::vector<int16_t> samples(size_t{frames} * channels);
        for (size_t index = 0; index < samples.size(); ++index) {
            // The division is done in whole numbers before the cast, so the samples of one frame
            // get the same value: in stereo, samples 6 and 7 both belong to frame 3. The peak of
            // 8000 is well inside 16 bits.
            samples[index] = static_cast<int16_t>(8000.0 * std::sin(static_cast<double>(index / channels) * 0.05));
        }
        return samples;
    };
    const Bytes mono = test::encode_vorbis(make_tone(2205, 1), 1, 22050, 0.0f);
    write_seed("vorbis_stream", "mono", mono);
    write_seed("vorbis_stream", "stereo", test::encode_vorbis(make_tone(2205, 2), 2, 22050, 0.0f));
    // A chained Ogg file is complete streams one after the other, so joining the bytes is enough.
    // The first link is the mono seed itself, and the second is shorter, at 1000 frames.
    Bytes chain = mono;
    const Bytes second = test::encode_vorbis(make_tone(1000, 1), 1, 22050, 0.0f, 2);
    chain.insert(chain.end(), second.begin(), second.end());
    write_seed("vorbis_stream", "chain", chain);
}

// A short generated movie as zcontent builds it: the video resource's size,
// the video resource, then the packet resource.
void write_video_resource_seeds() {
    // Three frames with a keyframe interval of 2 keep the movie tiny and still leave room for a
    // second key frame after the first.
    tools::GeneratedMovie generated;
    generated.frame_count = 3;
    generated.keyframe_interval = 2;
    generated.quality = 8;
    std::vector<uint8_t> ogv;
    tools::MovieResources movie;
    std::string error;
    // The resources are built from the encoded movie, so the second call runs only when the first
    // has succeeded, and error holds the text of whichever failed.
    if (!tools::encode_generated_movie(generated, &ogv, &error) ||
        !tools::build_movie_resources(ogv, "generated.ogv", &movie, &error)) {
        std::fprintf(stderr, "fuzz_seed_writer: %s\n", error.c_str());
        // Ends the program at once with status 1, unlike the writers that set has_failed and
        // return. The writers that main calls after this one then do not run.
        std::exit(1);
    }
    // The video resource's size tells the target where the packets begin; the packets run to the
    // end.
    Bytes seed(4);
    const auto video_size = static_cast<uint32_t>(movie.video.size());
    std::memcpy(seed.data(), &video_size, 4);
    seed.insert(seed.end(), movie.video.begin(), movie.video.end());
    seed.insert(seed.end(), movie.packets.begin(), movie.packets.end());
    write_seed("video_resource", "generated", seed);
}

// Builds one bank in which cues refer to sounds, and sounds refer to waves of other banks, so that
// a reader has links to follow at both levels.
void write_sound_bank_seeds() {
    sound::SoundDescription sound;
    sound.sound.curve_point_count = 4;
    sound.sound.curve_levels[0] = 200;
    sound.sound.curve_levels[1] = 90;
    sound.sound.maximum_distance = 20.0f;
    sound.waves = {{1, 0, 2}, {1, 1, 3}};
    sound.sound.playlist_type = 1;
    // The middle cue has an empty list and stands between two filled ones, so a reader has to step
    // over an entry with nothing in it and find the next in the right place.
    const std::vector<sound::CueDescription> cues = {
        {12, 1, 4, 0, {{0, 0, 1}, {0, 1, 1}}}, {0, 0, 0, 0, {}}, {1001, 3, 200, 2, {{0, 1, 1}}}};
    Bytes bank;
    std::string error;
    // The same sound is passed twice, so the bank has two sounds without a second description to
    // keep in step.
    if (!sound::build_sound_bank({1, 2}, cues, {sound, sound}, &bank, &error)) {
        std::fprintf(stderr, "fuzz_seed_writer: sound bank seed: %s\n", error.c_str());
        has_failed = true;
        return;
    }
    write_seed("sound_bank", "two_cues", bank);
}

// The first byte picks the format: even a skeleton, odd an animation.
void write_animation_resource_seeds() {
    // Two bones and one factor. The second bone names the first as its parent, by index and not by
    // key, and rests one unit along y from it.
    std::vector<animation::SkeletonChannelDescription> bones(2);
    bones[0].key = 1;
    bones[1].key = 2;
    bones[1].parent = 0;
    bones[1].rest.position = {0, 1, 0};
    std::vector<animation::SkeletonChannelDescription> factors(1);
    factors[0].key = 3;
    factors[0].kind = 2;
    Bytes skeleton;
    std::string error;
    animation::AnimationDescription walk;
    walk.duration = 1000;
    walk.frame_count = 3;
    // The channel keys 1, 2 and 3 are those of the two bones and the factor above. A track holds
    // either a single value or one for each of the 3 frames: the first bone moves with a fixed
    // rotation, and the second turns in place by 0, 60 and 180 degrees about z.
    walk.channels = {{1, true, {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}}, {{0, 0, 0, 1}}, {}},
                     {2, true, {{0, 1, 0}}, {{0, 0, 0, 1}, {0, 0, 0.5f, 0.866f}, {0, 0, 1, 0}}, {}},
                     {3, false, {}, {}, {0, 0.5f, 1}}};
    walk.events = {{500, 7, {1, 2}}};
    Bytes animation;
    // One matrix for each of the two bones. The animation is built only if the skeleton was, and a
    // failure of either leaves both seeds out.
    if (!animation::build_skeleton_resource(bones, factors, std::vector<geometry::Matrix4>(2), &skeleton, &error) ||
        !animation::build_animation_resource(walk, &animation, &error)) {
        std::fprintf(stderr, "fuzz_seed_writer: animation resource seed: %s\n", error.c_str());
        has_failed = true;
        return;
    }
    // The selecting byte is put in front after building, so the resource follows it unchanged: 0
    // is even and means a skeleton, and the 1 below is odd and means an animation.
    skeleton.insert(skeleton.begin(), 0);
    animation.insert(animation.begin(), 1);
    write_seed("animation_resource", "two_bones", skeleton);
    write_seed("animation_resource", "walk", animation);
}

// A grid of eight triangles, the first three compact.
void write_decal_geometry_seeds() {
    renderer::testing::TriangleList grid;
    grid.add_grid(-1, -1, 1, 2, 0, 3);
    write_seed("decal_geometry", "grid", renderer::testing::write_geometry_resource(grid, 3));
}

// The default block and one with every field changed.
void write_fake_shadow_settings_seeds() {
    // The settings as the type itself initialises them, so this seed follows a change of the
    // defaults without an edit here.
    renderer::FakeShadowSettings settings;
    uint8_t bytes[renderer::fake_shadow_settings_save_size];
    renderer::encode_fake_shadow_settings(settings, bytes);
    write_seed("fake_shadow_settings", "defaults", bytes, sizeof bytes);
    // The byte buffer is used again below; the first seed is already written by then.
    settings = {9, 128, 0.5f, -2, 0.01f, 0.75f, 40, 5, 3, 2, 4};
    renderer::encode_fake_shadow_settings(settings, bytes);
    write_seed("fake_shadow_settings", "changed", bytes, sizeof bytes);
}

// The glTF files the sample's animation description imports, and those its
// meshes come from, so both importers' accessor reads start from real files.
void write_gltf_seeds(const std::string& manifest_path) {
    tools::ContentManifest manifest;
    std::string error;
    // Returns without a message. In main, write_shader_library_seed has read the same manifest
    // just before and has reported the failure there.
    if (!tools::read_content_manifest(manifest_path, &manifest, &error)) {
        return;
    }
    std::vector<std::filesystem::path> sources;
    if (!manifest.animation_description_path.empty()) {
        const std::filesystem::path folder = std::filesystem::path(manifest.animation_description_path).parent_path();
        // Looks at the description's own folder and not at the folders below it, and takes files
        // by their extension, so a .gltf file there becomes a seed even if the description does
        // not mention it.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() == ".gltf") {
                sources.push_back(entry.path());
            }
        }
    }
    // Mesh sources are added by the path in the manifest, with no look at the extension. A file
    // found in both ways is in the list twice; the second pass writes the same bytes over the same
    // name.
    for (const tools::MeshEntry& mesh : manifest.meshes) {
        sources.push_back(mesh.source_path);
    }
    for (const std::filesystem::path& source : sources) {
        Bytes text;
        if (tools::read_file(source.string(), &text, &error)) {
            // The same text goes to two targets, one for each importer.
            write_seed("gltf_import", source.filename().string(), text);
            write_seed("gltf_binary", source.filename().string(), text);
        }
    }
}

// The description file a sample manifest names (the member given), as a seed
// of the target named after the manifest; false when it names none.
bool write_manifest_description_seed(const char* target, const std::string& manifest_path,
                                     std::string tools::ContentManifest::*description_path) {
    tools::ContentManifest manifest;
    std::string error;
    // A manifest that cannot be read and one that names no such description give the same answer,
    // false without a message. The pointer to member picks which of the manifest's paths is meant,
    // so three writers can share this function.
    if (!tools::read_content_manifest(manifest_path, &manifest, &error) || (manifest.*description_path).empty()) {
        return false;
    }
    Bytes text;
    // A description that is named but cannot be read is a real failure, unlike one that is not
    // named, so it sets has_failed as well as returning false.
    if (!tools::read_file(manifest.*description_path, &text, &error)) {
        std::fprintf(stderr, "fuzz_seed_writer: %s\n", error.c_str());
        has_failed = true;
        return false;
    }
    // Named after the manifest and not after the description file: a manifest level.json gives the
    // seed level.
    write_seed(target, std::filesystem::path(manifest_path).stem().string(), text);
    return true;
}

// The sample's sound description, with its waves' files left out of reach.
void write_sound_description_seed(const std::string& manifest_path) {
    // The extra seed below is written only along with a real description. Given several manifests,
    // later ones write the same text over the same name.
    if (!write_manifest_description_seed("sound_description", manifest_path,
                                         &tools::ContentManifest::sound_description_path)) {
        return;
    }
    // The smallest description with a bank in it: the bank has a number but no sounds and no cues,
    // and there are no wave banks.
    const std::string banks_only = R"({"sound_banks": [{"number": 2, "sounds": [], "cues": []}], "wave_banks": []})";
    write_seed("sound_description", "banks_only", banks_only);
}

// The sample level's area description, and a small one with a partition
// of its own.
void write_area_description_seed(const std::string& manifest_path) {
    if (!write_manifest_description_seed("area_description", manifest_path,
                                         &tools::ContentManifest::area_description_path)) {
        return;
    }
    // Area 6 brings no partition, while area 7 gives its own, with one plane at x = 0.5 that
    // halves its unit box: the front is the sector, the back is outside. Sectors are named both by
    // their names and by numbers in hex, and a sector lists itself among its neighbours, so both
    // forms and the self-reference are covered.
    const std::string split = R"({"areas": [{"number": 6, "sectors": [
        {"name": "west", "box": [[0, 0, 0], [5, 5, 5]], "view_companions": ["east", "0x10000"],
         "neighbours": ["west", "east"], "global_light_portals": true},
        {"name": "east", "box": [[5, 0, 0], [10, 5, 5]], "overlay": true, "planes": [[-1, -1, 0, -12]],
         "light_companions": ["west"]}],
      "portals": [{"sectors": ["west", "east"], "corners": [[5, 1, 0], [5, 1, 2], [5, 3, 2], [5, 3, 0]]}],
      "light_sector_lists": [["east"], ["west", "0x70000"]]},
      {"number": 7, "sectors": [{"name": "a", "box": [[0, 0, 0], [1, 1, 1]]}],
       "partition": {"planes": [[1, 0, 0, 0.5]],
                     "roots": [{"sector": "a", "tree": {"plane": 0, "front": {"sector": "a"}, "back": "outside"}}]}}]})";
    write_seed("area_description", "split", split);
}

// The sample level's physics description, and one of primitives alone.
void write_physics_description_seed(const std::string& manifest_path) {
    if (!write_manifest_description_seed("physics_description", manifest_path,
                                         &tools::ContentManifest::physics_description_path)) {
        return;
    }
    // Has no mesh shapes, so it refers to no other file. The capsule's orientation is a quarter
    // turn about z: both numbers are the sine and cosine of 45 degrees.
    const std::string primitives = R"({"resources": [{"id": "0x50090002", "shapes": [
        {"type": "sphere", "radius": 0.5, "group": 3},
        {"type": "capsule", "radius": 0.2, "height": 1, "orientation": [0, 0, 0.70710678, 0.70710678]},
        {"type": "box", "half_extents": [1, 2, 3], "position": [0, 0, 3]}]}]})";
    write_seed("physics_description", "primitives", primitives);
}

// The sample content's manifests, as their authors wrote them.
void write_manifest_seed(const std::string& path) {
    Bytes text;
    std::string error;
    // The file is copied as bytes and not parsed first, so a manifest that the reader would refuse
    // becomes a seed as well.
    if (!tools::read_file(path, &text, &error)) {
        std::fprintf(stderr, "fuzz_seed_writer: %s\n", error.c_str());
        has_failed = true;
        return;
    }
    write_seed("content_manifest", std::filesystem::path(path).filename().string(), text);
}

// The shader library a manifest names, compiled as the content builder does.
void write_shader_library_seed(const std::string& path) {
    tools::ContentManifest manifest;
    std::string error;
    // Reports a manifest that cannot be read. Some of the writers that main runs later on the same
    // path return quietly in that case and rely on the message from here.
    if (!tools::read_content_manifest(path, &manifest, &error)) {
        std::fprintf(stderr, "fuzz_seed_writer: %s\n", error.c_str());
        has_failed = true;
        return;
    }
    // Naming no shader library is normal for a manifest and does not count as a failure.
    if (manifest.shader_library_path.empty()) {
        return;
    }
    Bytes library;
    if (!tools::compile_shader_library_file(manifest.shader_library_path, &library, &error)) {
        std::fprintf(stderr, "fuzz_seed_writer: %s\n", error.c_str());
        has_failed = true;
        return;
    }
    write_seed("shader_library", std::filesystem::path(path).stem().string() + "_library", library);
}

// An area target's input: the layout's size, the layout, the partition.
void write_area_seed(const std::string& name, const servers::AreaDescription& description) {
    Bytes layout, partition;
    std::string error;
    // The 7 is the area's number. The sector locations in the descriptions below are made with the
    // same 7, and changing one without the other would leave them naming sectors of another area.
    if (!servers::build_area(7, description, &layout, &partition, &error)) {
        std::fprintf(stderr, "fuzz_seed_writer: area seed %s: %s\n", name.c_str(), error.c_str());
        has_failed = true;
        return;
    }
    // The layout's size marks where the partition starts; the partition takes the rest.
    Bytes seed(4);
    const auto layout_size = static_cast<uint32_t>(layout.size());
    std::memcpy(seed.data(), &layout_size, 4);
    seed.insert(seed.end(), layout.begin(), layout.end());
    seed.insert(seed.end(), partition.begin(), partition.end());
    write_seed("area_data", name, seed);
}

// The navigation target's input: the mesh's size, the mesh, the graph.
void write_navigation_seeds() {
    navigation::NavigationMeshDescription mesh;
    // Makes 4 by 4 vertices, row by row, so the vertex at x, y has the index y * 4 + x. The height
    // rises by 0.1 with each step in x, which makes the mesh a slope and not a flat sheet.
    for (uint32_t y = 0; y <= 3; ++y) {
        for (uint32_t x = 0; x <= 3; ++x) {
            mesh.vertices.push_back({float(x), float(y), 0.1f * float(x)});
        }
    }
    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 3; ++x) {
            // The cell's lowest corner, from which its two triangles are counted: for x = 1 and y
            // = 2 it is 9, and the triangles are 9, 10, 14 and 9, 14, 13. They share the diagonal,
            // and the nine cells give 18 triangles.
            const uint32_t a = y * 4 + x;
            mesh.polygons.push_back({{a, a + 1, a + 5}, 0});
            // In the middle column the second triangle gets 1 where the others get 0, so the mesh
            // is not uniform.
            mesh.polygons.push_back({{a, a + 5, a + 4}, static_cast<uint8_t>(x == 1 ? 1 : 0)});
        }
    }
    mesh.origin = {10, -4, 2};
    mesh.cell_size = 1.0f;
    mesh.corners = {{{1.1f, 1.1f, 0}, {1, 1, 0}, {-1, 0}, {0, -1}}};
    // The height of 0.25 is that of the slope at x = 2.5, so the point lies on the surface.
    mesh.points = {{{2.5f, 2.5f, 0.25f}, 4}};
    mesh.links = {{0, 1, 3.0f, 1, 0, 1, 0, 1, 1}};
    mesh.triangle_groups = {{3, {0, 1}}, {9, {4}}};
    mesh.node_groups = {{1, {0, 1}}};
    mesh.link_groups = {{2, {0}}};
    navigation::NavigationGraphDescription graph;
    navigation::GraphLinkRecord link;
    link.endpoints[1] = {3, 3, 0};
    // Mesh 9 is the one built below. Mesh 12 is not part of the seed, so the link leads out of the
    // mesh at hand.
    link.meshes[0] = 9;
    link.meshes[1] = 12;
    link.cost = 5;
    link.bidirectional = 1;
    // The same link twice, which gives the graph two links without a second record to fill in.
    graph.links = {link, link};
    graph.connections = {{{0, 1}, 1.0f, 1, {1, 0}}};
    graph.groups = {{5, {1}}};
    Bytes mesh_bytes, graph_bytes;
    std::string error;
    // The mesh is built under the number 9 that the graph's links use. The graph is built only if
    // the mesh was, and both are needed for the one seed.
    if (!navigation::build_navigation_mesh(9, mesh, &mesh_bytes, &error) ||
        !navigation::build_navigation_graph(0x000D0009, graph, &graph_bytes, &error)) {
        std::fprintf(stderr, "fuzz_seed_writer: navigation seed: %s\n", error.c_str());
        has_failed = true;
        return;
    }
    // The mesh's size goes in front, and the graph begins where the mesh ends and runs to the end
    // of the input.
    Bytes seed(4);
    const auto mesh_size = static_cast<uint32_t>(mesh_bytes.size());
    std::memcpy(seed.data(), &mesh_size, 4);
    seed.insert(seed.end(), mesh_bytes.begin(), mesh_bytes.end());
    seed.insert(seed.end(), graph_bytes.begin(), graph_bytes.end());
    write_seed("navigation_resources", "grid_and_graph", seed);
}

// Describes two rooms side by side once, then makes two variations by copying that description and
// changing a few fields, so that the three seeds differ just in what each of them is meant to
// show.
void write_area_seeds() {
    servers::AreaDescription rooms;
    servers::AreaSectorDescription left;
    left.box = {{0, 0, 0}, {10, 10, 4}};
    left.occluders.push_back(servers::make_occluder_box({{2, 2, 0}, {4, 4, 3}}));
    // Points at the sector with index 1, which is the right room, because the sectors are stored
    // below in the order left, right. Swapping them would turn these references round.
    left.view_companions = {servers::make_sector_location(7, 1)};
    servers::AreaSectorDescription right;
    right.box = {{10, 0, 0}, {20, 10, 4}};
    right.flags = servers::sector_flag::overlay;
    // Starts with the marker for no sector and then names the left room, so a reader meets an
    // empty place before a real one.
    right.lightmap_prefetch = {servers::no_sector_location, servers::make_sector_location(7, 0)};
    rooms.sectors = {left, right};
    // A rectangle in the wall that the rooms share at x = 10, from 4 to 6 in y and from 0 to 3 in
    // height.
    rooms.portals.push_back({{{10, 4, 0}, {10, 4, 3}, {10, 6, 3}, {10, 6, 0}}});
    rooms.roots = servers::make_box_roots(2);
    write_area_seed("two_rooms", rooms);
    servers::AreaDescription split = rooms;
    // The plane x = 10 is the shared wall, so it separates the rooms exactly. The hand-written
    // root below replaces the two box roots copied from the first description.
    split.planes = {{1, 0, 0, 10}};
    split.roots = {{0, {{2, 0}, {0, 2}, {0, 1}}}};
    write_area_seed("split", split);
    servers::AreaDescription lit = rooms;
    // Adds the flag to those the sector already has. The copy is taken from the two rooms and not
    // from the split version, so it has the box roots.
    lit.sectors[0].flags |= servers::sector_flag::global_light_portals;
    lit.sectors[0].light_companions = {servers::make_sector_location(7, 1)};
    // The right room lists itself first and then its neighbour, so the list contains a reference
    // of a sector to itself.
    lit.sectors[1].neighbours = {servers::make_sector_location(7, 1), servers::make_sector_location(7, 0)};
    lit.light_sector_lists = {{servers::make_sector_location(7, 0)},
                              {servers::make_sector_location(7, 1), servers::no_sector_location}};
    write_area_seed("light_lists", lit);
}

// The image atlas target's input: the page's width and height as two 16-bit
// words, then the atlas.
void write_image_atlas_seed(const std::string& name, uint16_t width, uint16_t height, const Bytes& atlas) {
    // Two bytes each for the width and the height, which is why the parameters are 16 bits wide;
    // the atlas follows from byte 4.
    Bytes seed(4);
    std::memcpy(seed.data(), &width, 2);
    std::memcpy(seed.data() + 2, &height, 2);
    seed.insert(seed.end(), atlas.begin(), atlas.end());
    write_seed("image_atlas", name, seed);
}

// The atlases a manifest names, built as the content builder does, with
// their pages' sizes.
void write_image_atlas_seeds(const std::string& path) {
    tools::ContentManifest manifest;
    std::string error;
    if (!tools::read_content_manifest(path, &manifest, &error)) {
        std::fprintf(stderr, "fuzz_seed_writer: %s\n", error.c_str());
        has_failed = true;
        return;
    }
    if (manifest.image_atlas_path.empty()) {
        return;
    }
    std::vector<tools::AtlasResources> atlases;
    // The atlases are built as one step, so a failure here leaves out the seeds of every atlas
    // that this manifest names.
    if (!tools::build_image_atlases_file(manifest.image_atlas_path, &atlases, &error)) {
        std::fprintf(stderr, "fuzz_seed_writer: %s\n", error.c_str());
        has_failed = true;
        return;
    }
    for (const tools::AtlasResources& atlas : atlases) {
        // The page header holds the format word, then the width and height.
        uint16_t sides[2] = {};
        // Starts at byte 4 to skip the format word and takes both sides at once, the width first.
        std::memcpy(sides, atlas.page.header.data() + 4, sizeof sides);
        // The shift binds more tightly than the mask, so this takes bits 16 to 23 of the id:
        // 0x20050000 gives 5. The number keeps the atlases of one manifest apart by name.
        write_image_atlas_seed(
            std::filesystem::path(path).stem().string() + "_atlas_" + std::to_string(atlas.atlas_id >> 16 & 0xFF),
            sides[0], sides[1], atlas.atlas);
    }
}

// The font target's input: the glyph texture's width and height as two
// 16-bit words, then the font resource; the fonts a manifest names, built as
// the content builder does.
void write_font_seeds(const std::string& path) {
    tools::ContentManifest manifest;
    std::string error;
    if (!tools::read_content_manifest(path, &manifest, &error)) {
        std::fprintf(stderr, "fuzz_seed_writer: %s\n", error.c_str());
        has_failed = true;
        return;
    }
    for (const tools::FontEntry& entry : manifest.fonts) {
        tools::FontResources font;
        // A font that cannot be built ends the function, so the fonts after it in the manifest get
        // no seed either; those before it are already written.
        if (!tools::build_font(entry, &font, &error)) {
            std::fprintf(stderr, "fuzz_seed_writer: %s\n", error.c_str());
            has_failed = true;
            return;
        }
        Bytes seed(4);
        // Copies the width and the height together from behind the format word, the same place in
        // the texture header that write_image_atlas_seeds reads them from.
        std::memcpy(seed.data(), font.texture.header.data() + 4, 4);
        seed.insert(seed.end(), font.font.begin(), font.font.end());
        write_seed("font_resource",
                   std::filesystem::path(path).stem().string() + "_font_" + std::to_string(entry.number), seed);
    }
}

// A page that is not a power of two wide keeps its rectangles in texels.
void write_texel_atlas_seed() {
    const renderer::ImageAtlasHeader header{0x20000100, 2};
    // Two rectangles of 3 by 4 side by side, from x = 0 and x = 3, which fill the page of 6 by 4.
    // The width of 6 is not a power of two, which is the case this seed is for.
    const renderer::ImageAtlasEntry entries[2] = {{{0, 0}, {3, 4}, {3, 4}, {1, 2}}, {{3, 0}, {3, 4}, {12, 8}, {0, 0}}};
    // The size is that of the header and the two entries, copied as they lie in memory, so the
    // structs themselves are the file's layout.
    Bytes atlas(sizeof header + sizeof entries);
    std::memcpy(atlas.data(), &header, sizeof header);
    std::memcpy(atlas.data() + sizeof header, entries, sizeof entries);
    write_image_atlas_seed("texels_6x4", 6, 4, atlas);
}

// A crate of a box, a hull and a two-triangle floor, as zcontent writes them.
void write_physics_resource_seeds() {
    using namespace zolt::physics;
    CookedMesh hull;
    hull.kind = CookedMeshKind::convex;
    // The hull has points and no indices, whereas the floor below needs indices because its
    // triangles are given one by one.
    hull.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    CookedMesh floor;
    floor.kind = CookedMeshKind::triangle;
    floor.vertices = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    // Two triangles that share the diagonal from vertex 0 to vertex 2. The materials below are one
    // for each triangle.
    floor.indices = {0, 1, 2, 0, 2, 3};
    floor.materials = {1, 2};
    ResourceShapeEntry box;
    box.type = resource_shape::box;
    box.half_extents = {0.5f, 0.5f, 0.5f};
    ResourceShapeEntry convex;
    convex.type = resource_shape::convex;
    // Entries count from 0 in the list written below: the actor is 0, the three shapes are 1 to 3,
    // the hull is 4 and the floor is 5. A shape added to the list moves the meshes, and these
    // numbers must move with them.
    convex.mesh_entry = 4;
    ResourceShapeEntry mesh;
    mesh.type = resource_shape::triangle_mesh;
    mesh.mesh_entry = 5;
    write_seed("physics_resource", "actor.bin",
               write_physics_resource({write_actor_entry({1, 2, 3}), write_shape_entry(box), write_shape_entry(convex),
                                       write_shape_entry(mesh), write_cooked_mesh(hull), write_cooked_mesh(floor)}));
    // A cloth's resource: its mesh is entry 0, tearable, two corners held.
    CookedMesh cloth;
    cloth.kind = CookedMeshKind::cloth;
    cloth.flags = cloth_mesh_flag_tearable;
    cloth.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 0, -1}, {0, 0, -1}};
    cloth.indices = {0, 2, 1, 0, 3, 2};
    // One flag for each vertex, in the same order: the two corners at height 0 are held, and the
    // two at -1 hang free.
    cloth.vertex_flags = {cloth_vertex_flag_attached, cloth_vertex_flag_attached, 0, 0};
    write_seed("physics_resource", "cloth.bin", write_physics_resource({write_cooked_mesh(cloth)}));
}

// Small pictures as other tools write them: baseline and progressive JPEG,
// lossy and lossless WebP with alpha.
void write_image_seeds() {
    constexpr uint32_t edge = 16;
    Bytes rgba(edge * edge * 4);
    for (uint32_t index = 0; index < edge * edge; ++index) {
        // The red value wraps past 255, so index 37 gives 3, which makes it jump about. Green
        // grows by 16 with each row, blue falls from 255 to 0 over the picture, and alpha grows by
        // 16 with each column, so the left edge is fully transparent.
        rgba[index * 4] = static_cast<uint8_t>(index * 7);
        rgba[index * 4 + 1] = static_cast<uint8_t>(index / edge * 16);
        rgba[index * 4 + 2] = static_cast<uint8_t>(255 - index);
        rgba[index * 4 + 3] = static_cast<uint8_t>(index % edge * 16);
    }
    for (const bool progressive : {false, true}) {
        jpeg_compress_struct encoder{};
        jpeg_error_mgr errors{};
        // The error handler has to be in place before jpeg_create_compress, which can already
        // report errors through it. The standard handler ends the process on a fatal one, so there
        // are no results to test below.
        encoder.err = jpeg_std_error(&errors);
        jpeg_create_compress(&encoder);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        // With a null buffer the library allocates the memory itself and grows it as needed, and
        // the caller has to free it. The pointer and the size are settled only once
        // jpeg_finish_compress has run.
        jpeg_mem_dest(&encoder, &buffer, &size);
        encoder.image_width = edge;
        encoder.image_height = edge;
        encoder.input_components = 4;
        // Lets the encoder read the four-byte pixels directly. JPEG has no alpha, so the fourth
        // byte is skipped.
        encoder.in_color_space = JCS_EXT_RGBA;
        // Must come after the colour space is set, because the defaults are chosen from it, and
        // before the progressive script, which replaces part of them.
        jpeg_set_defaults(&encoder);
        if (progressive) {
            jpeg_simple_progression(&encoder);
        }
        jpeg_start_compress(&encoder, TRUE);
        // The library moves next_scanline on with each row written, so the loop needs no counter.
        // A row starts at the scanline times 16 pixels times 4 bytes.
        while (encoder.next_scanline < edge) {
            JSAMPROW row = rgba.data() + encoder.next_scanline * edge * 4;
            jpeg_write_scanlines(&encoder, &row, 1);
        }
        jpeg_finish_compress(&encoder);
        write_seed("jpeg_image", progressive ? "progressive.jpg" : "baseline.jpg", buffer, size);
        jpeg_destroy_compress(&encoder);
        // Destroying the encoder does not free the output buffer, so that is done here, after the
        // seed has been written from it.
        std::free(buffer);
    }
    for (const bool lossless : {false, true}) {
        uint8_t* output = nullptr;
        const size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), edge, edge, edge * 4, &output)
                                     : WebPEncodeRGBA(rgba.data(), edge, edge, edge * 4, 80, &output);
        write_seed("webp_image", lossless ? "lossless.webp" : "lossy.webp", output, size);
        // The buffer came from the WebP library's allocator and goes back through the library's
        // own function.
        WebPFree(output);
    }
}

// Fills a directory message's fields with the largest values their forms
// allow, and lists and texts with one item or character.
struct SampleFields {
    template <class T>
    bool operator()(const char*, const online_protocol::Form& form, const char*, T& value) const {
        if constexpr (std::is_integral_v<T>) {
            // A form whose largest value is 0 gives 1 instead, so the field still differs from an
            // empty one.
            value = static_cast<T>(form.most != 0 ? form.most : 1);
        } else if constexpr (std::is_same_v<T, std::string>) {
            value = "s";
        } else if constexpr (requires { value.emplace_back(); }) {
            (*this)("", online_protocol::Form{form.item}, "", value.emplace_back());
        } else {
            // Anything else is taken for a struct with fields of its own, and the same rules are
            // applied to each of them. Lists likewise fill the one item they get through this
            // operator, so nested messages are filled to the bottom.
            online_protocol::visit_fields(value, *this);
        }
        return true;
    }
};

// A client's session with the directory service, and the service's side of
// one, each after the byte that picks the read size.
void write_online_directory_seeds() {
    using namespace zolt::online_protocol;
    // The service's own files: a configuration and a records file as
    // `make online` and the tests write them.
    write_seed("online_service_records", "zolt-online.conf",
               std::string("# written by hand\nlisten = 127.0.0.1:27099\nstore = sqlite\nrecords = records.txt\n"
                           "accounts_per_address_hour = 30\nbytes_per_user = 65536\nstore_bytes = 1073741824\n"));
    // The names and the sort orders here come up again in the sessions below, where the time-trial
    // board, the kills stat and the achievement are used.
    write_seed("online_service_records", "records.txt",
               std::string("leaderboard leaderboard_mp_deathmatch descending numeric\n"
                           "leaderboard leaderboard_sp_time_trial_0 ascending milliseconds\n"
                           "stat stat_mp_deathmatch_kills 0 0 2147483647\nachievement achievement_breaker\n"));
    // Makes an input out of messages: one leading byte, then the frames end to end. The frame
    // buffer is shared by the whole loop and copied once after it, which counts on encode_message
    // adding to what is already there.
    const auto frames = [](const std::vector<Message>& messages) {
        Bytes bytes = {63};
        std::vector<uint8_t> frame;
        for (const Message& message : messages) {
            encode_message(message, &frame);
        }
        bytes.insert(bytes.end(), frame.begin(), frame.end());
        return bytes;
    };
    // The first message of each session sent to the service. It carries the current protocol
    // version, so the seeds follow a change of that constant.
    Message hello{.type = MessageType::hello, .number = protocol_version, .name = "seed"};
    Message create{.type = MessageType::create_lobby, .request = 1, .kind = lobby_public, .number = 4};
    // The one lobby id that the messages of both sides use, so that setting data, joining,
    // inviting and leaving all speak of the same lobby.
    const uint64_t lobby = 0x0184000000000001;
    Message data{.type = MessageType::set_lobby_data,
                 .request = 2,
                 .lobby = lobby,
                 .pairs = {{"version", "1253727461"}, {"count", "1"}}};
    Message list{
        .type = MessageType::request_lobby_list, .request = 3, .number = 50, .pairs = {{"version", "1253727461"}}};
    Message join{.type = MessageType::join_lobby, .request = 4, .lobby = lobby};
    Message logon{.type = MessageType::logon_game_server,
                  .request = 5,
                  .kind = 2,
                  .address = 0x7F000001,
                  .port = 27015,
                  .query_port = 27016};
    Message ticket{.type = MessageType::request_ticket, .request = 6, .server = 0x0130000000000001};
    Message leave{.type = MessageType::leave_lobby, .request = 7, .lobby = lobby};
    // The order is that of a real session: hello first, the lobby created before its data is set
    // and before it is joined, and left at the end. The request numbers rise from 1 to 7 in the
    // same order.
    write_seed("online_directory_service", "session", frames({hello, create, data, list, join, logon, ticket, leave}));

    Message welcome{.type = MessageType::welcome,
                    .result = result_ok,
                    .user = 0x0110000100000001,
                    .number = 1000,
                    .token = "token"};
    Message entered{.type = MessageType::lobby_entered, .result = result_ok, .lobby = lobby};
    Message changed{.type = MessageType::lobby_changed, .reason = change_member_joined, .user = 0x0110000100000002};
    // The second of the two members listed is the user that the message names as the one who
    // joined, and the first is the user from the welcome, so the snapshot agrees with the change
    // it comes with.
    changed.snapshot = {lobby,
                        0x0110000100000001,
                        lobby_public,
                        4,
                        {0x0110000100000001, 0x0110000100000002},
                        {{"count", "2"}},
                        0x7F000001,
                        27015,
                        0x0130000000000001};
    Message closed{.type = MessageType::lobby_closed, .lobby = lobby};
    write_seed("online_directory_client", "session", frames({welcome, entered, changed, closed}));

    // Leaderboards, stats and files, both ways.
    Message find{.type = MessageType::find_leaderboard,
                 .request = 1,
                 .reason = display_milliseconds,
                 .kind = sort_ascending,
                 .name = "leaderboard_sp_time_trial_0"};
    // The board is shown in milliseconds, so this score is a time of 61.25 seconds. The same score
    // comes back in the entries of the client's session below.
    Message upload{.type = MessageType::upload_score,
                   .request = 2,
                   .kind = upload_keep_best,
                   .user = 0x0110000100000001,
                   .board = 1,
                   .score = 61250,
                   .details = {1, -2, 3}};
    // A range around the user counts from the user's own place: from -4 to 5 is four entries
    // before, the user, and five after, so at most ten.
    Message range{.type = MessageType::download_entries,
                  .request = 3,
                  .kind = range_around_user,
                  .board = 1,
                  .first = -4,
                  .last = 5};
    Message define{
        .type = MessageType::define_stats,
        .request = 4,
        .values = {{"stat_mp_deathmatch_kills", stat_integer, 0}, {"achievement_breaker", stat_achievement, 0}}};
    // Sets to 1 the achievement that the definition above starts at 0, so the store names
    // something already defined.
    Message store{.type = MessageType::store_user_stats,
                  .request = 5,
                  .user = 0x0110000100000001,
                  .values = {{"achievement_breaker", stat_achievement, 1}}};
    Message stats{.type = MessageType::request_user_stats, .request = 6};
    Message write{.type = MessageType::write_file, .request = 7, .name = "profile.zpr", .data = std::string(8, '\x5a')};
    // Reads the name that the message before it writes, so in the session below the file exists
    // when it is asked for.
    Message read{.type = MessageType::read_file, .request = 8, .name = "profile.zpr"};
    Message befriend{.type = MessageType::add_friend, .request = 9, .user = 0x0110000100000002};
    // Later messages lean on earlier ones: the board is looked up before a score goes to it, the
    // stats are defined before they are stored, and the file is written before it is read.
    write_seed("online_directory_service", "scores",
               frames({hello, find, upload, range, define, store, stats, write, read, befriend}));

    Message board{.type = MessageType::leaderboard,
                  .request = 1,
                  .result = result_ok,
                  .reason = display_milliseconds,
                  .kind = sort_ascending,
                  .number = 2,
                  .name = "leaderboard_sp_time_trial_0",
                  .board = 1};
    Message uploaded{
        .type = MessageType::score_uploaded, .request = 2, .result = result_ok, .kind = 1, .number = 1, .board = 1};
    Message entries{
        .type = MessageType::leaderboard_entries, .request = 3, .result = result_ok, .number = 2, .board = 1};
    // Two entries, matching the number given above, with the shorter time first. The second has an
    // empty name and no details, so both the full and the bare form of an entry are covered.
    entries.entries = {{0x0110000100000001, "seed", 1, 61250, {1, -2, 3}}, {0x0110000100000002, "", 2, 70000, {}}};
    Message values{.type = MessageType::user_stats, .request = 4, .result = result_ok, .user = 0x0110000100000001};
    values.values = {{"achievement_breaker", stat_achievement, 1}};
    Message file{
        .type = MessageType::file_data, .request = 5, .result = result_ok, .name = "profile.zpr", .data = "ab"};
    write_seed("online_directory_client", "scores", frames({welcome, board, uploaded, entries, values, file}));

    // Friends and invitations, both ways.
    Message friends{.type = MessageType::request_friends, .request = 1};
    Message invite{.type = MessageType::invite_friend, .request = 2, .user = 0x0110000100000002, .lobby = lobby};
    // Uses the messages built for the other sessions again. The lobby is created just before the
    // invitation that names it.
    write_seed("online_directory_service", "friends", frames({hello, befriend, friends, create, invite}));
    Message listed{.type = MessageType::friend_list, .request = 1, .result = result_ok};
    // One friend with a name and one without, in two different states.
    listed.friends = {{0x0110000100000002, "Bo", friend_in_lobby}, {0x0110000100000003, "", friend_not_added_back}};
    Message answered{.type = MessageType::invite_answer,
                     .request = 2,
                     .result = result_not_allowed,
                     .reason = invite_not_added_back,
                     .user = 0x0110000100000002};
    Message invited{.type = MessageType::invitation, .user = 0x0110000100000002, .lobby = lobby};
    write_seed("online_directory_client", "friends", frames({welcome, listed, answered, invited}));

    // Every message once, after the opening its reader expects, with its
    // fields filled as their descriptions allow.
    for (const MessageLayout& layout : message_layouts()) {
        Message sample{.type = layout.type};
        // Walks the fields of the layout and not those of the struct, so just the fields this type
        // of message carries are filled, and a message added to the table gets a seed without a
        // change here.
        for (Field field : layout.fields) {
            visit_field(field, sample, SampleFields{});
        }
        // Requests go to the service after a hello, and everything else goes to the client after a
        // welcome. The hello itself is sent a second time by this rule.
        const bool request = is_request_type(static_cast<uint16_t>(layout.type));
        write_seed(request ? "online_directory_service" : "online_directory_client",
                   std::string("message_") + layout.name, frames({request ? hello : welcome, sample}));
    }
}

// What the game's links hand the peer networking, kept in order.
class CapturedNetworking final : public platform::PeerNetworking {
public:
    bool send_packet(platform::OnlineId, const uint8_t* bytes, uint32_t size, platform::PeerSendType) override {
        // Copies the bytes, since the pointer is lent for the call alone, and reports success so
        // that the link goes on as if the packet had left.
        sent.emplace_back(bytes, bytes + size);
        return true;
    }
    // Nothing ever arrives: the links only send during the capture, and what they would receive is
    // not needed.
    bool is_packet_available(uint32_t*) override { return false; }
    bool read_packet(uint8_t*, uint32_t, uint32_t*, platform::OnlineId*) override { return false; }
    bool accept_session(platform::OnlineId) override { return true; }
    bool close_session(platform::OnlineId) override { return true; }
    bool get_session_address(platform::OnlineId, uint32_t*) override { return false; }

    // The packet sent last, taken.
    Bytes take_last() {
        // Takes the last packet and drops any sent before it, so each call must follow directly on
        // the send it is meant for. With nothing sent it returns an empty packet, which
        // capture_game_packets checks for at its end.
        Bytes last = sent.empty() ? Bytes{} : std::move(sent.back());
        sent.clear();
        return last;
    }

    std::vector<Bytes> sent;
};

// An online client whose every link sends into the capture.
class CapturingOnlineClient final : public platform::OnlineClient {
public:
    // Keeps a reference, so the capture has to outlive the client; in capture_game_packets it is
    // declared first.
    explicit CapturingOnlineClient(CapturedNetworking& networking) : networking_(networking) {}
    bool is_available() const override { return true; }
    // User 2 here and game server 4 below are the ids with which the peers name themselves in
    // write_packet_seeds. The packets and the identities in front of them therefore belong
    // together.
    platform::OnlineId get_user_id() const override { return platform::make_user_id(2); }
    const char* get_persona_name() const override { return "seed"; }
    // The client's side and the server's side share one capture, so packets of both directions end
    // up in the same place.
    platform::PeerNetworking* get_client_networking() override { return &networking_; }
    platform::PeerNetworking* get_game_server_networking() override { return &networking_; }
    platform::OnlineId get_game_server_id() const override { return platform::make_game_server_id(4); }
    void run_callbacks() override {}
    void set_callback_handler(platform::OnlineCallbackHandler, void*) override {}

private:
    CapturedNetworking& networking_;
};

// Packets of a network game as its links write them: what a client sends its
// host, and what a host sends a client.
struct GamePackets {
    Bytes connect_request;
    Bytes hello;           // reliable
    Bytes clock_request;   // unreliable
    Bytes client_message;  // a script message, reliable
    Bytes welcome;         // reliable
    Bytes clock_reply;     // unreliable
    Bytes host_message;    // a script message, unreliable
    Bytes close;           // reliable
};

// Lets the game's own links write the packets instead of laying them out by hand. One link plays
// the client and another the host; after each send the packet is taken from the capture at once.
// At the end the links are reset and the client is removed, so nothing global points at the locals
// here.
GamePackets capture_game_packets() {
    // Needed for the string made below. It returns at once when write_world_seeds has already
    // started the world.
    fuzz::start_fuzz_world();
    CapturedNetworking networking;
    CapturingOnlineClient client(networking);
    platform::set_online_client(&client);
    GamePackets packets;
    // The connect request is a control packet sent straight through the networking, before any
    // link is open.
    network::send_control_packet(networking, network::ControlCode::connect_request, platform::make_user_id(2));
    packets.connect_request = networking.take_last();
    // The message's body is the generic form of an object without
    // properties, which every machine can read.
    core::String* const source = core::string_server.create_string();
    constexpr uint32_t message_type = 0x42;
    network::Connection& to_host = network::get_connection(network::client_connection_index);
    to_host.open_to_user(platform::make_game_server_id(4), network::no_player_slot);
    // Marks this link as the client's end. The hello and the clock request that follow are what a
    // client sends, while the link with index 1 below plays the host.
    to_host.set_client_link(true);
    to_host.send_hello();
    packets.hello = networking.take_last();
    to_host.send_clock_request(1250);
    packets.clock_request = networking.take_last();
    network::send_user_message(to_host, 0, network::generic_message_format, message_type, *source, true);
    packets.client_message = networking.take_last();
    network::Connection& to_client = network::get_connection(1);
    to_client.open_to_user(platform::make_user_id(2), 1);
    to_client.send_welcome(1, true, false);
    packets.welcome = networking.take_last();
    // The first time given is the 1250 of the clock request above, so the reply answers that
    // request.
    to_client.send_clock_reply(1250, 1300, 900, 960);
    packets.clock_reply = networking.take_last();
    network::send_user_message(to_client, 0, network::generic_message_format, message_type, *source, false);
    packets.host_message = networking.take_last();
    // Closing the link sends a packet of its own, which is the one kept here.
    to_client.close();
    packets.close = networking.take_last();
    core::destroy_object(source);
    // Done while the capturing client is still installed, since the links were opened through it;
    // only then is the global pointer cleared, before the local client goes out of scope.
    for (uint32_t i = 0; i < network::connection_count; ++i) {
        network::get_connection(i).reset();
    }
    platform::set_online_client(nullptr);
    // An empty packet means that a step above sent nothing. It is reported as a failure, because
    // the seed would otherwise hold a record without the content it is there for.
    for (const Bytes* packet :
         {&packets.connect_request, &packets.hello, &packets.clock_request, &packets.client_message, &packets.welcome,
          &packets.clock_reply, &packets.host_message, &packets.close}) {
        if (packet->empty()) {
            std::fputs("fuzz_seed_writer: a link sent no packet\n", stderr);
            has_failed = true;
        }
    }
    return packets;
}

// Both packet targets' inputs are records of a leading byte, a 16-bit
// little-endian size and that many bytes.
void add_record(Bytes& seed, uint8_t lead, const Bytes& bytes) {
    // A body of 300 bytes after the lead byte 1 gives 01 2C 01 and then the body. The size has two
    // bytes, so a body must stay below 65536 bytes.
    seed.push_back(lead);
    seed.push_back(static_cast<uint8_t>(bytes.size()));
    seed.push_back(static_cast<uint8_t>(bytes.size() >> 8));
    seed.insert(seed.end(), bytes.begin(), bytes.end());
}

// The ENet endpoint's framing: a tag byte, then the body.
Bytes tagged(uint8_t tag, const Bytes& body = {}) {
    // Braces with a single byte make a vector of one element holding the tag. Round brackets would
    // make a vector of tag zero bytes.
    Bytes packet{tag};
    packet.insert(packet.end(), body.begin(), body.end());
    return packet;
}

// The first packet of a peer: its online id, little-endian.
Bytes identity(platform::OnlineId id) {
    Bytes body(8);
    for (uint32_t i = 0; i < 8; ++i) {
        // Taken out by shifts, so the order does not depend on the machine: 0x0184000000000001 is
        // stored as 01, six zero bytes save the last two, which are 84 and 01.
        body[i] = static_cast<uint8_t>(id >> (8 * i));
    }
    return tagged(platform::identity_tag, body);
}

// One made-up server used for both the details packet and the answer to the LAN search. The ports
// and the version are the same as in the directory sessions above.
platform::ServerItem seed_server_details() {
    platform::ServerItem item;
    item.address = 0x7F000001;
    item.game_port = 27015;
    item.query_port = 27016;
    std::strcpy(item.name, "seed server");
    std::strcpy(item.map, "small_world");
    std::strcpy(item.tags, "deathmatch");
    item.players = 1;
    item.max_players = 4;
    item.app_id = 1;
    item.version = 1253727461;
    return item;
}

// The online packet target's records: the low two bits pick the peer (0 and
// 1 play on the host, 2 serves the client), 0x40 reads as the client, 0x80
// is a step of the transport (with 4: the peer leaves).
namespace online_record {
// These four values fill the low two bits, so exactly one of them goes into a record's lead byte.
constexpr uint8_t host_player = 0, second_player = 1, server = 2, stranger = 3;
// Combined with a peer by a bitwise or: the server read as the client is 0x42, and the server
// leaving is 0x86. The value for leaving already contains the bit for a transport step, 0x80 with
// 4 added.
constexpr uint8_t as_client = 0x40, second_passes = 0x80, leaves = 0x84;
}  // namespace online_record

// Builds the inputs of both packet targets from a single capture. The online target gets packets
// wrapped in the transport's tags, after the peer has named itself; the network target gets the
// same packets bare, as a link receives them.
void write_packet_seeds() {
    const GamePackets packets = capture_game_packets();
    const auto data = [](const Bytes& packet) { return tagged(platform::data_tag, packet); };
    using namespace online_record;
    {
        // A client joins the host: names itself, asks to connect, says hello,
        // keeps time, sends a message and asks for the details; a stranger
        // connects and never names itself.
        Bytes seed;
        // The id comes first and is the one the captured client has. The packets after it are then
        // those of a peer that is already named.
        add_record(seed, host_player, identity(platform::make_user_id(2)));
        add_record(seed, host_player, data(packets.connect_request));
        add_record(seed, host_player, data(packets.hello));
        add_record(seed, host_player, data(packets.clock_request));
        add_record(seed, host_player, data(packets.client_message));
        // A tag with no body, which is the whole of the query for the server's details.
        add_record(seed, host_player, tagged(platform::query_tag));
        add_record(seed, stranger, {});
        // Past the naming time: the stranger is dropped.
        for (uint32_t second = 0; second < 3; ++second) {
            add_record(seed, second_passes, {});
        }
        // The lead byte is 0x84, since the first player is 0: the joined client leaves after the
        // time steps above.
        add_record(seed, leaves | host_player, {});
        write_seed("online_packet", "host_session", seed);
    }
    {
        // The client's side: the server names itself, welcomes, answers the
        // clock, sends a message and its details, and closes.
        const uint8_t server_read = server | as_client;
        Bytes seed;
        // The id is that of the game server to which the captured client link was opened.
        add_record(seed, server_read, identity(platform::make_game_server_id(4)));
        add_record(seed, server_read, data(packets.welcome));
        add_record(seed, server_read, data(packets.clock_reply));
        add_record(seed, server_read, data(packets.host_message));
        add_record(seed, server_read,
                   tagged(platform::details_tag, platform::write_server_details(seed_server_details())));
        // The host's closing packet arrives before the record in which the peer itself leaves, so
        // the link is closed first and the transport afterwards.
        add_record(seed, server_read, data(packets.close));
        add_record(seed, leaves | server, {});
        write_seed("online_packet", "client_session", seed);
    }
    {
        // A second player names itself, then one more claims the first's id.
        Bytes seed;
        add_record(seed, host_player, identity(platform::make_user_id(2)));
        add_record(seed, second_player, identity(platform::make_user_id(3)));
        add_record(seed, second_player, data(packets.hello));
        // Claims id 2, which the first player already holds, from a third peer.
        add_record(seed, stranger, identity(platform::make_user_id(2)));
        // The first player speaks after the claim, so the input goes on past the clash and shows
        // which peer the id still belongs to.
        add_record(seed, host_player, data(packets.hello));
        write_seed("online_packet", "two_players", seed);
    }
    // The network packet target takes the links' packets as they are, on a
    // host-side link (even) or the client link (odd), and the LAN search's
    // datagrams.
    constexpr uint8_t host_link = 0, client_link = 1, server_query_link = 0xFE;
    Bytes seed;
    // No identity records and no tags here: the lead byte alone says which link the packet goes
    // to, the host's for the first three and the client's for the next four.
    add_record(seed, host_link, packets.hello);
    add_record(seed, host_link, packets.clock_request);
    add_record(seed, host_link, packets.client_message);
    add_record(seed, client_link, packets.welcome);
    add_record(seed, client_link, packets.clock_reply);
    add_record(seed, client_link, packets.host_message);
    add_record(seed, client_link, packets.close);
    write_seed("network_packet", "session", seed);
    // The buffer is emptied and used again for a second, separate seed.
    seed.clear();
    // The query and the answer below carry the same number, 0x5EED, so the answer belongs to the
    // query.
    add_record(seed, server_query_link, platform::write_server_query(0x5EED, 1));
    add_record(seed, server_query_link, platform::write_server_answer(0x5EED, seed_server_details()));
    write_seed("network_packet", "lan_search", seed);
}

// The script tables target's input: a selector byte (its value modulo 3: a
// motion curve, a function table, a data table), four query words, then the
// resource.
void write_script_table_seed(const std::string& name, uint8_t selector, const uint32_t (&query)[4],
                             const Bytes& resource) {
    // One element, the selector. The resize below adds zero bytes for the four query words, 17
    // bytes in all, and keeps this one.
    Bytes seed{selector};
    seed.resize(1 + sizeof query);
    // The query is taken as a reference to an array of four, so sizeof gives 16 here; a plain
    // pointer parameter would give the size of a pointer.
    std::memcpy(seed.data() + 1, query, sizeof query);
    seed.insert(seed.end(), resource.begin(), resource.end());
    write_seed("script_tables", name, seed);
}

// Writes two function tables, which differ in one of their modes, and one keyed data table. The
// data table is laid out by hand: offsets are noted as blocks are appended, and the header goes in
// last.
void write_script_table_seeds() {
    constexpr uint8_t function_table = 1, data_table = 2;
    const float samples[] = {0.0f, 1.0f, 4.0f, 9.0f, 16.0f};
    // The loop's mode goes into one of the header's two mode fields, and the other stays at
    // extend. The mode's number also goes into the seed's name.
    for (const uint32_t mode : {core::function_table_mode::hold, core::function_table_mode::repeat_with_rise}) {
        const core::FunctionTableHeader header{-1.0f, 0.5f, 5, 1, mode, core::function_table_mode::extend};
        Bytes table(sizeof header + sizeof samples);
        std::memcpy(table.data(), &header, sizeof header);
        std::memcpy(table.data() + sizeof header, samples, sizeof samples);
        const float xs[4] = {-3.0f, 0.25f, 1.0f, 7.5f};
        uint32_t query[4];
        // The target's query is plain words, so the floats are copied bit for bit: 1.0f becomes
        // 0x3F800000. A cast would turn it into the number 1.
        std::memcpy(query, xs, sizeof query);
        write_script_table_seed("function_table_" + std::to_string(mode), function_table, query, table);
    }
    // A keyed table: keys 100-102 indexing records of three words, and a
    // section 7 of floats per index.
    uint32_t words[9] = {};
    // Starts as 36 zero bytes, the room for the nine header words. Offsets noted later therefore
    // count from the start of the table, and the first block lands at 36.
    Bytes table(sizeof words);
    // Appends words and returns the offset of the first one. The size is read before the table
    // grows; each word is placed at the new end.
    const auto add_words = [&table](std::initializer_list<uint32_t> values) {
        const auto offset = static_cast<uint32_t>(table.size());
        for (const uint32_t value : values) {
            table.resize(table.size() + 4);
            std::memcpy(table.data() + table.size() - 4, &value, 4);
        }
        return offset;
    };
    words[core::data_table_header::first_key / 4] = 100;
    words[core::data_table_header::key_count / 4] = 3;
    // The indexes are 16 bits wide and packed two to a word, low half first: 0 and 1 share the
    // first word, and 2 sits alone in the second. Two words are enough for the three keys.
    words[core::data_table_header::key_index_or_count / 4] = add_words({0 | 1u << 16, 2});
    // Nine words make three records of three, one for each index, and start at offset 44, behind
    // the two index words.
    words[core::data_table_header::records_or_byte_block / 4] = add_words({1, 2, 3, 11, 12, 13, 21, 22, 23});
    // One section, its number 7, and a zero that holds the place of the section's offset, which is
    // not known yet.
    const uint32_t directory = add_words({1, 7, 0});
    words[core::data_table_header::sections_or_records28 / 4] = directory;
    // The floats 1.5, 2.5 and 3.5 as bits, one for each index. They start at offset 92, and the
    // line below puts that number into the directory's third word, at 80 + 8.
    const uint32_t section = add_words({0x3FC00000, 0x40200000, 0x40600000});
    std::memcpy(table.data() + directory + 8, &section, 4);
    // The header is copied in last, because its offsets were collected while the blocks were being
    // added. Until now its place in the table was zeros.
    std::memcpy(table.data(), words, sizeof words);
    // The query uses keys 101 and 102, which lie inside the table's range of 100 to 102, and the
    // section number 7, so the lookups of this seed find something.
    write_script_table_seed("data_table", data_table, {101, 0, 102, 7}, table);
}

// Runs the writers one after the other. Manifests are dealt with as the arguments are read, and
// the other writers follow once, needing no input beyond the collected sources. The status is 2
// for a wrong call, 1 when a seed failed, and 0 otherwise.
int main(int argument_count, char** arguments) {
    if (argument_count < 2) {
        std::fputs("usage: fuzz_seed_writer <out folder> <source.zasm or manifest.json>...\n", stderr);
        return 2;
    }
    out_folder = arguments[1];
    std::vector<std::string> code_sources;
    for (int index = 2; index < argument_count; ++index) {
        const std::string path = arguments[index];
        // Any other extension is taken for an assembler source.
        if (std::filesystem::path(path).extension() == ".json") {
            // The raw copy comes first, and the writers that need the manifest parsed come after
            // it, so a manifest that does not parse still leaves its own seed.
            write_manifest_seed(path);
            write_shader_library_seed(path);
            write_sound_description_seed(path);
            write_area_description_seed(path);
            write_physics_description_seed(path);
            write_gltf_seeds(path);
            write_image_atlas_seeds(path);
            write_font_seeds(path);
        } else {
            // Sources are collected and not written at once, because the blocks of all of them go
            // into one pack.
            code_sources.push_back(path);
        }
    }
    write_code_seeds(code_sources);
    write_config_seeds();
    write_launcher_config_seeds();
    write_language_module_seeds();
    // Must come before write_save_file_seeds, which saves the running world without starting it,
    // and which registers a server that the world_load seeds must not contain.
    write_world_seeds();
    write_save_file_seeds();
    write_profile_seeds();
    write_online_directory_seeds();
    write_zasm_dictionary();
    write_texture_seeds();
    write_image_seeds();
    write_mesh_seeds();
    write_wave_bank_seeds();
    write_vorbis_stream_seeds();
    write_video_resource_seeds();
    write_sound_bank_seeds();
    write_animation_resource_seeds();
    write_decal_geometry_seeds();
    write_fake_shadow_settings_seeds();
    write_area_seeds();
    write_navigation_seeds();
    write_texel_atlas_seed();
    write_physics_resource_seeds();
    write_packet_seeds();
    write_script_table_seeds();
    // The seeds that could be written stay on disk in either case; the status just says whether
    // the corpus is complete.
    return has_failed ? 1 : 0;
}
