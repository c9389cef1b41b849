/*
 * Parses a version text by walking one pointer through it, and compares versions part by part. The
 * caller's version is written only after the major and minor numbers were accepted, so a failed
 * parse leaves it unchanged.
 */
#include "libs/opengl/opengl_version.h"

namespace zolt::opengl {

namespace {

// Reads at least one digit; a number too large for 32 bits saturates.
bool read_number(const char*& text, uint32_t* number) {
    if (!is_digit(*text)) {
        return false;
    }
    uint64_t value = 0;
    while (is_digit(*text)) {
        value = value * 10 + static_cast<uint32_t>(*text - '0');
        // Clamping in each round keeps the next multiplication by ten within 64 bits, however many
        // digits follow.
        if (value > UINT32_MAX) {
            value = UINT32_MAX;
        }
        ++text;
    }
    *number = static_cast<uint32_t>(value);
    return true;
}

bool ends_word(char c) {
    return c == ' ' || c == '\0';
}

}  // namespace

bool parse_version(const char* text, OpenGLVersion* version) {
    if (text == nullptr) {
        return false;
    }
    OpenGLVersion parsed;
    if (!read_number(text, &parsed.major) || *text != '.') {
        return false;
    }
    ++text;
    if (!read_number(text, &parsed.minor)) {
        return false;
    }
    // "2.1.7 x" gives release 7 and "2.1.7b" succeeds with release 0, but "2.1b" fails.
    if (*text == '.') {
        ++text;
        uint32_t release = 0;
        if (read_number(text, &release) && ends_word(*text)) {
            parsed.release = release;
        }
    } else if (!ends_word(*text)) {
        return false;
    }
    *version = parsed;
    return true;
}

// The first differing part decides: 3.0.0 satisfies 2.1.5.
bool is_version_at_least(const OpenGLVersion& version, uint32_t major, uint32_t minor, uint32_t release) {
    if (version.major != major) {
        return version.major > major;
    }
    if (version.minor != minor) {
        return version.minor > minor;
    }
    return version.release >= release;
}

}  // namespace zolt::opengl
