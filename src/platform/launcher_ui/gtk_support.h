#pragma once
// What the launcher's GTK windows share: starting GTK once, and building a
// window from its UI file in the launcher's UI folder.
#include <gtk/gtk.h>

#include <string>

namespace zolt::platform {

// False without a desktop to show windows on, or when the environment
// variable ZOLT_LAUNCHER_NO_WINDOWS is set.
bool start_launcher_gtk();

// The builder of "<folder>/<name>", or null (with the reason on the
// standard error stream) when the file is missing or broken.
GtkBuilder* load_launcher_ui(const std::string& folder, const char* name);

GtkWidget* get_ui_widget(GtkBuilder* builder, const char* id);

// Lets pending drawing and closing happen before a modal call returns.
void flush_gtk_events();

// When the environment variable ZOLT_LAUNCHER_SHOWN_TEXT names a file, the
// window's title and every text it shows (labels, text views) are appended
// to it as the window maps: the tests read a box as the player sees it.
void record_shown_window(GtkWidget* window);

}  // namespace zolt::platform
