/*
 * Reads a translation file, keeps the strings that can stand in for their English text, and serves
 * them by number. Text goes from read_language_module through parse_language_module, where each
 * line is unescaped and then compared with the English string. The result takes effect only after
 * install_language_module puts it in the one module shared by the whole process; until then
 * lookups find nothing.
 */
#include "launcher/language_module.h"

#include <fstream>
#include <iterator>
#include <set>
#include <utility>

#include "launcher/launcher_strings.h"
#include "libs/utility/utf8.h"

namespace zolt::launcher {
namespace {

LanguageModule installed_module;

// Each insert a text names, with its form ("" or "u").
std::set<std::pair<uint32_t, std::string>> collect_inserts(const std::string& text) {
    std::set<std::pair<uint32_t, std::string>> inserts;
    for (size_t index = 0; index + 1 < text.size(); ++index) {
        if (text[index] != '%') {
            continue;
        }
        // Both signs are skipped, so "%%1" is a literal percent sign and a 1, not insert 1.
        if (text[index + 1] == '%') {
            ++index;
            continue;
        }
        size_t cursor = index + 1;
        uint32_t number = 0;
        // Takes at most two digits: "%123" is insert 12 followed by the text "3".
        while (cursor < text.size() && text[cursor] >= '0' && text[cursor] <= '9' && cursor < index + 3) {
            number = number * 10 + static_cast<uint32_t>(text[cursor] - '0');
            ++cursor;
        }
        if (number == 0) {
            continue;
        }
        std::string form;
        // "%2!u!" gives {2, "u"}. An unclosed form is stored as "!", which no closed pair can
        // yield, so it doesn't match a well-formed insert.
        if (cursor < text.size() && text[cursor] == '!') {
            const size_t end = text.find('!', cursor + 1);
            form = end != std::string::npos ? text.substr(cursor + 1, end - cursor - 1) : "!";
        }
        // A set drops order and repeats, so a translation may move an insert or use it twice.
        inserts.insert({number, form});
    }
    return inserts;
}

// False for an escape the format does not know.
bool unescape(const std::string& text, std::string* out) {
    for (size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '\\') {
            out->push_back(text[index]);
            continue;
        }
        if (index + 1 == text.size()) {
            return false;
        }
        const char next = text[++index];
        if (next == 'n') {
            out->push_back('\n');
        } else if (next == '\\') {
            out->push_back('\\');
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string get_language_module_path(const std::string& launcher_folder, const std::string& language) {
    if (language.empty() || language.size() > 32) {
        return {};
    }
    for (const char character : language) {
        if (character < 'a' || character > 'z') {
            return {};
        }
    }
    return launcher_folder + "/launcher_" + language + ".strings";
}

bool is_translation_usable(const char* english, const std::string& translated) {
    // The null test has to come first: an unknown number has no English text, and collect_inserts
    // would build a string from the null pointer.
    return english != nullptr && is_valid_utf8(translated) && collect_inserts(english) == collect_inserts(translated);
}

LanguageModule parse_language_module(std::string_view text) {
    LanguageModule module;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string line(text.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const size_t tab = line.find('\t');
        // A tab at 9 or before allows at most nine digits, and 999999999 still fits in 32 bits.
        if (line.empty() || line[0] == '#' || tab == std::string::npos || tab == 0 || tab > 9) {
            continue;
        }
        uint32_t id = 0;
        bool is_number = true;
        for (size_t index = 0; index < tab; ++index) {
            // One wrong character keeps is_number false to the end of the loop; the id computed
            // from it is then not used.
            is_number = is_number && line[index] >= '0' && line[index] <= '9';
            id = id * 10 + static_cast<uint32_t>(line[index] - '0');
        }
        std::string translated;
        if (is_number && unescape(line.substr(tab + 1), &translated) && !translated.empty() &&
            is_translation_usable(find_english_launcher_string(id), translated)) {
            // If a number appears twice, the later usable line wins.
            module.strings[id] = std::move(translated);
        }
    }
    return module;
}

LanguageModule read_language_module(const std::string& path) {
    // get_language_module_path answers an empty path for a name it refuses.
    if (path.empty()) {
        return {};
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {};
    }
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    LanguageModule module = parse_language_module(text);
    module.path = path;
    return module;
}

void install_language_module(LanguageModule module) {
    installed_module = std::move(module);
}

// The pointer reaches into the installed module and is good only until another module is
// installed.
const char* find_translated_launcher_string(uint32_t id) {
    const auto found = installed_module.strings.find(id);
    return found != installed_module.strings.end() ? found->second.c_str() : nullptr;
}

}  // namespace zolt::launcher
