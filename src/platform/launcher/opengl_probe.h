#pragma once
// The OpenGL driver's own strings, read from a throw-away context on a
// hidden window of the game program's window layer (SDL2), or from a
// surfaceless context when there is no display. Nothing stays afterwards.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zolt::platform {

enum class OpenGlProbeStatus : uint32_t { read, no_library, no_context };

struct OpenGlStrings {
    OpenGlProbeStatus status = OpenGlProbeStatus::no_library;
    std::optional<std::string> vendor, renderer, version, shading_language, extensions;
};

OpenGlStrings probe_opengl();

using GlProcLookup = void* (*)(const char* name);

// Runs use with a throw-away context current, made the way the probe makes
// its own; false when no context could be made.
bool run_in_probe_context(const std::function<void(GlProcLookup)>& use);

}  // namespace zolt::platform
