/*
 * Connects the launcher to the real system by filling a LauncherEnvironment with folders,
 * settings, device lists and callbacks. make_system_environment reads the folders, display and
 * sound devices at once, while free space, library loading, drawing speed and the single-instance
 * lock are left as functions to call later. The gamma and process classes pass their calls on to
 * the platform layer. Process control is the one part with state: it remembers the started process
 * until it has been waited for.
 */
#include "launcher/system_environment.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "launcher/error_codes.h"
#include "launcher/installation_checks.h"
#include "libs/system/exit_code.h"
#include "platform/launcher/display_settings.h"
#include "platform/launcher/drawing_rate_probe.h"
#include "platform/launcher/gamma_ramp.h"
#include "platform/launcher/launcher_system.h"
#include "platform/system/folders.h"

namespace zolt::launcher {
namespace {

// An empty variable counts as unset, so callers need only test for null.
const char* get_variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != 0 ? value : nullptr;
}

std::string get_settings_path() {
    std::string folder;
    if (const char* config_home = get_variable("XDG_CONFIG_HOME"); config_home != nullptr) {
        folder = config_home;
    } else if (const char* home = get_variable("HOME"); home != nullptr) {
        folder = std::string(home) + "/.config";
    }
    return folder + "/Harlune/Quorvane/launcher.ini";
}

// The first variable with a value wins, so LC_ALL overrides LC_MESSAGES, and that overrides LANG.
std::string get_locale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = get_variable(name); value != nullptr) {
            return value;
        }
    }
    return {};
}

// When the display cannot be read, display_name is left as it was and the list is a default one.
// The report takes an empty name as the sign of that failure.
DisplayModeList read_display_modes(std::string* display_name) {
    platform::LauncherDisplay display;
    if (!platform::read_launcher_display(&display)) {
        return DisplayModeList();
    }
    const char* name = get_variable("DISPLAY");
    *display_name = std::string("Display ") + (name != nullptr ? name : "0");
    std::vector<ReportedDisplayMode> reported;
    for (const platform::LauncherDisplayMode& mode : display.modes) {
        reported.push_back({mode.width, mode.height, mode.bits_per_pixel, mode.refresh_rate});
    }
    return DisplayModeList(reported, {display.desktop.width, display.desktop.height, display.desktop.bits_per_pixel});
}

}  // namespace

std::string get_single_instance_name(const std::string& base, const std::string& launcher_folder) {
    // FNV-1a over the folder: a short file name for any length of path.
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const char byte : launcher_folder) {
        // The cast matters for bytes of 0x80 and above: a signed char would be extended with ones
        // and change the upper bits of the hash too. Each byte is mixed in before the
        // multiplication; swapping the two gives other names, and launchers using the two orders
        // would not see each other's lock.
        hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001B3ull;
    }
    // 16 hexadecimal digits and the terminating zero. Padding with zeros keeps the length the same
    // for every hash.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return base + "-" + digits;
}

bool SystemGammaControl::read_ramp(GammaRamp& ramp) {
    return platform::read_display_gamma_ramp(ramp.red.data(), ramp.green.data(), ramp.blue.data());
}

bool SystemGammaControl::write_ramp(const GammaRamp& ramp) {
    return platform::write_display_gamma_ramp(ramp.red.data(), ramp.green.data(), ramp.blue.data());
}

// Returns 0 on success and a launcher error code otherwise. The process is remembered only on
// success, so a failed start does not disturb an earlier one.
uint32_t SystemProcessControl::start(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::string& folder) {
    pid_t process = -1;
    const uint32_t error = platform::start_process(program, arguments, folder, &process);
    if (error != 0) {
        return get_error_code(error);
    }
    process_ = process;
    return 0;
}

// Goes with one successful start: the remembered process is forgotten here whether or not the wait
// succeeded, so a second call has nothing to wait for.
bool SystemProcessControl::wait(uint32_t* exit_code) {
    bool ended_by_signal = false;
    const bool waited = platform::wait_for_process(process_, exit_code, &ended_by_signal);
    process_ = -1;
    // A signal the game program's own crash report did not catch is a crash
    // all the same.
    if (waited && ended_by_signal) {
        *exit_code = get_exit_code_number(ExitCode::crash);
    }
    return waited;
}

// The environment keeps plain pointers to ui, gamma and processes, so all three must outlive it.
LauncherEnvironment make_system_environment(LauncherUi& ui, GammaControl& gamma, ProcessControl& processes) {
    LauncherEnvironment environment;
    environment.ui = &ui;
    environment.gamma = &gamma;
    environment.processes = &processes;
    environment.launcher_folder = platform::get_launcher_folder();
    environment.documents_folder = platform::get_documents_folder();
    environment.settings_path = get_settings_path();
    environment.locale = get_locale();
    environment.required_libraries = get_required_libraries();
    environment.get_library_load_error = platform::get_library_load_error;
    environment.query_free_space = [](const std::string& path, uint64_t* free_bytes) {
        return get_error_code(platform::query_free_space(path, free_bytes));
    };
    // Tests that run launchers side by side may give each its own name.
    const char* instance_name = get_variable("ZOLT_LAUNCHER_INSTANCE_NAME");
    const std::string name = get_single_instance_name(instance_name != nullptr ? instance_name : single_instance_name,
                                                      environment.launcher_folder);
    std::vector<std::string> lock_folders;
    if (const char* runtime = get_variable("XDG_RUNTIME_DIR"); runtime != nullptr) {
        lock_folders.push_back(runtime);
    }
    // A session without a runtime folder keeps the lock in a folder of the
    // launcher's settings made for the user alone, whatever the umask.
    const std::string settings_folder = environment.settings_path.substr(0, environment.settings_path.rfind('/'));
    const std::string private_folder = settings_folder + "/locks";
    lock_folders.push_back(private_folder);
    const bool has_runtime_folder = lock_folders.size() > 1;
    // The names and folders are captured by value because the callback runs after this function
    // has returned. The private folder is made only at that moment, and only when there is no
    // runtime folder. An existing folder makes mkdir fail harmlessly, so its result is not looked
    // at.
    environment.acquire_single_instance = [name, lock_folders, settings_folder, private_folder, has_runtime_folder] {
        if (!has_runtime_folder && create_folder_tree(settings_folder) == 0) {
            mkdir(private_folder.c_str(), 0700);
        }
        return platform::acquire_single_instance(name, lock_folders);
    };
    environment.display_modes = read_display_modes(&environment.display_name);
    environment.measure_drawing = platform::measure_drawing_rate;
    std::vector<platform::LauncherSoundDevice> devices;
    // The list stays unset when the audio layer cannot be read, which keeps that case apart from a
    // list without devices.
    if (platform::read_launcher_sound_devices(&devices)) {
        environment.sound_devices = std::move(devices);
    }
    return environment;
}

}  // namespace zolt::launcher
