#pragma once
// The launcher's windows in GTK 3, each laid out from its UI file in the
// launcher's UI folder: the main window, the first-run dialog, the options
// dialog with its four pages, and the report view. They know nothing of the
// launcher's records: what they show comes in, what the player does goes out
// through the callbacks. Every call is modal.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zolt::platform {

// False without a desktop (or when told to show none).
bool can_show_launcher_windows();

// What applying the video choice answered.
enum class VideoApplyResult : uint32_t { stored, check_full_screen, select_first };

struct VideoControls {
    std::vector<std::string> labels;
    int32_t selected = 0;
    bool full_screen = true;
    // Position in the list, full screen; asks the player when needed.
    std::function<VideoApplyResult(int32_t, bool)> apply;
};

struct FirstRunWindow {
    std::string ui_folder;
    std::string title;
    VideoControls video;
    std::function<bool()> save;  // after a stored choice; false keeps the dialog
};

// True when the player confirmed and the choice was saved; false also
// when the window cannot be made.
bool run_first_run_window(const FirstRunWindow& window);

struct ReportWindow {
    std::string ui_folder;
    std::function<std::string()> get_text;  // UTF-8, built at first need
    std::string save_title;
    std::string default_name;
    std::string filter_text_name;  // "Text Documents (*.txt)"
    std::string filter_all_name;   // "All Files"
    std::function<void(const std::string& path)> save;
};

void run_report_window(const ReportWindow& window);
// The Save dialog alone; the chosen path goes to window.save.
void run_report_save(const ReportWindow& window, void* parent);

struct OptionsWindow {
    std::string ui_folder;
    std::string title;
    VideoControls video;
    std::vector<std::string> sound_names;
    int32_t sound_selected = 0;
    int32_t sound_default = 0;
    int32_t sound_none = 1;
    std::function<void(int32_t)> apply_sound;
    // The Online page: the player's name and the directory's address; the
    // apply answers why it refused them (the page stays open then).
    std::string online_name;
    std::string online_directory;
    std::function<std::optional<std::string>(const std::string& name, const std::string& directory)> apply_online;
    // True when the options were reset and the launcher ends.
    std::function<bool()> reset;
    ReportWindow report;
};

enum class OptionsEnd : uint32_t { confirmed, cancelled, launcher_ends };

OptionsEnd run_options_window(const OptionsWindow& window);

struct MainWindow {
    std::string ui_folder;
    std::string title;
    std::string start_label;
    std::string options_label;
    std::string close_label;
    // Run once the window shows; false closes it.
    std::function<bool()> on_shown;
    // The options dialog; false closes the window.
    std::function<bool()> on_options;
};

// start_without_window: nothing could show the window, and the game starts
// as if its button had been pressed; nobody is there to start it again.
enum class MainWindowChoice : uint32_t { closed, start_game, start_without_window };

MainWindowChoice run_main_window_gtk(const MainWindow& window);

}  // namespace zolt::platform
