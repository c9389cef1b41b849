#pragma once
// The OpenGL driver's own strings, read from a throw-away context on a
// hidden window of the game program's window layer (SDL2), or from a
// surfaceless context when there is no display. Nothing stays afterwards.
#include <cstdint>
#include <optional>
#include <string>

namespace zolt::platform {

enum class OpenGlProbeStatus : uint32_t { read, no_library, no_context };

struct OpenGlStrings {
    OpenGlProbeStatus status = OpenGlProbeStatus::no_library;
    std::optional<std::string> vendor, renderer, version, shading_language, extensions;
};

OpenGlStrings probe_opengl();

}  // namespace zolt::platform
