/*
 * Turns ReportFacts into the text of the system report, section by section. build_system_report
 * writes a heading for each section and then calls the writer for it. The writers send their lines
 * through a ReportWriter into one shared ReportBuffer, so the order of the calls is the order of
 * the text. SystemReport gathers the facts and builds the text on first use and keeps both, which
 * means that later changes on the machine do not show in the same object.
 */
#include "launcher/system_report.h"

#include <sys/stat.h>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace zolt::launcher {
namespace {

// A heading's position is its section number. build_system_report uses the same numbers for its
// table of writers and its special cases, so a heading inserted in the middle shifts all of them.
constexpr const char* section_headings[] = {
    "Date and time:\r\n--------------\r\n",
    "\r\nOperating system information:\r\n-----------------------------\r\n",
    "\r\nMemory information:\r\n-------------------\r\n",
    "\r\nOpenGL:\r\n------------------\r\n",
    "\r\nCPU information:\r\n----------------\r\n",
    "\r\nLocale information:\r\n-------------------\r\n",
    "\r\nRendering devices:\r\n------------------\r\n",
    "\r\nSound devices:\r\n------------------\r\n",
    "\r\nMouse devices:\r\n--------------\r\n",
    "\r\nDesktop and monitor information:\r\n--------------------------------\r\n",
    "\r\nUser information:\r\n-----------------\r\n",
    "\r\nGame registry information:\r\n------------------------------\r\n",
    "\r\nGame exectuable version:\r\n----------------------------\r\n",
    "\r\nFree disk space information:\r\n----------------------------\r\n",
    "\r\nSystem module information:\r\n--------------------------\r\n",
    "\r\nGame data files:\r\n--------------------\r\n",
    "\r\nConfiguration file:\r\n-------------------\r\n",
    "\r\nError file:\r\n-------------------\r\n",
};

struct AttributeLetters {
    uint32_t bit;
    const char* letters;
};

// The order of the rows is the order of the letters in the report, not that of the bits:
// attributes of 0x21 give "Ar Ro".
constexpr AttributeLetters attribute_letters[] = {
    {0x20, "Ar"}, {0x800, "Co"}, {0x10, "Di"},  {0x4000, "En"}, {0x2, "Hi"},   {0x1000, "Of"},
    {0x1, "Ro"},  {0x400, "Rp"}, {0x200, "Sp"}, {0x4, "Sy"},    {0x100, "Te"},
};

// A thin layer without a buffer of its own: what it is given goes straight into the report. Other
// code may therefore write to the same ReportBuffer in between without upsetting the order.
class ReportWriter {
public:
    explicit ReportWriter(ReportBuffer& report) : report_(report) {}

    void text(const std::string& text) { report_.append_utf8(text); }
    // The attribute lets the compiler check the arguments against the pattern. The numbers are 2
    // and 3 because the hidden this pointer counts as the first parameter.
    void format(const char* pattern, ...) __attribute__((format(printf, 2, 3))) {
        // At most 1023 bytes of a formatted line reach the report. text() has no such limit, which
        // suits long values such as the list of OpenGL extensions.
        char line[1024];
        va_list arguments;
        va_start(arguments, pattern);
        // A line that does not fit is cut, never an error.
        std::vsnprintf(line, sizeof line, pattern, arguments);
        va_end(arguments);
        report_.append_utf8(line);
    }
    void value(const std::string& name, const std::string& value) { text(name + ": " + value + "\r\n"); }
    void yes_no(const char* name, bool yes) { text(std::string(name) + ": " + (yes ? "yes" : "no") + "\r\n"); }

private:
    ReportBuffer& report_;
};

void write_time(ReportWriter& out, const ReportFacts& facts) {
    if (!facts.time) {
        out.text("Current time: unknown\r\n");
        return;
    }
    const ReportTime& time = *facts.time;
    // The fixed widths keep the fraction readable: 45 milliseconds print as .045, where a plain
    // number would read as .45.
    out.format("Current time: %02u.%02u.%04u %02u:%02u:%02u.%03u", time.day, time.month, time.year, time.hour,
               time.minute, time.second, time.millisecond);
    out.text(time.zone.empty() ? "\r\n" : " " + time.zone + "\r\n");
}

void write_operating_system(ReportWriter& out, const ReportFacts& facts) {
    if (!facts.operating_system) {
        out.text("Unable to read the operating system version\r\n");
        return;
    }
    const OperatingSystemFacts& system = *facts.operating_system;
    out.value("Platform", system.platform);
    out.value("Version", system.release);
    out.value("Build", system.build);
    out.value("Architecture", system.machine);
    if (!system.distribution.empty()) {
        out.value("Distribution", system.distribution);
    }
}

// Without facts the section consists of its heading alone, unlike the sections that write a
// message.
void write_memory(ReportWriter& out, const ReportFacts& facts) {
    if (!facts.memory) {
        return;
    }
    const MemoryFacts& memory = *facts.memory;
    out.format("Physical memory: %" PRIu64 " KB\r\n", memory.total_kilobytes);
    out.format("Available physical memory: %" PRIu64 " KB\r\n", memory.available_kilobytes);
    out.format("Page file size: %" PRIu64 " KB\r\n", memory.swap_kilobytes);
    out.format("Available in page file: %" PRIu64 " KB\r\n", memory.swap_free_kilobytes);
}

void write_opengl(ReportWriter& out, const ReportFacts& facts) {
    const OpenGlFacts& gl = facts.opengl;
    if (gl.result == OpenGlProbeResult::no_library) {
        out.text("Unable to load libGL.so.1\r\n");
        return;
    }
    if (gl.result == OpenGlProbeResult::no_context) {
        out.text("Unable to create OGL context\r\n");
        return;
    }
    // The table holds pointers, so the strings, of which the extensions can be very long, are not
    // copied. A string the probe did not deliver is written as "Unknown".
    const std::pair<const char*, const std::optional<std::string>*> lines[] = {
        {"Vendor", &gl.vendor},         {"Renderer", &gl.renderer},
        {"Version", &gl.version},       {"Shading language", &gl.shading_language},
        {"Extensions", &gl.extensions},
    };
    for (const auto& [name, value] : lines) {
        out.text(std::string(name) + ":" + (*value ? **value : "Unknown") + "\r\n");
    }
}

void write_processor(ReportWriter& out, const ReportFacts& facts) {
    if (!facts.processor) {
        out.text("Unable to read the processor information\r\n");
        return;
    }
    const ProcessorFacts& processor = *facts.processor;
    out.format("Number of processors: %u\r\n", processor.count);
    // Eight digits are the least, not the most: a mask of 0xF prints as 0x0000000F, and one using
    // processors above 31 simply grows longer. PRIX64 matches the 64-bit type on every platform.
    out.format("Active processor mask: 0x%08" PRIX64 "\r\n", processor.active_mask);
    out.value("Name", processor.name);
    out.value("Architecture", processor.architecture);
    out.yes_no("MMX", processor.mmx);
    out.yes_no("SSE", processor.sse);
    out.yes_no("SSE2", processor.sse2);
    out.yes_no("3DNow!", processor.three_d_now);
    out.yes_no("CMPXCHG8B", processor.cmpxchg8b);
    out.yes_no("FP emulated", processor.fp_emulated);
    out.yes_no("PAE", processor.pae);
    out.yes_no("RDTSC", processor.rdtsc);
}

// The display and the adapters come from separate probes, so a display that did not open does not
// keep the adapters from being listed.
void write_rendering_devices(ReportWriter& out, const ReportFacts& facts) {
    if (facts.display_name.empty()) {
        out.text("Unable to open the display\r\n");
    } else {
        out.text(facts.display_name + ":\r\n");
        for (const DisplayModeEntry& mode : facts.display_modes) {
            // Modes marked as not available are left out without a note.
            if (mode.available) {
                out.text("  " + mode.label + "\r\n");
            }
        }
    }
    if (!facts.adapters) {
        out.text("Unable to list the display adapters\r\n");
        return;
    }
    for (const DisplayAdapterFacts& adapter : *facts.adapters) {
        out.text("\r\n");
        for (const auto& [name, value] : adapter.properties) {
            // A property without a value still gets a line, so a reader can tell a failed query
            // from one that was never made.
            if (value) {
                out.text(name + ": '" + *value + "'\r\n");
            } else {
                out.text("Unable query property '" + name + "'\r\n");
            }
        }
    }
}

// An unset list means that the audio layer did not start, an empty one that it started and found
// nothing.
void write_sound_devices(ReportWriter& out, const ReportFacts& facts) {
    if (!facts.sound_devices) {
        out.text("Unable to initialize FAudio\r\n");
        return;
    }
    if (facts.sound_devices->empty()) {
        out.text("No sound devices found.\r\n");
    }
    uint32_t index = 0;
    for (const SoundDeviceFacts& device : *facts.sound_devices) {
        // The index counts every device, the ignored ones included, so the numbers follow the list
        // as the audio layer gave it.
        out.format("%u: Name: '%s' Id: '%s' Roles: 0x%08x Channel count: %u", index++, device.name.c_str(),
                   device.id.c_str(), device.role, device.channels);
        // A device with 16 channels is still accepted, one with 17 is marked. This follows
        // maximum_sound_device_channels, by which the device list leaves such devices out, and the
        // two limits must change together.
        out.text(device.channels > 16 ? " Ignored. Unsupported number of channels.\r\n" : "\r\n");
    }
}

void write_mouse(ReportWriter& out, const ReportFacts& facts) {
    // Both an unreadable device list and a list without a mouse end up as "Present: no". The
    // details are read only when present is true, which also guarantees that the optional holds a
    // value.
    const bool present = facts.mouse && facts.mouse->present;
    out.yes_no("Present", present);
    if (present) {
        out.format("Buttons: %u\r\n", facts.mouse->buttons);
        out.yes_no("Wheel", facts.mouse->wheel);
        out.yes_no("Swap buttons", facts.mouse->swapped_buttons);
    }
}

void write_desktop(ReportWriter& out, const ReportFacts& facts) {
    const DesktopMode& desktop = facts.desktop;
    // Zero stands for an unknown size or depth. Each is left out on its own, so the section can be
    // empty below its heading.
    if (desktop.width != 0 && desktop.height != 0) {
        out.format("Resolution: %ux%u\r\n", desktop.width, desktop.height);
    }
    if (desktop.bits_per_pixel != 0) {
        out.format("Color depth: %u bpp\r\n", desktop.bits_per_pixel);
    }
}

void write_user(ReportWriter& out, const ReportFacts& facts) {
    const UserFacts& user = facts.user;
    if (user.computer_name) {
        out.value("Computer name", *user.computer_name);
    }
    if (user.user_name) {
        out.value("User name", *user.user_name);
    }
    out.yes_no("Administrator", user.administrator);
    out.yes_no("Power user", user.power_user);
    out.value("Personal folder", user.personal_folder);
}

void write_settings(ReportWriter& out, const ReportFacts& facts) {
    out.text(facts.settings_path + ": " + (facts.settings_exist ? "exists\r\n" : "not found\r\n"));
    if (facts.settings_exist) {
        // A file that exists but names no language gets its own wording. Without a file the
        // language line is not written at all.
        out.text(facts.settings_language ? "Language: '" + *facts.settings_language + "'\r\n"
                                         : "Language: not found\r\n");
    }
}

// The text for a missing file is joined directly to the name, so the caller must pass it with its
// leading blank and its line end. That lets programs and libraries use different wording.
void write_version_line(ReportWriter& out, const FileVersionFacts& file, const char* missing) {
    if (!file.found) {
        out.text(file.name + missing);
    } else if (file.version) {
        out.text(file.name + " version: " + *file.version + "\r\n");
    } else {
        out.text(file.name + " version: unknown\r\n");
    }
}

void write_executables(ReportWriter& out, const ReportFacts& facts) {
    out.text("Running executable: " + facts.running_executable.value_or("unknown") + "\r\n");
    out.text("Running executable version: " + facts.running_version.value_or("unknown") + "\r\n");
    for (const FileVersionFacts& file : facts.executables) {
        write_version_line(out, file, " version: file not found\r\n");
    }
}

void write_free_space(ReportWriter& out, const ReportFacts& facts) {
    for (const FreeSpaceFacts& folder : facts.free_space) {
        if (folder.free_bytes) {
            // The division drops the remainder: 4096000 bytes print as 4000 KB, and 1535 bytes as
            // 1 KB. Folders whose free space could not be read get no line.
            out.format("%s: %" PRIu64 " KB\r\n", folder.folder.c_str(), *folder.free_bytes / 1024);
        }
    }
}

void write_data_files(ReportWriter& out, const ReportFacts& facts) {
    if (facts.data_files.empty()) {
        out.text("None found.\r\n");
        return;
    }
    for (const DataFileFacts& file : facts.data_files) {
        out.format("%s: %" PRIu64 " bytes, attributes 0x%08X", file.name.c_str(), file.size, file.attributes);
        std::string letters;
        for (const AttributeLetters& row : attribute_letters) {
            if ((file.attributes & row.bit) != 0) {
                // The blank goes before each pair of letters except the first, so no separator is
                // left at the end. Bits without a row in the table show only in the hexadecimal
                // number.
                letters += (letters.empty() ? "" : " ") + std::string(row.letters);
            }
        }
        out.text(letters.empty() ? "\r\n" : " (" + letters + ")\r\n");
    }
}

}  // namespace

// An empty path writes nothing. Otherwise the path comes first, followed either by the contents or
// by the reason why they are not quoted.
void append_quoted_file(ReportBuffer& report, const std::string& path) {
    ReportWriter out(report);
    if (path.empty()) {
        return;
    }
    out.value("File name", path);
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0) {
        // errno is saved at once because later library calls may change it. Errors other than the
        // two named here get only the general message.
        const int error = errno;
        if (error == ENOENT) {
            out.text("The file does not exist.\r\n");
        } else if (error == ENOTDIR) {
            out.text("The path does not exist.\r\n");
        }
        out.text("Unable to open the file.\r\n");
        return;
    }
    std::ifstream file(path, std::ios::binary);
    // Opening a folder as a stream can succeed on Linux, so the file type is tested as well.
    if (!file || S_ISDIR(status.st_mode)) {
        out.text("Unable to open the file.\r\n");
        return;
    }
    const auto size = static_cast<uint64_t>(status.st_size);
    // The size is checked before anything is read, so a huge log is never loaded into memory. A
    // file of exactly the limit is still quoted.
    if (size > quoted_file_limit) {
        out.text("The file is bigger than 60KB.\r\n");
        return;
    }
    if (size == 0) {
        out.text("The file is empty.\r\n");
        return;
    }
    const std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    out.text("\r\nContents of the file:\r\n---------------------\r\n");
    out.text(contents);
    out.text("---------------------\r\n");
}

void build_system_report(ReportBuffer& report, const ReportFacts& facts) {
    ReportWriter out(report);
    using SectionWriter = void (*)(ReportWriter&, const ReportFacts&);
    // The entries stand at their section numbers. Sections 5 and 14 hold null because they are
    // written in the loop, and the table ends at 15, so sections 16 and 17 have no entry. The
    // branches below must catch these four before the call through the table.
    static constexpr SectionWriter section_writers[] = {
        write_time,       write_operating_system,  write_memory,        write_opengl,     write_processor,
        nullptr,          write_rendering_devices, write_sound_devices, write_mouse,      write_desktop,
        write_user,       write_settings,          write_executables,   write_free_space, nullptr,
        write_data_files,
    };
    for (uint32_t section = 0; section < std::size(section_headings); ++section) {
        out.text(section_headings[section]);
        if (section == 5) {
            for (const NamedValue& value : facts.locale) {
                out.value(value.name, value.value);
            }
        } else if (section == 14) {
            for (const FileVersionFacts& module : facts.modules) {
                write_version_line(out, module, " version: not found.\r\n");
            }
        } else if (section == 16) {
            // This writes to the report itself and not through out. Both end in the same buffer,
            // so the text lands below its heading.
            append_quoted_file(report, facts.config_file);
        } else if (section == 17) {
            append_quoted_file(report, facts.error_file);
        } else {
            section_writers[section](out, facts);
        }
    }
}

// The gathering function runs on the first call only, and later calls return the stored facts.
// Without such a function the facts are a default ReportFacts, so a report can still be built. The
// reference points into this object and is valid only as long as it lives.
const ReportFacts& SystemReport::get_facts() {
    if (!facts_) {
        facts_ = gather_ ? gather_() : ReportFacts{};
    }
    return *facts_;
}

// Builds the text from the same stored facts that get_facts hands out, so the two agree. Asking
// for the text first gathers the facts as well.
const std::u16string& SystemReport::get_text() {
    if (!text_) {
        ReportBuffer report;
        build_system_report(report, get_facts());
        text_ = report.get_text();
    }
    return *text_;
}

}  // namespace zolt::launcher
