/*
 * Collects facts about the machine, the user and the installation into one ReportFacts, from which
 * the report's text is later written. gather_report_facts runs the private readers one after
 * another and adds what the launcher already knows from ReportSources. Most sources that cannot be
 * read leave an empty optional or a default value, so one failed probe does not stop the ones
 * after it. The kernel's files are looked up below a given root folder, while environment
 * variables, user records, disks and libraries are asked of the running system directly.
 */
#include "launcher/report_probes.h"

#include <dirent.h>
#include <dlfcn.h>
#include <grp.h>
#include <link.h>
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "launcher/installation_checks.h"
#include "platform/launcher/opengl_probe.h"

namespace zolt::launcher {
namespace {

// An empty file gives nullopt just as a missing one does, but a file whose first line is blank
// gives an empty string. Trailing spaces are dropped because the values are joined into ids and
// paths.
std::optional<std::string> read_first_line(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line)) {
        return std::nullopt;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

// Line ends are cut only from the back, blanks and tabs from both sides: "flags\t\t" becomes
// "flags". Text made only of blanks has no first character to keep and gives an empty string.
std::string trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    const size_t end = text.find_last_not_of(" \t\r\n");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

ReportTime read_time() {
    timeval now = {};
    gettimeofday(&now, nullptr);
    tm local = {};
    localtime_r(&now.tv_sec, &local);
    ReportTime time;
    time.day = static_cast<uint32_t>(local.tm_mday);
    // tm counts months from 0 and years from 1900, so a tm_mon of 2 becomes month 3 and a tm_year
    // of 100 becomes 2000.
    time.month = static_cast<uint32_t>(local.tm_mon + 1);
    time.year = static_cast<uint32_t>(local.tm_year + 1900);
    time.hour = static_cast<uint32_t>(local.tm_hour);
    time.minute = static_cast<uint32_t>(local.tm_min);
    time.second = static_cast<uint32_t>(local.tm_sec);
    // The division cuts instead of rounding: 999999 microseconds give 999, so the value always
    // fits the three digits the report prints.
    time.millisecond = static_cast<uint32_t>(now.tv_usec / 1000);
    time.zone = local.tm_zone != nullptr ? local.tm_zone : "";
    return time;
}

// Only a failing uname makes the whole result empty. A missing os-release file just ends the loop
// at once and leaves the distribution empty, and the report then omits that line.
std::optional<OperatingSystemFacts> read_operating_system(const std::string& root) {
    utsname names = {};
    if (uname(&names) != 0) {
        return std::nullopt;
    }
    OperatingSystemFacts facts{names.sysname, names.release, names.version, names.machine, {}};
    std::ifstream release(root + "etc/os-release");
    std::string line;
    while (std::getline(release, line)) {
        // The key with its equals sign is 12 characters long, so the value starts at position 12.
        // One surrounding pair of quotes is removed: PRETTY_NAME="Some Linux 1" gives Some Linux
        // 1. The size check keeps a lone quote from counting as both the opening and the closing
        // one.
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            std::string value = line.substr(12);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            facts.distribution = value;
        }
    }
    return facts;
}

// The list has an entry for each of the three variables, in this order, whether or not it is set.
// An empty variable counts as unset and is shown as "unknown".
std::vector<NamedValue> read_locale() {
    std::vector<NamedValue> values;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        values.push_back({name, value != nullptr && value[0] != 0 ? value : "unknown"});
    }
    return values;
}

// The graphics cards the kernel's display drivers know.
std::optional<std::vector<DisplayAdapterFacts>> read_adapters(const std::string& root) {
    DIR* folder = opendir((root + "sys/class/drm").c_str());
    if (folder == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> cards;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        // The folder also holds an entry for each connector, such as card0-HDMI-A-1. Those contain
        // a dash, so only the cards themselves are kept.
        if (name.rfind("card", 0) == 0 && name.find('-') == std::string::npos) {
            cards.push_back(name);
        }
    }
    closedir(folder);
    // readdir promises no order, so sorting keeps reports comparable. The order is by text: card10
    // comes before card2.
    std::sort(cards.begin(), cards.end());
    std::vector<DisplayAdapterFacts> adapters;
    for (const std::string& card : cards) {
        const std::string device = root + "sys/class/drm/" + card + "/device/";
        std::optional<std::string> driver;
        char target[4096];
        // The driver entry is a symbolic link to the driver's folder, and the last part of its
        // target is the driver's name. readlink writes no terminating zero, so the string is built
        // from the returned length.
        const ssize_t length = readlink((device + "driver").c_str(), target, sizeof target - 1);
        if (length > 0) {
            const std::string link(target, static_cast<size_t>(length));
            driver = link.substr(link.find_last_of('/') + 1);
        }
        const std::optional<std::string> vendor = read_first_line(device + "vendor");
        const std::optional<std::string> product = read_first_line(device + "device");
        std::optional<std::string> device_id;
        // An id needs both halves: 0x1234 and 0xabcd give 0x1234:0xabcd. With either file
        // unreadable the property stays empty instead of showing half an id.
        if (vendor && product) {
            device_id = *vendor + ":" + *product;
        }
        std::optional<std::string> driver_version;
        if (driver) {
            // This path is built from the driver's name, so the link must have been read first. A
            // module without a version file leaves the property empty, and the report says it
            // could not be queried.
            driver_version = read_first_line(root + "sys/module/" + *driver + "/version");
        }
        adapters.push_back(
            {card,
             {{"Name", card}, {"Description", driver}, {"PCI ID", device_id}, {"Driver version", driver_version}}});
    }
    return adapters;
}

// An unreadable device list gives nullopt, and a list without a mouse gives facts whose present
// flag this reader never sets.
std::optional<MouseFacts> read_mouse(const std::string& root) {
    std::ifstream devices(root + "proc/bus/input/devices");
    if (!devices) {
        return std::nullopt;
    }
    MouseFacts mouse;
    std::string line;
    while (std::getline(devices, line)) {
        // The handlers line names the kernel interfaces attached to a device, for example "H:
        // Handlers=mouse0 event3". One match is enough, and further ones set the same values
        // again.
        if (line.rfind("H: Handlers=", 0) == 0 && line.find("mouse") != std::string::npos) {
            mouse.present = true;
            mouse.buttons = 3;
            mouse.wheel = true;
        }
    }
    return mouse;
}

UserFacts read_user(const LauncherPaths& paths) {
    UserFacts user;
    // The buffer starts zeroed and its last byte is never offered to gethostname, so the name is
    // terminated even if it had to be cut.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        user.computer_name = host;
    }
    // getpwuid returns a record that the library owns and may overwrite on the next lookup, so the
    // name is copied into a string here. The effective user is asked, the same one whose id
    // decides the administrator flag.
    if (const passwd* entry = getpwuid(geteuid()); entry != nullptr) {
        user.user_name = entry->pw_name;
    }
    user.administrator = geteuid() == 0;
    gid_t groups[256];
    // getgroups returns -1 on failure, and the signed count then skips the loop. A group id
    // without a record is passed over.
    const int count = getgroups(256, groups);
    for (int index = 0; index < count; ++index) {
        if (const group* entry = getgrgid(groups[index]); entry != nullptr) {
            const std::string name = entry->gr_name;
            user.power_user = user.power_user || name == "sudo" || name == "wheel" || name == "admin";
        }
    }
    user.personal_folder = paths.documents_folder;
    return user;
}

// Reports two things apart: whether the file could be opened, through exists, and the first
// language that has a value. exists must not be null, since it is written in every case.
std::optional<std::string> read_settings_language(const std::string& path, bool* exists) {
    std::ifstream settings(path);
    *exists = static_cast<bool>(settings);
    std::string line;
    while (std::getline(settings, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // "Language=" is 9 characters, so a line must be longer than that to carry a value.
        // "Language=de" gives "de", while a bare "Language=" is passed over and the search goes
        // on.
        if (line.rfind("Language=", 0) == 0 && line.size() > 9) {
            return line.substr(9);
        }
    }
    return std::nullopt;
}

// Gives the link's own text without following it further. A path that is no link, or cannot be
// read, gives nullopt.
std::optional<std::string> read_link(const std::string& path) {
    char target[4096];
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    return length > 0 ? std::optional<std::string>(std::string(target, static_cast<size_t>(length))) : std::nullopt;
}

// A library as the dynamic linker finds it, by its full file name.
FileVersionFacts probe_module(const std::string& name) {
    // The facts start as not found, so a failed load can return them unchanged.
    FileVersionFacts facts{name, false, std::nullopt};
    // Loaded for good: a library unloaded again leaves what its start-up
    // allocated without an owner.
    void* library = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
        return facts;
    }
    facts.found = true;
    link_map* map = nullptr;
    // The link map holds the path the linker really loaded from. That path is often a short link
    // such as libexample.so.1, so it is resolved first to reach a file like libexample.so.1.7.0,
    // whose name carries the full version. When any of these steps fails, the library still counts
    // as found, only without a version.
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) {
        char resolved[PATH_MAX];
        if (realpath(map->l_name, resolved) != nullptr) {
            facts.version = get_library_version(resolved);
        }
    }
    return facts;
}

// Appends to the list instead of replacing it, so several folders can share one list. Subfolders
// are listed as entries but not entered, and a folder that cannot be opened adds nothing.
void add_data_files(const std::string& folder, std::vector<DataFileFacts>& files) {
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) {
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(directory);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        struct stat status = {};
        // lstat describes a symbolic link itself, not its target; with stat the link test below
        // could never be true. A file that vanished since the folder was read is skipped.
        if (lstat((folder + "/" + name).c_str(), &status) != 0) {
            continue;
        }
        uint32_t attributes = 0;
        if (S_ISDIR(status.st_mode)) {
            attributes |= file_attribute::directory;
        } else {
            attributes |= file_attribute::archive;
        }
        if (S_ISLNK(status.st_mode)) {
            attributes |= file_attribute::reparse_point;
        }
        if (name[0] == '.') {
            attributes |= file_attribute::hidden;
        }
        // 0222 covers the write bits of owner, group and others, so a file counts as read-only
        // only when nobody has one: mode 0444 does, mode 0644 does not.
        if ((status.st_mode & 0222) == 0) {
            attributes |= file_attribute::read_only;
        }
        files.push_back({name, static_cast<uint64_t>(status.st_size), attributes});
    }
}

}  // namespace

// Without a MemTotal line the result is nullopt, even if other values were read, because has_total
// decides at the end. Absent optional lines leave their fields at the struct's defaults.
std::optional<MemoryFacts> read_memory_facts(const std::string& meminfo_path) {
    std::ifstream meminfo(meminfo_path);
    if (!meminfo) {
        return std::nullopt;
    }
    MemoryFacts memory;
    bool has_total = false;
    std::string line;
    while (std::getline(meminfo, line)) {
        std::istringstream fields(line);
        std::string name;
        uint64_t kilobytes = 0;
        // Takes the first two words of a line: "MemTotal: 16000000 kB" gives the name with its
        // colon and the number, and the unit is left unread. Lines whose second word is not a
        // number are skipped.
        if (!(fields >> name >> kilobytes)) {
            continue;
        }
        if (name == "MemTotal:") {
            memory.total_kilobytes = kilobytes;
            has_total = true;
        } else if (name == "MemAvailable:") {
            memory.available_kilobytes = kilobytes;
        } else if (name == "SwapTotal:") {
            memory.swap_kilobytes = kilobytes;
        } else if (name == "SwapFree:") {
            memory.swap_free_kilobytes = kilobytes;
        }
    }
    return has_total ? std::optional<MemoryFacts>(memory) : std::nullopt;
}

// The file repeats a block of lines for each logical processor. The count grows with each block,
// while the name and the flags come from the first one that has them. A file without any
// "processor" line gives nullopt.
std::optional<ProcessorFacts> read_processor_facts(const std::string& cpuinfo_path) {
    std::ifstream cpuinfo(cpuinfo_path);
    if (!cpuinfo) {
        return std::nullopt;
    }
    ProcessorFacts processor;
    std::string flags;
    std::string line;
    while (std::getline(cpuinfo, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const std::string key = trim(line.substr(0, colon));
        const std::string value = trim(line.substr(colon + 1));
        if (key == "processor") {
            ++processor.count;
        } else if (key == "model name" && processor.name.empty()) {
            processor.name = value;
        } else if (key == "flags" && flags.empty()) {
            // The blanks around the list let has() search for whole words. Without them the first
            // and last flags would be missed.
            flags = " " + value + " ";
        }
    }
    if (processor.count == 0) {
        return std::nullopt;
    }
    // Searching for " sse " does not match "sse2" or "ssse3", which a plain search for "sse"
    // would.
    const auto has = [&flags](const char* flag) {
        return flags.find(" " + std::string(flag) + " ") != std::string::npos;
    };
    processor.mmx = has("mmx");
    processor.sse = has("sse");
    processor.sse2 = has("sse2");
    processor.three_d_now = has("3dnow");
    processor.cmpxchg8b = has("cx8");
    // A missing flags line must not pass for a processor without floating point, so emulation is
    // reported only when flags were read and fpu is not among them.
    processor.fp_emulated = !flags.empty() && !has("fpu");
    processor.pae = has("pae");
    processor.rdtsc = has("tsc");
    utsname names = {};
    processor.architecture = uname(&names) == 0 ? names.machine : "";
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        // The mask has 64 bits, so processors numbered 64 and above are not shown in it.
        // Processors 0 to 3 give 0xF. The one is widened to 64 bits before the shift, since
        // shifting a plain int by 32 or more is undefined.
        for (uint32_t index = 0; index < 64; ++index) {
            if (CPU_ISSET(index, &set)) {
                processor.active_mask |= uint64_t{1} << index;
            }
        }
    }
    return processor;
}

// Reads the version from the file name alone: /usr/lib/libexample.so.1.7.0 gives 1.7.0. A name
// without ".so.", or with nothing after it, gives nullopt.
std::optional<std::string> get_library_version(const std::string& resolved_path) {
    const std::string name = resolved_path.substr(resolved_path.find_last_of('/') + 1);
    const size_t marker = name.find(".so.");
    if (marker == std::string::npos || marker + 4 >= name.size()) {
        return std::nullopt;
    }
    const std::string version = name.substr(marker + 4);
    for (const char character : version) {
        // One character other than a digit or a dot rejects the whole suffix, so a name like
        // libexample.so.1.debug yields no version instead of a partly textual one.
        if ((character < '0' || character > '9') && character != '.') {
            return std::nullopt;
        }
    }
    return version;
}

// sources.paths must not be null, as it is dereferenced at once. The other two pointers may be
// null. The system root must end in a slash, because the file paths are appended to it directly.
ReportFacts gather_report_facts(const ReportSources& sources) {
    const LauncherPaths& paths = *sources.paths;
    const std::string& root = sources.system_root;
    ReportFacts facts;
    facts.time = read_time();
    facts.operating_system = read_operating_system(root);
    facts.memory = read_memory_facts(root + "proc/meminfo");

    const platform::OpenGlStrings gl = platform::probe_opengl();
    // Every status other than read and no_context falls into no_library, so a status added to the
    // platform's enum would be reported as a missing library until it gets a case here.
    facts.opengl.result = gl.status == platform::OpenGlProbeStatus::read         ? OpenGlProbeResult::read
                          : gl.status == platform::OpenGlProbeStatus::no_context ? OpenGlProbeResult::no_context
                                                                                 : OpenGlProbeResult::no_library;
    facts.opengl.vendor = gl.vendor;
    facts.opengl.renderer = gl.renderer;
    facts.opengl.version = gl.version;
    facts.opengl.shading_language = gl.shading_language;
    facts.opengl.extensions = gl.extensions;

    facts.processor = read_processor_facts(root + "proc/cpuinfo");
    facts.locale = read_locale();
    facts.display_name = sources.display_name;
    if (sources.display_modes != nullptr) {
        facts.display_modes = sources.display_modes->get_entries();
        facts.desktop = sources.display_modes->get_desktop();
    }
    facts.adapters = read_adapters(root);
    // A null list leaves the optional unset, while an empty list is stored as an empty vector. The
    // report words the two differently: the audio layer failed, or it found no devices.
    if (sources.sound_devices != nullptr) {
        std::vector<SoundDeviceFacts> devices;
        for (const platform::LauncherSoundDevice& device : *sources.sound_devices) {
            devices.push_back({device.name, device.id, device.role, device.channels});
        }
        facts.sound_devices = std::move(devices);
    }
    facts.mouse = read_mouse(root);
    facts.user = read_user(paths);
    facts.settings_path = sources.settings_path;
    facts.settings_language = read_settings_language(sources.settings_path, &facts.settings_exist);
    facts.running_executable = read_link(root + "proc/self/exe");
    // The program is only tested for existence. Its version is left empty, so a program that is
    // there is written with an unknown version.
    facts.executables.push_back({paths.game_program, access(paths.game_program.c_str(), F_OK) == 0, std::nullopt});

    std::vector<std::string> folders = {paths.launcher_folder, paths.documents_folder, paths.user_folder,
                                        paths.save_folder};
    const char* temporary = std::getenv("TMPDIR");
    folders.push_back(temporary != nullptr && temporary[0] != 0 ? temporary : "/tmp");
    for (const std::string& folder : folders) {
        if (folder.empty()) {
            continue;
        }
        struct statvfs status = {};
        std::optional<uint64_t> free_bytes;
        if (statvfs(folder.c_str(), &status) == 0) {
            // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks
            // of 4096 bytes are 4096000 bytes. Widening before the multiplication keeps large
            // disks from overflowing where the types are narrower. On failure the folder stays in
            // the list without a number.
            free_bytes = static_cast<uint64_t>(status.f_bavail) * status.f_frsize;
        }
        facts.free_space.push_back({folder, free_bytes});
    }
    for (const RequiredLibrary& library : get_required_libraries()) {
        facts.modules.push_back(probe_module(library.name));
    }
    // The three folders are appended in this order and the names are sorted only within each.
    // Entries carry no folder, so their place in the list is the one hint to where a file lies.
    add_data_files(paths.launcher_folder, facts.data_files);
    add_data_files(paths.launcher_folder + "/data/movies", facts.data_files);
    add_data_files(paths.launcher_folder + "/data", facts.data_files);
    facts.config_file = paths.config_file;
    facts.error_file = paths.error_file;
    return facts;
}

}  // namespace zolt::launcher
