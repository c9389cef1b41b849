/*
 * Turns configuration text into settings on a variable table, cutting the caller's buffer in
 * place. parse_config_text ends each line with a NUL, splits it into tokens and hands them to
 * ConfigTextReader, whose small state machine pairs names with values before anything reaches the
 * table. Names and values point into that buffer, so it has to stay alive and writable for the
 * whole call.
 */
#include <cstring>
#include <string>
#include <vector>

#include "libs/utility/config_text.h"
#include "libs/utility/text_conversion.h"

namespace zolt {
namespace {

struct Token {
    char* text;
    bool quoted;
};

bool is_semicolon(const Token& token) {
    return !token.quoted && std::strcmp(token.text, ";") == 0;
}

bool starts_with_equals_sign(const Token& token) {
    return !token.quoted && token.text[0] == '=';
}

// A semicolon standing alone does not count, so "a = ;" keeps ";" as its value, while "5;" is a 5
// followed by a separator.
bool ends_with_glued_semicolon(const Token& token) {
    const size_t length = std::strlen(token.text);
    return !token.quoted && length > 1 && token.text[length - 1] == ';';
}

// Reads the settings of one line at a time. A line is taken only when its
// tokens make whole settings that the file can hold again; any other line is
// kept as it stood, so that what the game cannot read is neither lost nor
// turned into settings nobody wrote.
class ConfigTextReader {
public:
    ConfigTextReader(ConfigVariableTable& table, bool keep_unknown_keys)
        : table_(table), keep_unknown_keys_(keep_unknown_keys) {}

    void read_line(const char* line, const Token* tokens, size_t count) {
        if (count == 0) {
            return;
        }
        state_ = State::ExpectName;
        settings_.clear();
        for (size_t index = 0; index < count; ++index) {
            take_token(tokens[index]);
        }
        // Ending in AfterName or AfterEqualsSign means that a name still lacks its value. In "a =
        // 1 b" the b does, so a is not set either: nothing is applied until the whole line has
        // passed.
        bool is_readable = state_ == State::ExpectName || state_ == State::AfterValue;
        for (const Setting& setting : settings_) {
            is_readable = is_readable && can_write_config_setting(setting.name, setting.value);
        }
        if (!is_readable) {
            if (keep_unknown_keys_) {
                table_.get_unknown_keys().keep_line(line);
            }
            return;
        }
        for (const Setting& setting : settings_) {
            table_.set_variable_from_text(setting.name, setting.value, keep_unknown_keys_);
        }
    }

private:
    enum class State : uint32_t { ExpectName, AfterName, AfterEqualsSign, AfterValue };

    struct Setting {
        const char* name;
        const char* value;
    };

    void take_token(const Token& token) {
        switch (state_) {
        case State::ExpectName:
            take_name(token);
            break;
        case State::AfterName:
            if (starts_with_equals_sign(token)) {
                state_ = State::AfterEqualsSign;
                // For "a =5" the value is the rest of this token; for "a = 5" it comes with the
                // next one.
                if (token.text[1] != 0) {
                    take_value(token.text + 1, false);
                }
            } else {
                take_value(token.text, token.quoted);
            }
            break;
        case State::AfterEqualsSign:
            take_value(token.text, token.quoted);
            break;
        case State::AfterValue:
            if (is_semicolon(token)) {
                state_ = State::ExpectName;
            } else {
                // The semicolon between settings is optional: "a=1 b=2" gives two.
                take_name(token);
            }
            break;
        }
    }

    void take_name(const Token& token) {
        name_ = token.text;
        state_ = State::AfterName;
        if (token.quoted || token.text[0] == 0) {
            return;
        }
        // The search starts at the second character, so "=5" stays whole as a name, which
        // can_write_config_setting then refuses. "a=b=c" splits at its first sign into a and
        // "b=c".
        if (char* equals_sign = std::strchr(token.text + 1, '='); equals_sign != nullptr) {
            *equals_sign = 0;
            state_ = State::AfterEqualsSign;
            if (equals_sign[1] != 0) {
                take_value(equals_sign + 1, false);
            }
        }
    }

    void take_value(char* text, bool quoted) {
        state_ = State::AfterValue;
        if (const Token token{text, quoted}; ends_with_glued_semicolon(token)) {
            text[std::strlen(text) - 1] = 0;
            state_ = State::ExpectName;
        }
        settings_.push_back({name_, text});
    }

    ConfigVariableTable& table_;
    const bool keep_unknown_keys_;
    State state_ = State::ExpectName;
    const char* name_ = nullptr;
    std::vector<Setting> settings_;
};

}  // namespace

// The byte at text[length] must be writable too: a last line without a line break gets its NUL
// there.
void parse_config_text(ConfigVariableTable& table, char* text, uint32_t length, bool keep_unknown_keys) {
    ConfigTextReader reader(table, keep_unknown_keys);
    std::vector<Token> tokens;
    std::string line_as_it_stood;
    char* const end = text + length;
    // A byte order mark an editor put first is no part of the first name.
    constexpr char byte_order_mark[] = "\xEF\xBB\xBF";
    if (length >= 3 && std::memcmp(text, byte_order_mark, 3) == 0) {
        text += 3;
    }
    for (char* line = text; line < end;) {
        char* line_end = line;
        while (line_end < end && *line_end != '\n' && *line_end != '\r' && *line_end != 0) {
            ++line_end;
        }
        *line_end = 0;
        // Copied before the tokens are cut out of the line, so that a line kept as unreadable
        // still has its separators and its # comment.
        line_as_it_stood.assign(line, line_end);
        tokens.clear();
        char* cursor = line;
        bool quoted = false;
        while (char* token = next_token(&cursor, &quoted)) {
            if (!quoted && token[0] == '#') {
                break;
            }
            tokens.push_back({token, quoted});
        }
        // Blank lines, the gap inside "\r\n" and lines with only a comment arrive here without
        // tokens and are not kept.
        reader.read_line(line_as_it_stood.c_str(), tokens.data(), tokens.size());
        line = line_end + 1;
    }
}

// The text is cut up here as well, so it cannot be a string literal. Its own terminator serves as
// the extra writable byte.
void parse_config_text(char* text) {
    parse_config_text(get_config_variable_table(), text, static_cast<uint32_t>(std::strlen(text)), false);
}

}  // namespace zolt
