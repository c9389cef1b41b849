/*
 * Reads the shared configuration text into a record, checks it against the machine and writes it
 * back as text. parse_config cuts the text into lines, parse_config_line splits key from value,
 * and apply_config_key stores what belongs to the launcher. A ParseState carries found bits and
 * line numbers through these steps; validate_config reads them last to choose defaults, complaint
 * and status bits. What is not a launcher setting collects in unknown_pairs, which
 * write_config_text puts out first.
 */
#include "launcher/config_record.h"

#include <strings.h>
#include <cinttypes>
#include <cstdio>
#include <iterator>

namespace zolt::launcher {
namespace {

// Found while parsing one text.
namespace found {
// The four display bits are tied to display_keys by position: bit 1u << n belongs to
// display_keys[n]. Change one without the other and complaints name the wrong key or line.
constexpr uint32_t window_width = 0x01;
constexpr uint32_t window_height = 0x02;
constexpr uint32_t use_fullscreen = 0x04;
constexpr uint32_t fullscreen_refresh_rate = 0x08;
constexpr uint32_t xaudio_device_name = 0x10;
constexpr uint32_t save_path = 0x20;         // equal to the launcher's
constexpr uint32_t default_language = 0x40;  // equal to the launcher's
constexpr uint32_t display = window_width | window_height | use_fullscreen | fullscreen_refresh_rate;
}  // namespace found

// Measured after the blanks are trimmed but before the semicolon goes: "a=1" is too short, while
// "a=1;" is read as a pair.
constexpr uint32_t shortest_setting_line = 4;

// The result is a view into the caller's text. Carriage returns are not blanks here; parse_config
// takes them off the line's end.
std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// One leading and then one trailing quote of the same kind go: the game
// program quotes with apostrophes a text that holds a double quote.
std::string_view unquote(std::string_view text) {
    if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
        const char quote = text.front();
        text.remove_prefix(1);
        // A text of one quote character is empty by now, so back() must not be called on it.
        if (!text.empty() && text.back() == quote) {
            text.remove_suffix(1);
        }
    }
    return text;
}

// The sizes are compared first because strncasecmp takes one length for both sides and the views
// have no terminator.
bool equals_ignoring_case(std::string_view left, std::string_view right) {
    return left.size() == right.size() && strncasecmp(left.data(), right.data(), left.size()) == 0;
}

// Unsigned decimal to the end of the text; a minus sign wraps and a number
// too large saturates, as the system's own parse does.
std::optional<uint32_t> parse_number(std::string_view text) {
    bool is_negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        is_negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (const char character : text) {
        if (character < '0' || character > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint64_t>(character - '0');
        // Testing after each digit keeps value within 32 bits before the next multiplication, so
        // the 64-bit sum cannot overflow however many digits follow. A saturated number ignores
        // the sign.
        if (value > UINT32_MAX) {
            return UINT32_MAX;
        }
    }
    const uint32_t number = static_cast<uint32_t>(value);
    // "-1" gives 4294967295 and "-0" gives 0.
    return is_negative ? static_cast<uint32_t>(0u - number) : number;
}

struct ParseState {
    ConfigRecord& record;
    const ConfigMachine& machine;
    // A bit is set only once a value has been accepted, and a later bad line for the same key does
    // not clear it.
    uint32_t found_bits = 0;
    uint32_t line_number = 0;
    // Where the display keys and the sound device stood, for the warning.
    uint32_t display_lines[4] = {};
    uint32_t sound_line = 0;
};

// Display keys in the order of found::display's bits.
constexpr const char* display_keys[] = {"window_width", "window_height", "use_fullscreen", "fullscreen_refresh_rate"};

// Only the first complaint is kept, so the order of calls decides what the warning names: a bad
// value met while reading wins over anything validate_config finds.
void complain(ParseState& state, ConfigComplaint::Kind kind, std::string key, uint32_t line, std::string value) {
    if (!state.record.complaint) {
        state.record.complaint = ConfigComplaint{kind, std::move(key), line, std::move(value)};
    }
}

// False when the key is not one of the launcher's.
bool apply_config_key(ParseState& state, std::string_view key, std::string_view value) {
    ConfigRecord& record = state.record;
    struct NumberKey {
        const char* name;
        uint32_t found_bit;
    };
    static constexpr NumberKey number_keys[] = {
        {"window_width", found::window_width},         {"window_height", found::window_height},
        {"use_fullscreen", found::use_fullscreen},     {"fullscreen_refresh_rate", found::fullscreen_refresh_rate},
        {"default_language", found::default_language},
    };
    if (equals_ignoring_case(key, "save_path")) {
        // Another folder is still consumed as the launcher's key but leaves the bit clear, which
        // makes validate_config ask for a rewrite. The file's value need not be kept, since the
        // writer uses the machine's folder.
        if (!value.empty() && equals_ignoring_case(value, state.machine.save_folder)) {
            state.found_bits |= found::save_path;
        }
        return true;
    }
    if (equals_ignoring_case(key, "xaudio_device_name")) {
        // When the key is repeated, the last non-empty value wins along with its line number; an
        // empty one leaves the earlier value standing.
        if (!value.empty()) {
            record.xaudio_device_name = std::string(value);
            state.found_bits |= found::xaudio_device_name;
            state.sound_line = state.line_number;
        }
        return true;
    }
    for (const NumberKey& number_key : number_keys) {
        if (!equals_ignoring_case(key, number_key.name)) {
            continue;
        }
        const std::optional<uint32_t> number = parse_number(value);
        // The key is the launcher's even when its number cannot be read, so it must not reach
        // unknown_pairs, or the writer would put it out beside the launcher's own line. A bad
        // default_language brings no complaint and only leaves its bit clear.
        if (!number) {
            if ((number_key.found_bit & found::display) != 0) {
                complain(state, ConfigComplaint::Kind::bad_value, number_key.name, state.line_number,
                         std::string(value));
            }
            return true;
        }
        for (uint32_t index = 0; index < std::size(display_keys); ++index) {
            // The bit of default_language matches no index here, so only display keys record a
            // line.
            if (number_key.found_bit == 1u << index) {
                state.display_lines[index] = state.line_number;
            }
        }
        switch (number_key.found_bit) {
        case found::window_width:
            record.window_width = *number;
            break;
        case found::window_height:
            record.window_height = *number;
            break;
        case found::use_fullscreen:
            record.use_fullscreen = *number != 0;
            break;
        case found::fullscreen_refresh_rate:
            record.fullscreen_refresh_rate = *number;
            break;
        case found::default_language:
            // A different language leaves before its bit is set, as a different save folder does.
            if (*number != state.machine.language_number) {
                return true;
            }
            break;
        default:
            break;
        }
        state.found_bits |= number_key.found_bit;
        return true;
    }
    return false;
}

// False when the line cannot be read as a setting.
bool parse_config_line(ParseState& state, std::string_view whole_line) {
    std::string_view line = trim_blanks(whole_line);
    // Blank and comment lines are accepted without being recorded, so write_config_text does not
    // bring them back.
    if (line.empty() || line.front() == '#') {
        return true;
    }
    if (line.size() < shortest_setting_line) {
        return false;
    }
    // One semicolon goes, and the blanks before it go when the value is trimmed: "window_width =
    // 800 ;" gives the value "800".
    if (line.back() == ';') {
        line.remove_suffix(1);
    }
    // The first equals sign divides the line, so a value may hold more of them: "a=b=c" gives key
    // "a" and value "b=c".
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return false;
    }
    const std::string_view written_key = trim_blanks(line.substr(0, equals));
    const std::string_view written_value = trim_blanks(line.substr(equals + 1));
    const std::string_view key = unquote(written_key);
    // The key is tested after unquoting, so a quoted empty key makes the line unreadable, while a
    // quoted empty value passes the test of its written form below.
    if (key.empty()) {
        return false;
    }
    // The game program writes an empty text as "": such a value is kept
    // rather than making the whole file invalid.
    const std::string_view value = unquote(written_value);
    if (written_value.empty()) {
        return false;
    }
    if (!apply_config_key(state, key, value)) {
        // The untrimmed line is kept as well, so its indentation and semicolon return when it is
        // written.
        state.record.unknown_pairs.push_back(
            {std::string(key), std::string(written_key), std::string(written_value), std::string(whole_line)});
    }
    return true;
}

// Must run after the last line: a repeated key can still change a value, and a missing key is
// known only at the end.
void validate_config(ParseState& state) {
    ConfigRecord& record = state.record;
    const ConfigMachine& machine = state.machine;
    // All four keys must have been found before the mode is tried, so a default is never mixed
    // into the mode offered to the machine. An empty is_video_mode_usable counts as no usable mode
    // and is not called.
    const bool display_usable = (state.found_bits & found::display) == found::display && machine.is_video_mode_usable &&
                                machine.is_video_mode_usable(record.window_width, record.window_height,
                                                             record.use_fullscreen, record.fullscreen_refresh_rate);
    if (!display_usable) {
        for (uint32_t index = 0; index < std::size(display_keys); ++index) {
            // The shift binds tighter than the mask, so this tests the bit of this key. With
            // several keys missing, the first in display_keys is the one reported.
            if ((state.found_bits & 1u << index) == 0) {
                complain(state, ConfigComplaint::Kind::missing, display_keys[index], 0, "");
            }
        }
        // The text is built before the defaults go in, so it shows the mode that was refused. This
        // complaint is kept only when no bad value or missing key came earlier.
        char mode[96];
        std::snprintf(mode, sizeof mode, "%" PRIu32 " x %" PRIu32 ", %s, %" PRIu32 " Hz", record.window_width,
                      record.window_height, record.use_fullscreen ? "full screen" : "in a window",
                      record.fullscreen_refresh_rate);
        complain(state, ConfigComplaint::Kind::unusable_mode, display_keys[0], state.display_lines[0], mode);
        record.status |= config_status::video_invalid;
        // The four values are replaced together even if one was at fault: 1920 x 1080 without a
        // refresh rate becomes 800 x 600 in full screen.
        record.window_width = 800;
        record.window_height = 600;
        record.use_fullscreen = true;
        record.fullscreen_refresh_rate = 0;
    }
    if (record.xaudio_device_name) {
        bool is_listed = false;
        for (const std::string& id : machine.sound_device_ids) {
            // Device ids must match exactly, letter case included, unlike the save folder. With no
            // devices listed, any named one is refused.
            is_listed = is_listed || id == *record.xaudio_device_name;
        }
        if (!is_listed) {
            complain(state, ConfigComplaint::Kind::unknown_sound_device, "xaudio_device_name", state.sound_line,
                     *record.xaudio_device_name);
            record.status |= config_status::sound_invalid;
            record.xaudio_device_name.reset();
        }
    }
    // Serves both a missing device and one just refused, but only the refused one has set
    // sound_invalid. With no devices the name stays unset and the writer puts "default".
    if (!record.xaudio_device_name && !machine.sound_device_ids.empty()) {
        record.xaudio_device_name = machine.sound_device_ids.front();
    }
    if ((state.found_bits & (found::save_path | found::default_language)) !=
        (found::save_path | found::default_language)) {
        record.status |= config_status::needs_rewrite;
    }
}

void append_number_line(std::string& text, const char* key, uint32_t value) {
    // The longest key has 23 characters, so with ten digits and the punctuation a line takes 40
    // characters and fits.
    char line[96];
    std::snprintf(line, sizeof line, "%s = %" PRIu32 " ;\r\n", key, value);
    text += line;
}

void append_string_line(std::string& text, const char* key, const std::string& value) {
    text += key;
    text += " = \"";
    text += value;
    text += "\" ;\r\n";
}

}  // namespace

void ConfigRecord::reset() {
    unknown_pairs.clear();
    complaint.reset();
    window_width = 800;
    window_height = 600;
    fullscreen_refresh_rate = 0;
    use_fullscreen = true;
    xaudio_device_name.reset();
}

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

bool parse_config(ConfigRecord& record, const ConfigMachine& machine, std::string_view text) {
    ParseState state{record, machine};
    record.reset();
    // The record has already been reset, so a text that is too large leaves the defaults and adds
    // no status bit.
    if (text.size() > config_file_size_limit) {
        return false;
    }
    // A byte order mark an editor put first is no part of the first key.
    if (text.substr(0, byte_order_mark.size()) == byte_order_mark) {
        text.remove_prefix(byte_order_mark.size());
    }
    // Lines end at a line feed; the carriage returns before it, or at the end
    // of a last line without one, go with it.
    while (!text.empty()) {
        const size_t line_feed = text.find('\n');
        // Without a line feed the length is npos, which substr cuts to what remains.
        std::string_view line = text.substr(0, line_feed);
        text.remove_prefix(line_feed == std::string_view::npos ? text.size() : line_feed + 1);
        while (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Blank and comment lines count too, so the number in a complaint matches what an editor
        // shows.
        ++state.line_number;
        if (!parse_config_line(state, line)) {
            record.unknown_pairs.push_back({{}, std::string(line), {}, {}, true});
        }
    }
    validate_config(state);
    return true;
}

std::string write_config_text(const ConfigRecord& record, const ConfigMachine& machine) {
    std::string text;
    for (const ConfigPair& pair : record.unknown_pairs) {
        // An unreadable line has its text in written_key, without its line ending. Lines are
        // written with a carriage return and line feed even if the file had only line feeds.
        if (pair.is_unreadable_line) {
            text += pair.written_key;
            text += "\r\n";
            continue;
        }
        if (!pair.line.empty()) {
            text += pair.line;
            text += "\r\n";
            continue;
        }
        // A pair without a kept line is put together from its written forms, so written_value must
        // already carry any quotes it needs.
        text += pair.written_key;
        text += " = ";
        text += pair.written_value;
        text += " ;\r\n";
    }
    // The folder and language come from the machine and not the record, which is how a rewrite
    // settles what needs_rewrite reported.
    append_string_line(text, "save_path", machine.save_folder);
    append_string_line(text, "xaudio_device_name", record.xaudio_device_name.value_or("default"));
    append_number_line(text, "window_width", record.window_width);
    append_number_line(text, "window_height", record.window_height);
    append_number_line(text, "use_fullscreen", record.use_fullscreen ? 1 : 0);
    append_number_line(text, "fullscreen_refresh_rate", record.fullscreen_refresh_rate);
    append_number_line(text, "default_language", machine.language_number);
    // A kept line that starts with a byte order mark and comes first would
    // lose it to the next reading, which takes one off the start.
    if (text.starts_with(byte_order_mark)) {
        text.insert(0, byte_order_mark);
    }
    return text;
}

// shadowmaps_enabled is not a launcher key, so parsing this text leaves it in unknown_pairs and it
// is written out with the rest.
const std::string_view default_config_text =
    "xaudio_device_name = \"default\" ;\r\n"
    "window_width = 800 ;\r\n"
    "window_height = 600 ;\r\n"
    "use_fullscreen = 1 ;\r\n"
    "shadowmaps_enabled = 0 ;\r\n"
    "\r\n"
    "\r\n";

}  // namespace zolt::launcher
