/*
 * Scans a text for opening brackets and compares what follows each with the table of marks,
 * gathering the bits of the marks it knows and the place of the first tag whose word it does not.
 */
#include "zolt/renderer/shaders/shader_source_marks.h"

#include <cstring>

namespace zolt::renderer::shader_library {

namespace {

bool starts_with(const char* text, const char* start) {
    return std::strncmp(text, start, std::strlen(start)) == 0;
}

bool ends_word(char c) {
    return c == 0 || c == ':' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

SourceMarks read_source_marks(const char* text) {
    SourceMarks result;
    for (const char* at = std::strchr(text, '['); at != nullptr; at = std::strchr(at + 1, '[')) {
        bool tagged = false;
        uint32_t mark = 0;
        // Several rows share a tag, so all are tried before the word counts as unknown. "[facing]
        // lights" matches the tag but not the word, as the s does not end it.
        for (const SourceMarkName& name : source_mark_names) {
            if (!starts_with(at, name.tag)) {
                continue;
            }
            tagged = true;
            const char* const word = at + std::strlen(name.tag);
            if (starts_with(word, name.word) && ends_word(word[std::strlen(name.word)])) {
                mark = name.mark;
            }
        }
        result.marks |= mark;
        if (tagged && mark == 0 && result.unknown == nullptr) {
            result.unknown = at;
        }
    }
    return result;
}

}  // namespace zolt::renderer::shader_library
