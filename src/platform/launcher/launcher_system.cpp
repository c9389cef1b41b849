#include "platform/launcher/launcher_system.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

extern char** environ;

namespace zolt::platform {

std::string get_launcher_folder() {
    std::vector<char> buffer(4096);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) {
        return {};
    }
    std::string path(buffer.data(), static_cast<size_t>(length));
    const size_t separator = path.find_last_of('/');
    if (separator == std::string::npos || separator == 0) {
        return {};
    }
    return path.substr(0, separator);
}

std::string get_library_load_error(const char* name) {
    void* library = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
        const char* error = dlerror();
        std::string reason = error != nullptr && error[0] != '\0' ? error : "unknown error";
        // The loader starts with the name asked for; the box names it already.
        const std::string own_prefix = std::string(name) + ": ";
        if (reason.rfind(own_prefix, 0) == 0) {
            reason.erase(0, own_prefix.size());
        }
        return reason;
    }
    dlclose(library);
    return {};
}

uint32_t query_free_space(const std::string& path, uint64_t* free_bytes) {
    struct statvfs status = {};
    if (statvfs(path.c_str(), &status) != 0) {
        *free_bytes = 0;
        return static_cast<uint32_t>(errno);
    }
    *free_bytes = static_cast<uint64_t>(status.f_bavail) * status.f_frsize;
    return 0;
}

namespace {

// A folder only this user can change: nobody else can put a file there or
// hold one of its files open before the launcher makes it.
bool is_own_folder(const std::string& folder) {
    struct stat status = {};
    return !folder.empty() && folder[0] == '/' && lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

bool acquire_single_instance(const std::string& name, const std::vector<std::string>& folders) {
    const auto folder = std::find_if(folders.begin(), folders.end(), is_own_folder);
    if (folder == folders.end()) {
        return true;
    }
    const std::string path = *folder + "/" + name + ".lock";
    // Whatever was left in the lock's place, a FIFO or a link, is no reason
    // to wait or to follow it.
    const int file = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (file < 0) {
        return true;
    }
    struct stat status = {};
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
        close(file);
        return true;
    }
    if ((status.st_mode & 077) != 0) {
        fchmod(file, 0600);
    }
    // The lock belongs to this open file, so a second launcher is refused
    // even within one process, and the kernel drops it with the last copy of
    // the descriptor; close-on-exec keeps it out of the game's process.
    int locked;
    do {
        locked = flock(file, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const bool is_held = errno == EWOULDBLOCK;
        close(file);
        return !is_held;
    }
    // The file stays open, and so locked, for the rest of the process.
    return true;
}

uint32_t start_process(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
                       pid_t* process) {
    std::vector<char*> argument_pointers;
    argument_pointers.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argument_pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    argument_pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const int error = posix_spawn(process, program.c_str(), &actions, nullptr, argument_pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return static_cast<uint32_t>(error);
}

bool wait_for_process(pid_t process, uint32_t* exit_code, bool* ended_by_signal) {
    int status = 0;
    pid_t waited = -1;
    do {
        waited = waitpid(process, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != process) {
        return false;
    }
    *ended_by_signal = WIFSIGNALED(status);
    *exit_code =
        *ended_by_signal ? 128 + static_cast<uint32_t>(WTERMSIG(status)) : static_cast<uint32_t>(WEXITSTATUS(status));
    return true;
}

}  // namespace zolt::platform
