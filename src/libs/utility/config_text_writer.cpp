/*
 * Writes variables and text settings as "name = value" lines meant to be read again by
 * ConfigTextReader. A dump goes through the slots in rising order, then the hooks if asked for,
 * and for the file also the unknown keys and kept lines. Text settings pass through
 * choose_quoting, which picks the quotes or refuses the text, and the reader asks the same
 * question before it takes a line. A change to the quoting therefore has to match the reader's
 * token rules.
 */
#include <cinttypes>
#include <cstring>

#include "libs/utility/config_text.h"
#include "libs/utility/message_handler.h"

namespace zolt {
namespace {

enum class Quoting : uint32_t { Bare, DoubleQuotes, Apostrophes, Refused };

// Whether the reader gives the text back unchanged when it stands bare where
// a name (or a value, after the equals sign) is read.
bool reads_back_bare(const char* text, bool is_name) {
    const size_t length = std::strlen(text);
    // A leading quote would open a quoted token, a leading # a comment, and take_value would cut
    // off a final semicolon as a separator. An empty text needs quotes to be seen at all; testing
    // the length first also keeps text[length - 1] in bounds.
    if (length == 0 || text[0] == '"' || text[0] == '\'' || text[0] == '#' || text[length - 1] == ';') {
        return false;
    }
    if (std::strpbrk(text, " \t\r\n") != nullptr) {
        return false;
    }
    // take_name splits an unquoted name at its equals sign, but a value such as b=c already stands
    // after the sign and is read whole.
    return !is_name || std::strchr(text, '=') == nullptr;
}

Quoting choose_quoting(const char* text, bool is_name) {
    // parse_config_text splits the lines before it looks at quotes, so no quoting can carry a line
    // break.
    if (std::strpbrk(text, "\r\n") != nullptr) {
        return Quoting::Refused;
    }
    const bool has_double_quote = std::strchr(text, '"') != nullptr;
    const bool has_apostrophe = std::strchr(text, '\'') != nullptr;
    // Nothing is escaped, so a text is wrapped in the quote character it does not hold: it's goes
    // into double quotes, say "hi" into apostrophes. With both kinds inside, only standing bare is
    // left: a"b'c can, but the same text with a space in it is refused.
    if (has_double_quote) {
        if (!has_apostrophe) {
            return Quoting::Apostrophes;
        }
        return reads_back_bare(text, is_name) ? Quoting::Bare : Quoting::Refused;
    }
    if (has_apostrophe || !reads_back_bare(text, is_name)) {
        return Quoting::DoubleQuotes;
    }
    return Quoting::Bare;
}

void append_quoted(StringBuffer& buffer, const char* text, Quoting quoting) {
    const char quote = quoting == Quoting::Apostrophes ? '\'' : '"';
    if (quoting != Quoting::Bare) {
        buffer.append_char(quote);
    }
    buffer.append(text);
    if (quoting != Quoting::Bare) {
        buffer.append_char(quote);
    }
}

// One line of a text setting; false when no quoting reads it back.
bool append_text_setting(StringBuffer& buffer, const char* name, const char* value) {
    // The launcher splits a line at its first equals sign and takes no empty
    // name: such a line would make it give up the whole file.
    if (name[0] == 0 || std::strchr(name, '=') != nullptr) {
        report_message(MessageKind::Warning, nullptr, nullptr, 0,
                       "config setting \"%.64s\" is not written: a name must be given and hold no equals sign", name);
        return false;
    }
    // Both quotings are settled before the first append, so a refused setting leaves the buffer
    // untouched.
    const Quoting name_quoting = choose_quoting(name, true);
    const Quoting value_quoting = choose_quoting(value, false);
    if (name_quoting == Quoting::Refused || value_quoting == Quoting::Refused) {
        report_message(MessageKind::Warning, nullptr, nullptr, 0,
                       "config setting %.64s is not written: its text holds both quote characters or a line break",
                       name);
        return false;
    }
    append_quoted(buffer, name, name_quoting);
    buffer.append(" = ");
    append_quoted(buffer, value, value_quoting);
    buffer.append_line_break();
    return true;
}

// The profile filter looks at its own flag alone and takes variables at their default too.
// Otherwise config_never_written wins over config_always_written: flags 3 keeps a variable out,
// flags 1 writes it even at its default, flags 0 only once it differs. has_default_value halts on
// an empty slot, so the caller tests the slot first.
bool is_accepted(const ConfigVariableTable& table, uint32_t number, const ConfigVariableInfo& info,
                 ConfigDumpFilter filter) {
    if (filter == ConfigDumpFilter::Profile) {
        return (info.flags & config_profile_variable) != 0;
    }
    if ((info.flags & config_never_written) != 0) {
        return false;
    }
    return (info.flags & config_always_written) != 0 || !table.has_default_value(number);
}

void append_variable(StringBuffer& buffer, const ConfigVariableInfo& info) {
    if (info.type == ConfigVariableType::String) {
        // A variable without a text has nothing to write that reads back.
        if (const char* value = *static_cast<const char* const*>(info.value); value != nullptr) {
            append_text_setting(buffer, info.name, value);
        }
        return;
    }
    buffer.append(info.name);
    buffer.append(" = ");
    switch (info.type) {
    case ConfigVariableType::Bool:
        buffer.append_bool(*static_cast<const bool*>(info.value));
        break;
    case ConfigVariableType::Unsigned:
        buffer.append_format("%" PRIu32, *static_cast<const uint32_t*>(info.value));
        break;
    case ConfigVariableType::Signed:
        buffer.append_format("%" PRId32, *static_cast<const int32_t*>(info.value));
        break;
    default:
        // Nine significant digits tell any two floats apart, so ten are enough to bring the same
        // value back: 0.1f is written as 0.1000000015.
        buffer.append_format("%.10g", static_cast<double>(*static_cast<const float*>(info.value)));
        break;
    }
    buffer.append_line_break();
}

}  // namespace

bool write_config_text_setting(StringBuffer& buffer, const char* name, const char* value) {
    return append_text_setting(buffer, name, value);
}

// Has to accept exactly what append_text_setting accepts, only without a buffer or a warning. If
// the two drifted apart, the reader could take a setting that is later missing from the written
// file.
bool can_write_config_setting(const char* name, const char* value) {
    return name[0] != 0 && std::strchr(name, '=') == nullptr && choose_quoting(name, true) != Quoting::Refused &&
           choose_quoting(value, false) != Quoting::Refused;
}

void dump_config_variables_to_buffer(const ConfigVariableTable& table, StringBuffer& buffer, ConfigDumpFilter filter,
                                     bool with_hooks) {
    for (uint32_t number = 1; number < ConfigVariableTable::slot_count; ++number) {
        const ConfigVariableInfo* info = table.get_variable(number);
        if (info != nullptr && is_accepted(table, number, *info, filter)) {
            append_variable(buffer, *info);
        }
    }
    if (with_hooks) {
        table.for_each_hook([&buffer](ConfigHook* hook) {
            if (hook->dump != nullptr) {
                hook->dump(buffer);
            }
        });
    }
    if (filter == ConfigDumpFilter::File) {
        table.get_unknown_keys().for_each(
            [&buffer](const char* name, const char* value) { append_text_setting(buffer, name, value); });
        // Kept lines go out without quoting or checks, because they never were a name and a value.
        table.get_unknown_keys().for_each_line([&buffer](const char* line) {
            buffer.append(line);
            buffer.append_line_break();
        });
    }
}

void dump_config_variables_to_buffer(StringBuffer& buffer, ConfigDumpFilter filter, bool with_hooks) {
    dump_config_variables_to_buffer(get_config_variable_table(), buffer, filter, with_hooks);
}

}  // namespace zolt
