// The protocol's document against its description: the field and record
// tables of PROTOCOL.md are the ones the description renders, and its
// message tables list every message with its number and fields in order,
// so the document cannot drift from the code.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "online_service/protocol/directory_fields.h"

namespace zolt::online_protocol {
namespace {

// These overloads give each record type the name it has in the document. Only the pointer's type
// selects one, so callers pass a null pointer and no record has to exist.
const char* record_name(const LobbyPair*) {
    return "pair";
}
const char* record_name(const ServerEntry*) {
    return "server entry";
}
const char* record_name(const LobbySnapshot*) {
    return "lobby";
}
const char* record_name(const BoardEntry*) {
    return "board entry";
}
const char* record_name(const StatValue*) {
    return "stat value";
}
const char* record_name(const FriendEntry*) {
    return "friend";
}

// Indexed by the enum's value, so the names must keep the order of Wire. It serves numbers only;
// text and bytes are worded in describe_form and must not be passed here.
std::string wire_name(Wire wire) {
    static const char* const names[] = {"u8", "u16", "u32", "u64", "s32"};
    return names[static_cast<int>(wire)];
}

// Chooses the wording by the member's C++ type and takes the sizes from its form. The string case
// must come before the lists, because a string's value_type is char, which is integral too, and
// would be described as a list of numbers.
template <class T>
std::string describe_form(const Form& form) {
    if constexpr (std::is_integral_v<T>) {
        // A most of 0 means that no range is shown. With u8, least 1 and most 9 the result is "u8
        // 1–9".
        return form.most == 0
                   ? wire_name(form.wire)
                   : wire_name(form.wire) + " " + std::to_string(form.least) + "–" + std::to_string(form.most);
    } else if constexpr (std::is_same_v<T, std::string>) {
        // A least of 0 is worded "at most 9", otherwise both ends appear, as in "text of 1–9
        // bytes" or "bytes, 1–9".
        const std::string size = form.least == 0 ? "at most " + std::to_string(form.most)
                                                 : std::to_string(form.least) + "–" + std::to_string(form.most);
        return (form.wire == Wire::text ? "text of " : "bytes, ") + size + (form.wire == Wire::text ? " bytes" : "");
    } else if constexpr (std::is_integral_v<typename T::value_type>) {
        return "list of up to " + std::to_string(form.most) + " " + wire_name(form.item);
    } else {
        return "list of up to " + std::to_string(form.most) + " `" +
               record_name(static_cast<const typename T::value_type*>(nullptr)) + "`";
    }
}

// Taken for a member that is itself a record. Its constraint holds only where a record_name
// overload exists, which makes it win over the general template; that one would look for a
// value_type such a record need not have.
template <class T>
requires requires {
    record_name(static_cast<const T*>(nullptr));
}
std::string describe_form(const Form&) {
    return std::string("`") + record_name(static_cast<const T*>(nullptr)) + "`";
}

// One table row: the names of neighbouring fields joined by commas, and the encoding they share.
struct Row {
    std::string names;
    std::string encoding;
};

// One row a field, fields alike in a row together.
template <class Record>
std::vector<Row> rows_of(const Record& record) {
    std::vector<Row> rows;
    visit_fields(record, [&](const char* name, const Form& form, const char* note, const auto& member) {
        // The visitor gets a const reference; without stripping that, the type tests in
        // describe_form would not recognise integers or strings.
        std::string encoding = describe_form<std::remove_cvref_t<decltype(member)>>(form);
        if (*note != 0) {
            encoding += " (" + std::string(note) + ")";
        }
        // Only the row just before is compared, so the order of fields survives: a u32, b u32, c
        // u8, d u32 gives "a, b", then "c", then "d". The note is already part of the encoding, so
        // fields with different notes stay apart.
        if (!rows.empty() && rows.back().encoding == encoding) {
            rows.back().names += std::string(", ") + name;
        } else {
            rows.push_back({name, encoding});
        }
        return true;
    });
    return rows;
}

// Puts a whole record on one line, with groups separated by semicolons, as in "a, b u32; c u8".
// The record is default-made because only its fields' names, types and forms are used, not their
// values.
template <class Record>
std::string record_row() {
    std::string fields;
    for (const Row& row : rows_of(Record{})) {
        fields += (fields.empty() ? "" : "; ") + row.names + " " + row.encoding;
    }
    return std::string("| ") + record_name(static_cast<const Record*>(nullptr)) + " | " + fields + " |\n";
}

std::string rendered_tables() {
    std::string text = "| field | encoding |\n|---|---|\n";
    for (const Row& row : rows_of(Message{})) {
        text += "| " + row.names + " | " + row.encoding + " |\n";
    }
    text += "\n| record | fields in order |\n|---|---|\n";
    // The order of these calls is the order of rows the document must have. A new record type
    // needs a record_name overload and a call here.
    text += record_row<LobbyPair>() + record_row<ServerEntry>() + record_row<LobbySnapshot>() +
            record_row<BoardEntry>() + record_row<StatValue>() + record_row<FriendEntry>();
    return text;
}

// A file that cannot be opened gives an empty string rather than an error, so the tests check for
// that themselves.
std::string read_document() {
    std::ifstream in(std::string(ZOLT_TEST_SOURCE_PATH) + "/../src/online_service/PROTOCOL.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts after the opening bar and closes a cell at every later one, so "| 2 | renew | — |" gives
// "2", "renew" and "—". Text after the last bar is dropped. Each cell must hold something besides
// spaces, since trimming looks for its first and last other character.
std::vector<std::string> cells_of(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    for (size_t at = 1; at < line.size(); ++at) {
        if (line[at] == '|') {
            cells.push_back(
                cell.substr(cell.find_first_not_of(' '), cell.find_last_not_of(' ') + 1 - cell.find_first_not_of(' ')));
            cell.clear();
        } else {
            cell += line[at];
        }
    }
    return cells;
}

// "kind (1 public, 2 friends-only), number" -> "kind, number": the field
// names without what the document says of them.
std::string field_names(const std::string& cell) {
    std::string names;
    int depth = 0;
    for (char c : cell) {
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        // The closing bracket has already brought the depth back to 0 when it gets here, so it
        // needs its own test to be left out.
        if (depth == 0 && c != ')') {
            names += c;
        }
    }
    std::string tidy;
    // Removing a bracket leaves its spaces behind: the example above is "kind , number" at this
    // point. Spaces at the start, at the end, after another space or before a comma are dropped.
    for (size_t at = 0; at < names.size(); ++at) {
        if (names[at] == ' ' &&
            (tidy.empty() || tidy.back() == ' ' || at + 1 == names.size() || names[at + 1] == ',')) {
            continue;
        }
        tidy += names[at];
    }
    // A lone dash stands for no fields and becomes the empty string that a layout without fields
    // produces below.
    return tidy == "—" ? "" : tidy;
}

TEST(DirectoryProtocolTable, TheDocumentShowsTheFieldsAsTheDescriptionRendersThem) {
    const std::string document = read_document();
    ASSERT_FALSE(document.empty());
    const std::string tables = rendered_tables();
    // The tables must appear as one unbroken piece, blank line and row order included. The failure
    // prints them in full, ready to be put into the document.
    EXPECT_NE(document.find(tables), std::string::npos) << "PROTOCOL.md should hold, as written here:\n" << tables;
}

TEST(DirectoryProtocolTable, TheDocumentListsEveryMessageWithItsNumberAndFields) {
    // Maps a message's name to its number and field names, both as the document's text.
    std::map<std::string, std::pair<std::string, std::string>> listed;
    const std::string document = read_document();
    const size_t start = document.find("## Messages");
    ASSERT_NE(start, std::string::npos);
    // The section runs to the next second-level heading, or to the end if there is none, since
    // substr cuts an oversized length. Deeper headings do not match "\n## ", so tables beneath
    // them are still read.
    std::istringstream lines(document.substr(start, document.find("\n## ", start) - start));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("| ", 0) != 0) {
            continue;
        }
        const std::vector<std::string> cells = cells_of(line);
        // Only rows that start with a digit are messages, which passes over table headers. The
        // cast is needed because isdigit is undefined for negative char values, as in the first
        // byte of a dash.
        if (cells.size() >= 3 && !cells[0].empty() && std::isdigit(static_cast<unsigned char>(cells[0][0]))) {
            // emplace refuses a name already present, so a message listed twice fails here.
            EXPECT_TRUE(listed.emplace(cells[1], std::pair{cells[0], field_names(cells[2])}).second) << cells[1];
        }
    }
    const Message blank;
    for (const MessageLayout& layout : message_layouts()) {
        std::string fields;
        for (Field field : layout.fields) {
            // The blank message is there only to be visited. The names are joined with ", " in
            // layout order, the same shape that field_names gives, so a changed order fails as
            // well as a missing field.
            visit_field(field, blank, [&](const char* name, const Form&, const char*, const auto&) {
                fields += (fields.empty() ? "" : ", ") + std::string(name);
                return true;
            });
        }
        const auto found = listed.find(layout.name);
        ASSERT_NE(found, listed.end()) << layout.name << " is missing from PROTOCOL.md";
        EXPECT_EQ(found->second.first, std::to_string(static_cast<int>(layout.type))) << layout.name;
        EXPECT_EQ(found->second.second, fields) << layout.name;
        // Matched rows are removed, so whatever remains after the loop is in the document but has
        // no layout.
        listed.erase(found);
    }
    for (const auto& [name, row] : listed) {
        ADD_FAILURE() << "PROTOCOL.md lists " << name << ", which no message is";
    }
}

}  // namespace
}  // namespace zolt::online_protocol
