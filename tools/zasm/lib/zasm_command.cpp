/*
 * Runs the zasm commands: it picks one by the first argument, hands it the remaining arguments and
 * turns every outcome into an exit code. Assembling collects the code of all sources in one list,
 * rejects repeated resource ids, builds the pack in memory and verifies it before writing
 * anything. Disassembling reads a pack and sends its source to a file or to the standard output.
 * Errors go to the standard error stream, so they don't mix with text printed as a result.
 */
#include "zasm_command.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "code_assembler.h"
#include "code_disassembler.h"
#include "libs/io/pack_format.h"
#include "zolt/core/script/opcode_table.h"
#include "zpack/lib/pack_writer.h"

namespace zolt::tools {
namespace {

// These values are promised to callers in the last line of usage_text, so the two must change
// together.
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

const char* const usage_text =
    "usage: zasm <command> ...\n"
    "\n"
    "  zasm assemble [--key <n>] [--list <pack list>] <out.pack> <source.zasm>...\n"
    "      Assembles the sources into one pack of code resources. --key sets\n"
    "      the pack key (default 0, loaded at start); --list also writes a pack\n"
    "      list naming the pack by its path from the list's folder.\n"
    "  zasm disassemble <pack> [<out.zasm>]\n"
    "      Writes the source of every code resource in the pack, to the\n"
    "      standard output without <out.zasm>. Assembling it gives the same\n"
    "      code resources again.\n"
    "  zasm --help\n"
    "      Prints this text and the opcodes.\n"
    "\n"
    "Source: one statement a line; ';' starts a comment.\n"
    "  .code <chain> <key> [language <n> | id <resource id>]\n"
    "      Starts a code resource: chain index 0-15, key 0-16383. Its resource id\n"
    "      is 0x10000000 | language << 24 | chain << 16 | key (language 0 unless\n"
    "      given: the code every language falls back to), or the id given.\n"
    "  .entry <label> | .entry <offset>\n"
    "      Appends an entry to the entry table, index 0 first.\n"
    "  <label>:\n"
    "      Names the code offset of what follows; labels belong to their .code.\n"
    "  <opcode> [<operand>]\n"
    "      An instruction, by the opcode's name below. Operand kinds:\n"
    "        b   a byte, 0 to 255\n"
    "        s   a signed byte, -128 to 127\n"
    "        wN  N values separated by commas, each a 32-bit word aligned to 4\n"
    "            bytes from the code start (the padding is zero)\n"
    "        t   a text literal in double quotes: UTF-8, with the escapes\n"
    "            \\\" \\\\ \\n \\r \\t and \\uXXXX for one UTF-16 unit\n"
    "  .byte <byte>, ...      data bytes, -128 to 255\n"
    "  .word <value>, ...     data words, aligned to 4 bytes with zero bytes\n"
    "Values: integers (123, -5, 0x7B), floats (1.5, -2e-3, 0.5f: the IEEE bits),\n"
    "a label (its code offset), code(<entry label>) or code(<entry index>) (a\n"
    "reference to an entry of this code), code(<chain>, <key>, <entry>),\n"
    "builtin(<name>) and builtin(<id>) (the code reference that calls the\n"
    "builtin, named as in the engine's builtin table, builtin_list.h),\n"
    "property(<group>.<name>) (a property id of the engine's property table,\n"
    "property_ids.h, such as property(common.position)).\n"
    "\n"
    "Exit code: 0 success, 1 failure, 2 wrong usage.\n";

// Wrong usage prints the whole help to the standard error stream, while print_help sends the same
// text to the standard output because there it was asked for.
int fail_usage() {
    std::fputs(usage_text, stderr);
    return exit_usage;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "zasm: %s\n", message.c_str());
    return exit_failure;
}

// The returned letters are the ones usage_text explains under operand kinds. The switch has no
// default, so the return after it covers a value outside the listed kinds.
const char* get_operand_kind_text(core::OperandKind kind) {
    switch (kind) {
    case core::OperandKind::none:
        return "";
    case core::OperandKind::byte:
        return "b";
    case core::OperandKind::signed_byte:
        return "s";
    case core::OperandKind::word1:
        return "w1";
    case core::OperandKind::word2:
        return "w2";
    case core::OperandKind::word3:
        return "w3";
    case core::OperandKind::word4:
        return "w4";
    case core::OperandKind::text:
        return "t";
    }
    return "";
}

void print_help() {
    std::fputs(usage_text, stdout);
    std::puts("\nOpcodes (number, name, operand kind):");
    constexpr uint32_t columns = 3;
    // Rounds up so that a partly filled last column still gets its rows. Ten opcodes in three
    // columns would need (10 + 2) / 3 = 4 rows.
    const uint32_t rows = (core::opcode_count + columns - 1) / columns;
    for (uint32_t row = 0; row < rows; ++row) {
        std::string line;
        for (uint32_t column = 0; column < columns; ++column) {
            // Numbers run down the columns rather than across: with 4 rows, the first line shows
            // opcodes 0, 4 and 8. The last column can run out early, hence the check against
            // opcode_count.
            const uint32_t opcode = column * rows + row;
            if (opcode < core::opcode_count) {
                const core::OpcodeInfo& info = core::opcode_table[opcode];
                char cell[48];
                // The padded cell takes 35 characters for names of up to 26, and snprintf cuts
                // anything that would overflow the buffer.
                std::snprintf(cell, sizeof cell, "  %3u %-26s%-3s", opcode, info.name,
                              get_operand_kind_text(info.operand));
                line += cell;
            }
        }
        // The padding of the last cell would otherwise leave trailing spaces on each line.
        line.erase(line.find_last_not_of(' ') + 1);
        std::puts(line.c_str());
    }
}

// Base 0 lets the prefix choose the notation: 0x10 is 16 and 010 is octal, so 8. On failure value
// is left alone.
bool parse_u32(const std::string& text, uint32_t* value) {
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    // The minus sign is refused explicitly because strtoull accepts it and wraps the result. A
    // number too big for strtoull comes back as its maximum, which the UINT32_MAX comparison
    // rejects.
    if (text.empty() || *end != '\0' || text[0] == '-' || parsed > UINT32_MAX) {
        return false;
    }
    *value = static_cast<uint32_t>(parsed);
    return true;
}

int assemble(const std::vector<std::string>& arguments) {
    PackDescription description;
    std::string list_path;
    std::vector<std::string> paths;
    for (size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // An option given as the last argument has no value to take, so it falls through to the
        // "--" branch and ends as wrong usage. Options may stand anywhere among the paths.
        if (argument == "--key" && index + 1 < arguments.size()) {
            if (!parse_u32(arguments[++index], &description.key)) {
                return fail_usage();
            }
        } else if (argument == "--list" && index + 1 < arguments.size()) {
            list_path = arguments[++index];
        } else if (argument.starts_with("--")) {
            return fail_usage();
        } else {
            paths.push_back(argument);
        }
    }
    // The first path is the pack to write and the others are sources, so at least two are needed.
    if (paths.size() < 2) {
        return fail_usage();
    }
    const std::string pack_path = paths[0];
    std::vector<AssembledCode> codes;
    std::string errors;
    for (size_t index = 1; index < paths.size(); ++index) {
        std::vector<uint8_t> source;
        std::string error;
        if (!read_file(paths[index], &source, &error)) {
            return fail(error);
        }
        // Errors in the source text are gathered over all the files, so one run can report several
        // broken sources. A file that can't be read ends the run at once.
        if (!assemble_code(std::string(source.begin(), source.end()), paths[index], &codes, &error)) {
            errors += error;
        }
    }
    if (!errors.empty()) {
        std::fputs(errors.c_str(), stderr);
        return exit_failure;
    }
    for (size_t index = 0; index < codes.size(); ++index) {
        // Each code is compared with the ones before it. The list spans all sources, so a clash
        // between two files is found as well as one within a file.
        for (size_t other = 0; other < index; ++other) {
            if (codes[other].resource_id == codes[index].resource_id) {
                char message[96];
                std::snprintf(message, sizeof message, "resource 0x%08X is defined twice", codes[index].resource_id);
                return fail(message);
            }
        }
        description.resources.push_back(make_code_pack_resource(codes[index]));
    }
    std::vector<uint8_t> pack;
    std::string error;
    if (!build_pack(description, &pack, &error)) {
        return fail(error);
    }
    // The finished bytes are checked before write_file, so a pack that fails verification never
    // replaces the file at pack_path.
    const io::PackCheckResult check = io::verify_pack(pack.data(), pack.size());
    if (check.check != io::PackCheck::intact) {
        char message[512];
        io::describe_pack_check(check, pack_path.c_str(), 0, message, sizeof message);
        return fail(message);
    }
    if (!write_file(pack_path, pack.data(), pack.size(), &error)) {
        return fail(error);
    }
    if (!list_path.empty()) {
        // Both paths are made absolute first, because a relative path can only be derived between
        // paths of the same kind. A list in /a/lists and a pack at /a/packs/x.pack give
        // ../packs/x.pack, with forward slashes on every platform.
        const std::filesystem::path list_folder = std::filesystem::absolute(list_path).parent_path();
        const std::string name = std::filesystem::absolute(pack_path).lexically_relative(list_folder).generic_string();
        std::string text;
        // The list is written after the pack, so it is not written when writing the pack failed.
        if (!format_pack_list({name}, &text, &error) || !write_file(list_path, text.data(), text.size(), &error)) {
            return fail(error);
        }
    }
    return 0;
}

int disassemble(const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments.size() > 2) {
        return fail_usage();
    }
    std::vector<uint8_t> pack;
    std::string error;
    if (!read_file(arguments[0], &pack, &error)) {
        return fail(error);
    }
    std::string text;
    // The whole text is produced before any output, so a pack that can't be disassembled prints no
    // partial source and leaves the output file untouched.
    if (!disassemble_pack(pack, &text, &error)) {
        return fail(arguments[0] + ": " + error);
    }
    if (arguments.size() == 1) {
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    return write_file(arguments[1], text.data(), text.size(), &error) ? 0 : fail(error);
}

}  // namespace

int run_zasm(int argument_count, char** arguments) {
    if (argument_count < 2) {
        return fail_usage();
    }
    const std::string command = arguments[1];
    // The check above guarantees two arguments, so this range is valid and simply empty when the
    // command stands alone.
    const std::vector<std::string> rest(arguments + 2, arguments + argument_count);
    if (command == "--help" || command == "-h" || command == "help") {
        print_help();
        return 0;
    }
    if (command == "assemble") {
        return assemble(rest);
    }
    if (command == "disassemble") {
        return disassemble(rest);
    }
    return fail_usage();
}

}  // namespace zolt::tools
