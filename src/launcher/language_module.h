#pragma once
// Language modules: string tables beside the launcher, one file a language
// ("launcher_<language>.strings"), a line per string: its number, a tab and
// the text, "\n" standing for a line break and "\\" for a backslash. A
// string the module lacks, or one whose inserts differ from the English
// text's, is taken from the built-in English table, so a damaged module
// costs only its damaged strings.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace zolt::launcher {

struct LanguageModule {
    std::map<uint32_t, std::string> strings;
    std::string path;  // empty when no module was loaded
};

// "<folder>/launcher_<language>.strings"; empty for a name that is not
// lower-case letters only, which could otherwise lead out of the folder.
std::string get_language_module_path(const std::string& launcher_folder, const std::string& language);

// The usable strings of a module's text.
LanguageModule parse_language_module(std::string_view text);
// Reads the module's usable strings; a missing file gives an empty module.
LanguageModule read_language_module(const std::string& path);

// Whether a translated text takes the same inserts, in the same forms, as
// the English one, and is valid UTF-8.
bool is_translation_usable(const char* english, const std::string& translated);

// The module every later string lookup consults first; once per run.
void install_language_module(LanguageModule module);

}  // namespace zolt::launcher
