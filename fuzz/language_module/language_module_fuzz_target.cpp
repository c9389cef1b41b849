// The launcher's reading of a language module. Any text reads without harm,
// and every string it takes formats with the English text's inserts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "launcher/language_module.h"
#include "launcher/launcher_strings.h"
#include "launcher/message_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zolt::launcher;
    const LanguageModule module = parse_language_module(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& [id, text] : module.strings) {
        if (find_english_launcher_string(id) == nullptr) {
            std::fprintf(stderr, "a string without an English text was taken: %u\n", id);
            std::abort();
        }
        format_message(text.c_str(), {"path", uint32_t{5}, "text", uint32_t{7}, "more"});
    }
    return 0;
}
