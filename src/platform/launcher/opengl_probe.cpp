/*
 * Makes a short-lived GL context and runs a callback in it, first with a hidden SDL window and, if
 * that gives no context, through EGL without any surface. The callback receives the lookup
 * function that belongs to its context and must finish its GL work before it returns, since the
 * context is destroyed right after. probe_opengl uses this to collect the driver's description
 * strings.
 */
#include "platform/launcher/opengl_probe.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>
#include <dlfcn.h>

namespace zolt::platform {
namespace {

constexpr uint32_t gl_vendor = 0x1F00;
constexpr uint32_t gl_renderer = 0x1F01;
constexpr uint32_t gl_version = 0x1F02;
constexpr uint32_t gl_extensions = 0x1F03;
constexpr uint32_t gl_shading_language_version = 0x8B8C;

using GetString = const unsigned char* (*)(uint32_t);

// Keeps a string the driver does not give (no value) apart from an empty one. The text is copied
// because GL owns it and the context is about to go.
std::optional<std::string> read_string(GetString get_string, uint32_t name) {
    const unsigned char* text = get_string(name);
    if (text == nullptr) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(text));
}

// The status becomes read even when single strings are missing.
void read_strings(GetString get_string, OpenGlStrings* strings) {
    strings->status = OpenGlProbeStatus::read;
    strings->vendor = read_string(get_string, gl_vendor);
    strings->renderer = read_string(get_string, gl_renderer);
    strings->version = read_string(get_string, gl_version);
    strings->shading_language = read_string(get_string, gl_shading_language_version);
    strings->extensions = read_string(get_string, gl_extensions);
}

void* get_window_proc(const char* name) {
    return SDL_GL_GetProcAddress(name);
}

void* get_surfaceless_proc(const char* name) {
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

// True means that use was called, whatever it achieved; on false it was not called.
bool run_with_window(const std::function<void(GlProcLookup)>& use) {
    // The video subsystem and its GL library stay up for the rest of the
    // run: closing them unloads the GL driver, and drivers do not always
    // survive that (nor do they free what they keep for the process).
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return false;
    }
    // Tried once per process; the outcome, a failure included, holds for all later calls.
    static const bool is_library_loaded = SDL_GL_LoadLibrary(nullptr) == 0;
    if (!is_library_loaded) {
        return false;
    }
    bool is_run = false;
    // SDL picks the window's pixel format from these attributes, so they are set before the window
    // is created.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* window = SDL_CreateWindow("OpenGL detection window", 0, 0, 64, 64,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    if (window != nullptr) {
        SDL_GLContext context = SDL_GL_CreateContext(window);
        if (context != nullptr) {
            // SDL_GL_CreateContext has already made the context current on this thread.
            use(&get_window_proc);
            is_run = true;
            SDL_GL_MakeCurrent(window, nullptr);
            SDL_GL_DeleteContext(context);
        }
        SDL_DestroyWindow(window);
    }
    return is_run;
}

bool run_surfaceless(const std::function<void(GlProcLookup)>& use) {
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
        return false;
    }
    const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                        EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    bool is_run = false;
    // EGL creates contexts for the API bound at that moment, and OpenGL ES is the default, so
    // desktop GL is bound first.
    if (eglChooseConfig(display, config_attributes, &config, 1, &count) == EGL_TRUE && count > 0 &&
        eglBindAPI(EGL_OPENGL_API) == EGL_TRUE) {
        EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
        if (context != EGL_NO_CONTEXT) {
            // Without a surface there is no default framebuffer to draw to; a callback that draws
            // needs its own, as the drawing rate probe has.
            if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE) {
                use(&get_surfaceless_proc);
                is_run = true;
                eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            }
            eglDestroyContext(display, context);
        }
    }
    eglReleaseThread();
    return is_run;
}

}  // namespace

OpenGlStrings probe_opengl() {
    OpenGlStrings strings;
    // The library the game program draws through.
    void* library = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return strings;
    }
    // Set before the attempt, so it stands when no context is made or glGetString is not found;
    // read_strings replaces it.
    strings.status = OpenGlProbeStatus::no_context;
    run_in_probe_context([&strings](GlProcLookup get_proc) {
        if (auto get_string = reinterpret_cast<GetString>(get_proc("glGetString"))) {
            read_strings(get_string, &strings);
        }
    });
    // Kept loaded: drivers do not always survive being unloaded.
    return strings;
}

bool run_in_probe_context(const std::function<void(GlProcLookup)>& use) {
    // The second way is tried only if the first never called use, so use runs at most once.
    return run_with_window(use) || run_surfaceless(use);
}

}  // namespace zolt::platform
