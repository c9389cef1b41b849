/*
 * Turns a message number into the text the player reads. A lookup asks for a translated text first
 * and falls back to the English table, so a translation with gaps still yields a sentence for each
 * number the table holds. Code that has a named message uses the enum version, which hands the
 * plain number on to the lookup by number. The texts come out raw, with placeholders such as %1
 * still in them, and the caller has to fill these before showing them. The table is constant and
 * the functions keep no state of their own.
 */
#include "launcher/launcher_strings.h"

#include <algorithm>
#include <iterator>

namespace zolt::launcher {
namespace {

// Pairs a message number with its English text. Both members are compile-time constants, an enum
// value and a pointer to a literal, which is what lets the whole table be constexpr: it needs no
// set-up call, can be searched even while other static objects are still being built, and is never
// freed. A new message takes an enumerator and a row here, and the row goes where its number falls
// in the order, which need not be the end of the table.
struct StringRow {
    // The sort key. The search compares it as an unsigned 32-bit number, so the value of the
    // enumerator decides where a row belongs, not its name or the subject of the text. Each number
    // may occur once: with two rows for the same number the search would stop at the first, and
    // the second text would never be shown. Giving an enumerator a new value means moving its row,
    // and it also parts the message from a translation that is filed under the old number.
    LauncherString id;
    // Long texts are written as several literals, which the compiler joins with nothing in
    // between, so a piece that breaks off between two words has to carry the space itself, here at
    // its end. The pointer refers to a literal and stays valid for the whole run. The letter in an
    // error code tells support which failure was met, for example E for a folder that could not be
    // created and F for too little space; the three texts about a game program that ended badly
    // share H, so there the wording makes the difference.
    const char* text;
};

// Sorted by number.
constexpr StringRow string_rows[] = {
    {LauncherString::main_window_title, "Quorvane"},
    {LauncherString::default_sound_device, "System default output (recommended)"},
    {LauncherString::system_too_old,
     "Quorvane requires a newer system to run: a 64-bit Linux with current system libraries. Update the "
     "system with your distribution's package manager and try running Quorvane again."},
    {LauncherString::physx_failed,

     "Quorvane could not initialize its physics library (Bullet).\n\nPossible causes are:\n- The Bullet "
     "libraries are not properly installed. Reinstall them with your distribution's package manager, then "
     "reinstall the game's folder.\n- The system is low on resources. Close other programs, or log out "
     "and in again, and try again."},
    {LauncherString::no_sound_device, "No sound (the game plays silently)"},
    {LauncherString::installation_problem_title, "Problem with installation"},
    {LauncherString::installation_problem,

     "Quorvane is not properly installed on this computer or the installation is corrupted. Install the "
     "missing parts with your distribution's package manager, or reinstall the game's folder, and then "
     "try running Quorvane again.\n\nThe following information might be useful if you contact technical "
     "support:\nError code: A-%1!u!."},
    {LauncherString::directx_problem,

     "The input and sound libraries (SDL2, FAudio, Vorbis) are not properly installed on this computer or "
     "the installation is corrupted. Install them with your distribution's package manager and then try "
     "running Quorvane again.\n\nThe following information might be useful if you contact technical "
     "support:\nError code: B-%1!u!."},
    {LauncherString::opengl_problem,

     "OpenGL is not properly installed on this computer or the installation is corrupted. This is most "
     "likely caused by a missing or damaged display driver. Install the OpenGL libraries (Mesa, or your "
     "graphics card's OpenGL driver) with your distribution's package manager and then try running "
     "Quorvane again.\n\nThe following information might be useful if you contact technical "
     "support:\nError code: C-%1!u!."},
    {LauncherString::folder_creation_failed,
     "It was not possible to create the folder '%1' that Quorvane needs for its operation.\n\nThere are a few possible "
     "causes for this failure.\n- There is not enough space on the disk. Free some space and try running Quorvane "
     "again.\n- You do not have sufficient privileges to write to the parent folder. Make sure you have privileges to "
     "write to the specified location and try running Quorvane again.\n\nThe following information might be useful if "
     "you contact technical support:\nError code: E-%2!u!.\nError message: %3"},
    {LauncherString::too_little_free_space,
     "There is not enough disk space to run Quorvane.\n\nQuorvane needs at least %2!u! MB of free disk space, but the "
     "device containing the folder '%1' has only %3!u! MB free. Please free some space on the disk and try running "
     "Quorvane again.\n\nThe following information might be useful if you contact technical support:\nError code: "
     "F-%4!u!.\nError message: %5"},
    {LauncherString::folder_path_too_long,
     "There is a problem with the '%1' folder that Quorvane needs for its operation.\n\nThere are a few possible "
     "causes for this failure.\n- The path to your profile folder is too long.\n- Your profile folder is "
     "damaged.\n\nThe following information might be useful if you contact technical support:\nError code: "
     "L-%2!u!\nError message: %3."},
    {LauncherString::running_problem_title, "Problem running Quorvane"},
    {LauncherString::game_start_failed,

     "It was not possible to start Quorvane.\n\nThere are a few possible causes for this failure:\n- "
     "Quorvane is not properly installed or the installation is damaged. Reinstall the game's folder and "
     "try running Quorvane again.\n- The system is low on resources. Close other programs, or log out and "
     "in again, and try running Quorvane again.\n\nThe following information might be useful if you "
     "contact technical support:\nError code: G-%1!u!.\nError message:%2"},
    {LauncherString::game_failed,

     "Quorvane encountered a problem while it was running.\n\nThere are a few possible causes for this "
     "failure:\n- A file of the game's folder is missing or damaged. Reinstall the game's folder and try "
     "running Quorvane again.\n- The system libraries, the display driver (Mesa or your graphics card's "
     "OpenGL driver), the sound server (PulseAudio or PipeWire), SDL2, the audio library (FAudio) or the "
     "Bullet physics library are not properly installed. Reinstall them with your distribution's package "
     "manager and try running Quorvane again.\n- The system is low on resources. Close other programs, or "
     "log out and in again, and try running Quorvane again.\n\nThe following information might be useful "
     "for technical support:\nExit code: H-%1!u!."},
    {LauncherString::display_mode_failed,

     "Quorvane was unable to switch to the requested display mode. Set Quorvane to run in a different "
     "display mode with the launcher's Options button and try running Quorvane again."},
    {LauncherString::desktop_depth_too_low,

     "Quorvane was configured to run in a window, but your desktop is set to 16-bit color depth or less. "
     "You need to either set the desktop color depth to at least 24 bits (true color), or configure "
     "Quorvane to run fullscreen with the launcher's Options button."},
    {LauncherString::rendering_initialization_failed,

     "Quorvane was unable to initialize the rendering subsystem.\n\nThere are a few possible causes for "
     "this failure:\n- The display driver (Mesa or your graphics card's OpenGL driver) is not properly "
     "installed. Reinstall it with your distribution's package manager and try running Quorvane again.\n- "
     "The display driver on your system is outdated. Update it to the latest version your distribution "
     "offers, and try running Quorvane again.\n- The desktop runs without hardware acceleration. Make "
     "sure the driver of your graphics card is in use and try running Quorvane again.\n- The system is "
     "low on resources. Close other programs, or log out and in again, and try running Quorvane again."},
    {LauncherString::rendering_error,

     "Quorvane encountered an error in the rendering subsystem.\n\nThere are a few possible causes for "
     "this failure:\n- The display driver on your system is outdated. Update it to the latest version "
     "your distribution offers, and try running Quorvane again.\n- The system is low on resources. Close "
     "other programs, or log out and in again, and try running Quorvane again."},
    {LauncherString::sound_initialization_failed,

     "Quorvane was unable to initialize the sound subsystem.\n\nThere are a few possible causes for this "
     "failure:\n- Sound device is not properly configured or an invalid sound device is selected. Choose "
     "the sound device with the launcher's Options button and then try running Quorvane again.\n- The "
     "sound server (PulseAudio or PipeWire) or the audio library (FAudio) is not properly installed or "
     "not running. Reinstall them with your distribution's package manager and try running Quorvane "
     "again.\n- The sound drivers on your system are outdated. Update the system with your distribution's "
     "package manager and try running Quorvane again.\n- The system is low on resources. Close other "
     "programs, or log out and in again, and try running Quorvane again."},
    {LauncherString::sound_error,

     "Quorvane encountered an error in the sound subsystem.\n\nThere are a few possible causes for this "
     "failure:\n- The sound server (PulseAudio or PipeWire) or the audio library (FAudio) is not properly "
     "installed or stopped. Reinstall them with your distribution's package manager and try running "
     "Quorvane again.\n- The sound drivers on your system are outdated. Update the system with your "
     "distribution's package manager and try running Quorvane again.\n- The system is low on resources. "
     "Close other programs, or log out and in again, and try running Quorvane again."},
    {LauncherString::input_initialization_failed,

     "Quorvane was unable to initialize the input subsystem.\n\nThere are a few possible causes for this "
     "failure:\n- Your mouse or keyboard are not working properly. Make sure the mouse and keyboard are "
     "working properly and try running Quorvane again.\n- SDL2 is not properly installed. Reinstall it "
     "with your distribution's package manager and try running Quorvane again.\n- The system is low on "
     "resources. Close other programs, or log out and in again, and try running Quorvane again."},
    {LauncherString::out_of_resources,

     "Quorvane was unable to start because the system is out of resources. Make sure you have enough free "
     "space on the disk, close other programs or log out and in again, and try running Quorvane again."},
    {LauncherString::file_error,

     "Quorvane encountered an error while reading or writing a file.\n\nThere are a few possible causes "
     "for this failure:\n- A file of the game's folder is missing or damaged. Reinstall the game's folder "
     "and try running Quorvane again.\n- There is not enough space on the hard disk. Make sure you have "
     "at least 50MB free and try running Quorvane again.\n- The system is low on resources. Close other "
     "programs, or log out and in again, and try running Quorvane again."},
    {LauncherString::save_folder_problem,
     "Quorvane encountered a problem with the directory containing save games.\n\nMake sure you have enough free space "
     "on the disk and try running Quorvane again."},
    {LauncherString::graphics_below_minimum,

     "Quorvane was unable to initialize the rendering subsystem. It looks like your graphic hardware does "
     "not meet the minimum requirements for Quorvane.\n\nIf you are certain you have adequate hardware "
     "for Quorvane, there are a few other possible causes for this failure:\n- The display driver (Mesa "
     "or your graphics card's OpenGL driver) is not properly installed. Reinstall it with your "
     "distribution's package manager and try running Quorvane again.\n- The display driver on your system "
     "is outdated. Update it to the latest version your distribution offers, and try running Quorvane "
     "again.\n- The desktop runs without hardware acceleration. Make sure the driver of your graphics "
     "card is in use and try running Quorvane again.\n- The system is low on resources. Close other "
     "programs, or log out and in again, and try running Quorvane again."},
    {LauncherString::config_problem_title, "Problem with configuration file"},
    {LauncherString::config_read_error,
     "It was not possible to load the game configuration file '%1'. Options will be reset to their default values and "
     "the configuration file will be overwritten later.\n\nThe following information might be useful if you contact "
     "technical support:\nError code: I-%2!u!.\nError message: %3"},
    {LauncherString::config_write_error,
     "It was not possible to save the game configuration file '%1'.\n\nThere are a few possible causes for this "
     "failure.\n- There is not enough space on the disk. Free some space and try running Quorvane again.\n- You do not "
     "have sufficient privileges to write to the parent folder. Make sure you have privileges to write to the "
     "specified location and try running Quorvane again.\n\nThe following information might be useful if you contact "
     "technical support:\nError code: J-%2!u!.\nError message: %3"},
    {LauncherString::config_delete_error,
     "It was not possible to delete the old game configuration file '%1'.\n\nThere are a few possible causes for this "
     "failure.\n- You do not have sufficient privileges to delete the file. Make sure you the file is not read only "
     "and that you have sufficient privileges to delete it and then try running Quorvane again. You may also try "
     "deleting the specified file manually.\n\nThe following information might be useful if you contact technical "
     "support:\nError code: K-%2!u!.\nError message: %3"},
    {LauncherString::config_invalid_entries,
     "It was not possible to load the game configuration file '%1', because it contains invalid entries.\n\nOptions "
     "will be reset to their default values and the configuration file will be overwritten later.\n\nIt is likely that "
     "the file has been damaged or an error occured when it was saved the last time."},
    {LauncherString::options_caption, "Quorvane options"},
    {LauncherString::warning_title, "Warning"},
    {LauncherString::windowed_on_low_depth,
     "You have selected to run Quorvane in a window, but your desktop is set to 16-bit color depth (high color) or "
     "less. Quorvane will not be able to run. Do you still wish to use the windowed mode?"},
    {LauncherString::window_larger_than_desktop,
     "You have selected to run Quorvane in a window, but the window size is bigger than your current desktop size. "
     "Quorvane will not be able to run. Do you still wish to use the selected mode?"},
    {LauncherString::reset_question,
     "All game options (including, but not limited to, screen resolution, sound options, and keyboard mapping) will be "
     "reset to their default values and the Quorvane Launcher will be closed. This action can not be undone.\n\nAre "
     "you absolutely sure that you want to reset the options to their default values?"},
    {LauncherString::reset_done,
     "The game options have been successfully reset to their default values. Quorvane Launcher will now close; run it "
     "again to start the game or change its options."},
    {LauncherString::invalid_video_or_sound,

     "%1\n\nYou will now be taken to the Quorvane options dialog box, which offers the screen settings a first "
     "start would choose; OK keeps them.\n\nThis is expected when you update display or sound drivers, when you change the hardware "
     "or when you change the display settings of your desktop (like resolution or color depth)."},
    {LauncherString::diagnostic_tool_problem_title, "Problem running DXDIAG"},
    {LauncherString::diagnostic_tool_failed,

     "It was not possible to run the diagnostic tool. Try running it from a terminal.\n\nError code: "
     "M-%1!u!.\nError message: %2"},
    {LauncherString::save_report_title, "Save report"},
    {LauncherString::report_file_filter, "Text Documents (*.txt)|*.txt|All Files|*.*"},
    {LauncherString::report_save_error_title, "Error saving report file"},
    {LauncherString::report_save_error,
     "It was not possible to save the report to the file '%1'.\n\nThe following information might be useful if you "
     "contact technical support:\nError code: N-%2!u!.\nError message: %3"},
    {LauncherString::report_default_name, "QuorvaneReport.txt"},
    {LauncherString::startup_report_name, "LauncherReport.txt"},
    {LauncherString::already_running, "Quorvane is already running."},
    {LauncherString::start_button, "Play"},
    {LauncherString::options_button, "Options"},
    {LauncherString::close_button, "Exit"},
    {LauncherString::open_crash_report, "Open crash report"},
    {LauncherString::config_unusable_game_not_started,
     "Quorvane was not started: the game configuration file '%1' cannot be used (it is larger than %2!u! bytes), "
     "and no options were chosen to replace it. The file has not been changed.\n\nStart the launcher without "
     "-silent on a desktop to choose the options, or move the file away."},
    {LauncherString::library_not_loaded, "The library %1 could not be loaded: %2"},
    {LauncherString::game_program_missing, "The game program '%1' is missing."},
    {LauncherString::fatal_error_place, "Where: %1"},
    {LauncherString::game_crashed, "The game program crashed: %1 in %2."},
    {LauncherString::crash_report_title, "Crash report"},
    {LauncherString::option_bad_value,
     "The option %1 on line %2!u! of the configuration file '%3' has the value '%4', which is not a number."},
    {LauncherString::option_missing, "The option %1 is missing from the configuration file '%3'."},
    {LauncherString::option_unusable_mode,
     "The screen mode that the configuration file '%3' names from line %2!u! on (%4) is not one this display offers."},
    {LauncherString::option_unknown_sound_device,
     "The option %1 on line %2!u! of the configuration file '%3' names the sound device '%4', which this computer does "
     "not have."},
    {LauncherString::game_ended_by_signal,
     "Another program ended the game program: %2 sent it the signal %1. The game itself did not fail."},
    {LauncherString::game_ended_from_outside,
     "Quorvane was ended from outside while it was running.\n\nIf you did not end it yourself, a program on this "
     "computer stops others: the system's out-of-memory killer (when memory runs short), a system monitor or a "
     "script. Close other programs or find the one that ends Quorvane, and try running Quorvane again.\n\nThe "
     "following information might be useful for technical support:\nExit code: H-%1!u!."},
    {LauncherString::game_fault,
     "Quorvane crashed while it was running.\n\nThere are a few possible causes for this failure:\n- The display "
     "driver (Mesa or your graphics card's OpenGL driver), SDL2, the audio library (FAudio) or the Bullet physics "
     "library is outdated or damaged. Update them with your distribution's package manager and try running Quorvane "
     "again.\n- The game program has a fault. Send the crash report (the button below) to technical support.\n\nThe "
     "following information might be useful for technical support:\nExit code: H-%1!u!."},
};

}  // namespace

// Looks in the English table alone, whatever language is in use. It takes a plain number and not
// the enum, so that a number without a message can be asked for too; the answer is then null, not
// an empty text. The search halves the table at each step, which works only while the rows are in
// ascending order: a row in the wrong place could be passed over, and its message would seem not
// to exist although it is in the table.
const char* find_english_launcher_string(uint32_t id) {
    // Finds the first row whose number is not less than the one wanted, which is not yet a match.
    // With rows numbered 10, 20 and 30, asking for 20 stops at 20, asking for 15 also stops at 20,
    // and asking for 31 runs to the end. The comparison takes a row on the left and a bare number
    // on the right, the order lower_bound calls it in, so no dummy row has to be built for the
    // search.
    const auto row = std::lower_bound(
        std::begin(string_rows), std::end(string_rows), id,
        [](const StringRow& entry, uint32_t value) { return static_cast<uint32_t>(entry.id) < value; });
    // Sorts out the three outcomes of the search. The test for the end has to come first, because
    // there is no row to read there; && then skips the comparison. The comparison catches a number
    // that falls into a gap: in the example above, 15 has stopped at row 20, the numbers differ,
    // and the result is null instead of the text of another message. Only an exact match returns a
    // text.
    return row != std::end(string_rows) && static_cast<uint32_t>(row->id) == id ? row->text : nullptr;
}

// The lookup that respects the player's language, by plain number. The choice between the two
// sources is made for one message at a time, not for the language as a whole: if a translation
// holds message 10 but not 11, the first comes out translated and the second in English. The
// result is null only when neither source knows the number, so code that passes numbers from
// elsewhere has to test for that before it uses the text.
const char* find_launcher_string(uint32_t id) {
    // Asked anew on each call, and nothing is remembered here, so the answer follows whatever
    // translation is in place at that moment. For this reason the launcher installs its language
    // module before it shows its first message; a text fetched earlier would not change
    // afterwards, as the caller already holds the pointer.
    const char* translated = find_translated_launcher_string(id);
    // Null is the only sign of a missing translation. The content is not looked at, so a
    // translated text that is present but empty is returned as it stands and does not bring the
    // English one back. The English table is searched only when it is needed, and its own null is
    // passed on unchanged.
    return translated != nullptr ? translated : find_english_launcher_string(id);
}

// The usual way in for code that knows its message by name. The text still holds its placeholders,
// which count arguments and not places in the sentence. The one for too little free space names
// %2, the megabytes needed, before %1, the folder, so the arguments still go in as folder, needed,
// free, error code, error message. Because of this a translation may reorder its sentence without
// a change to the calling code. A mark of !u! after the number stands for an unsigned number, as
// in the message format of Windows.
const char* get_launcher_string(LauncherString id) {
    // The cast gives the number under which both the translation and the English table file the
    // message. The compiler accepts an enumerator that has no row, and the result is then null
    // unless a translation has the text. Each enumerator in use therefore needs its English row,
    // all the more since building a std::string from a null pointer is undefined.
    return find_launcher_string(static_cast<uint32_t>(id));
}

}  // namespace zolt::launcher
