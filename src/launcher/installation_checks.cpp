/*
 * Tests whether the game can run on this machine and turns what is missing into an error box and
 * an exit code. Library failures are gathered first: check_required_libraries sets bits in the
 * flag words and adds a cause for each, and report_installation_problem, which reads both, has to
 * run after it. The folder and disk space checks don't use the flags; they show their own box at
 * once. In each of these answers normal_end means that the start may go on.
 */
#include "launcher/installation_checks.h"

#include <sys/stat.h>
#include <cerrno>

#include "launcher/error_codes.h"
#include "launcher/launcher_messages.h"

namespace zolt::launcher {
namespace {

// Characters as the limit counts them: UTF-16 units of the UTF-8 path.
uint32_t count_path_characters(const std::string& path) {
    uint32_t count = 0;
    for (const char character : path) {
        const auto byte = static_cast<unsigned char>(character);
        // Continuation bytes (10xxxxxx) are skipped, so a character is counted once, at its lead
        // byte. A lead byte from 0xF0 starts a four-byte sequence, which UTF-16 stores as a
        // surrogate pair: C3 A9 counts 1, F0 9F 98 80 counts 2.
        if ((byte & 0xC0) != 0x80) {
            count += byte >= 0xF0 ? 2 : 1;
        }
    }
    return count;
}

// Makes one level only and needs the parent to exist; create_folder_tree supplies the parents. A
// folder that is already there counts as success.
uint32_t make_folder(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0) {
        return 0;
    }
    // Kept before stat runs, which may overwrite errno.
    const int error = errno;
    if (error == EEXIST) {
        struct stat status = {};
        // EEXIST says only that the name is taken. stat follows symbolic links, so a link to a
        // folder passes, while a file or a dangling link gives already_exists_code.
        return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? 0 : already_exists_code;
    }
    return get_error_code(static_cast<uint32_t>(error));
}

}  // namespace

// The table is built on the first call and lives until the process ends, so the reference stays
// valid. Several rows share one flag: the flag tells which group is broken, and only the cause
// text names the library.
const std::vector<RequiredLibrary>& get_required_libraries() {
    // Every shared library the game program links or opens: the window,
    // input and GL context (SDL2), GL itself, the physics (Bullet), the
    // sound (FAudio with Vorbis in Ogg), the movies (Theora) and the network
    // (ENet, and OpenSSL for the directory service's TLS).
    static const std::vector<RequiredLibrary> libraries = {
        {"libSDL2-2.0.so.0", &InstallationFlags::directx, directx_flag::input_library},
        {"libFAudio.so.0", &InstallationFlags::directx, directx_flag::sound_library},
        {"libvorbisfile.so.3", &InstallationFlags::directx, directx_flag::sound_library},
        {"libvorbis.so.0", &InstallationFlags::directx, directx_flag::sound_library},
        {"libogg.so.0", &InstallationFlags::directx, directx_flag::sound_library},
        {"libBulletDynamics.so.3.24", &InstallationFlags::installation, installation_flag::physics_libraries},
        {"libBulletCollision.so.3.24", &InstallationFlags::installation, installation_flag::physics_libraries},
        {"libBulletSoftBody.so.3.24", &InstallationFlags::installation, installation_flag::physics_libraries},
        {"libLinearMath.so.3.24", &InstallationFlags::installation, installation_flag::physics_libraries},
        {"libenet.so.7", &InstallationFlags::installation, installation_flag::online_library},
        {"libssl.so.3", &InstallationFlags::installation, installation_flag::online_library},
        {"libcrypto.so.3", &InstallationFlags::installation, installation_flag::online_library},
        {"libtheoradec.so.1", &InstallationFlags::installation, installation_flag::movie_library},
        {"libGL.so.1", &InstallationFlags::opengl, opengl_flag::opengl_library},
        {"libOpenGL.so.0", &InstallationFlags::opengl, opengl_flag::opengl_library},
        {"libEGL.so.1", &InstallationFlags::opengl, opengl_flag::opengl_library},
    };
    return libraries;
}

void check_required_libraries(InstallationFlags& flags, std::vector<InstallationCause>& causes,
                              const std::vector<RequiredLibrary>& libraries, const LibraryLoadError& load_error) {
    // The loop goes on after a failure, so that one box can list every missing library of a word.
    for (const RequiredLibrary& library : libraries) {
        if (const std::string error = load_error(library.name); !error.empty()) {
            // word is a pointer to member that picks which of the three words takes the flag. If
            // libSDL2 and libogg both fail, directx becomes 0x01 | 0x02 = 0x03.
            flags.*library.word |= library.flag;
            causes.push_back(
                {library.word, format_launcher_string(LauncherString::library_not_loaded, {library.name, error})});
        }
    }
}

LauncherExitCode report_installation_problem(LauncherUi& ui, const InstallationFlags& flags,
                                             const std::vector<InstallationCause>& causes) {
    struct ProblemRow {
        uint32_t InstallationFlags::*word;
        LauncherString message;
        LauncherExitCode exit_code;
    };
    // The row order is the priority. With directx 0x02 and opengl 0x01 set, only the DirectX
    // problem is shown and the exit code is 3; OpenGL is reported once DirectX is in order.
    static constexpr ProblemRow problem_rows[] = {
        {&InstallationFlags::installation, LauncherString::installation_problem,
         LauncherExitCode::installation_problem},
        {&InstallationFlags::directx, LauncherString::directx_problem, LauncherExitCode::directx_problem},
        {&InstallationFlags::opengl, LauncherString::opengl_problem, LauncherExitCode::opengl_problem},
    };
    for (const ProblemRow& row : problem_rows) {
        if (flags.*row.word != 0) {
            std::string text;
            for (const InstallationCause& cause : causes) {
                if (cause.word == row.word) {
                    text += cause.text + "\n";
                }
            }
            // A flag can be set without a cause, as build_launcher_paths does. The message then
            // stands alone; otherwise a blank line parts it from the causes.
            text += (text.empty() ? "" : "\n") + format_launcher_string(row.message, {flags.*row.word});
            ui.show_message(format_launcher_string(LauncherString::installation_problem_title), text,
                            MessageStyle::error);
            return row.exit_code;
        }
    }
    return LauncherExitCode::normal_end;
}

// Tries the full path first and climbs only when that fails. For "/a/b/c" with only "/a" there, c
// fails, b fails, "/a" answers 0, and then b and c are made on the way back.
uint32_t create_folder_tree(const std::string& path) {
    const uint32_t error = make_folder(path);
    // A file that holds the name cannot be cured by making parents, so this error is final.
    if (error == 0 || error == already_exists_code) {
        return error;
    }
    const size_t separator = path.find_last_of('/');
    // No parent is left to make, as in "name" or "/name", so the first error stands.
    if (separator == std::string::npos || separator == 0) {
        return error;
    }
    // The climb follows any other error, not only a missing parent. Where the parent exists it
    // answers 0, and the second make_folder brings back the real error, such as a denied
    // permission.
    if (const uint32_t parent_error = create_folder_tree(path.substr(0, separator)); parent_error != 0) {
        return parent_error;
    }
    return make_folder(path);
}

LauncherExitCode check_folder(LauncherUi& ui, const std::string& path) {
    // Tested before anything is created, so a path that is too long leaves no folders behind. 259
    // units pass, 260 do not.
    if (count_path_characters(path) >= folder_path_limit) {
        show_message(ui, LauncherString::folder_path_too_long, LauncherString::running_problem_title,
                     MessageStyle::error,
                     {path, file_name_too_long_code, describe_error_code(file_name_too_long_code)});
        return LauncherExitCode::folder_path_too_long;
    }
    if (const uint32_t error = create_folder_tree(path); error != 0) {
        show_message(ui, LauncherString::folder_creation_failed, LauncherString::running_problem_title,
                     MessageStyle::error, {path, error, describe_error_code(error)});
        return LauncherExitCode::folder_problem;
    }
    return LauncherExitCode::normal_end;
}

LauncherExitCode check_free_space(LauncherUi& ui, const std::string& path, const FreeSpaceQuery& query_free_space) {
    uint64_t free_bytes = 0;
    uint32_t error = query_free_space(path, &free_bytes);
    if (error == 0 && free_bytes >= required_free_bytes) {
        return LauncherExitCode::normal_end;
    }
    // A shift by 20 turns bytes into whole megabytes, rounded down: the limit 52428800 is shown as
    // 50, and one byte less free as 49. After a failed query the byte count means nothing, so 0 is
    // shown.
    const uint32_t free_megabytes = error == 0 ? static_cast<uint32_t>(free_bytes >> 20) : 0;
    // A query that worked but found too little space has no error of its own, so the message gets
    // the disk full code.
    if (error == 0) {
        error = disk_full_code;
    }
    show_message(
        ui, LauncherString::too_little_free_space, LauncherString::running_problem_title, MessageStyle::error,
        {path, static_cast<uint32_t>(required_free_bytes >> 20), free_megabytes, error, describe_error_code(error)});
    return LauncherExitCode::folder_problem;
}

}  // namespace zolt::launcher
