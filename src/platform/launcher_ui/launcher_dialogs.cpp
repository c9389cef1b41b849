/*
 * Runs the launcher's dialogs as nested modal loops. Each one loads its UI file, fills the
 * controls from the struct it is given, and stays in gtk_dialog_run until a response ends it. OK
 * passes the control values to the struct's callbacks, and a refusal keeps the same dialog open
 * with the player's other entries intact. Button handlers inside the options dialog share one
 * context on the stack of the running call. On the way out, the dialog is destroyed, the builder
 * released and pending events flushed, so the window is gone before the caller continues.
 */
#include <gtk/gtk.h>

#include "platform/launcher_ui/gtk_support.h"
#include "platform/launcher_ui/launcher_windows.h"

namespace zolt::platform {
namespace {

// GTK's predefined responses are negative, so these positive ids cannot collide with OK, Cancel or
// a closed window.
constexpr gint save_response = 1;
constexpr gint launcher_ends_response = 2;

// The list position of a label is the value later handed to apply, so the labels must keep the
// caller's order. Appending does not select anything; the active entry has to be set after the
// list is filled.
void fill_video_controls(GtkBuilder* builder, const VideoControls& video) {
    GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(get_ui_widget(builder, "resolution"));
    for (const std::string& label : video.labels) {
        gtk_combo_box_text_append_text(combo, label.c_str());
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), video.selected);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(get_ui_widget(builder, "fullscreen")), video.full_screen);
}

// False when the player kept the dialog open; its controls then show what
// the refusal asks for.
bool apply_video_controls(GtkBuilder* builder, const VideoControls& video) {
    GtkComboBox* combo = GTK_COMBO_BOX(get_ui_widget(builder, "resolution"));
    GtkToggleButton* full_screen = GTK_TOGGLE_BUTTON(get_ui_widget(builder, "fullscreen"));
    // The active index is -1 when no entry is selected, and apply receives that value unchanged.
    switch (video.apply(gtk_combo_box_get_active(combo), gtk_toggle_button_get_active(full_screen) != FALSE)) {
    case VideoApplyResult::stored:
        return true;
    case VideoApplyResult::check_full_screen:
        gtk_toggle_button_set_active(full_screen, TRUE);
        return false;
    case VideoApplyResult::select_first:
        gtk_combo_box_set_active(combo, 0);
        return false;
    }
    // Reached only for a value outside the enumerators; it counts as a refusal, so the dialog
    // stays open.
    return false;
}

// Borrowed pointers for the signal handlers. They stay valid because the dialog is destroyed
// before run_options_window returns.
struct OptionsContext {
    const OptionsWindow* window;
    GtkBuilder* builder;
    GtkWidget* dialog;
};

// Only moves the selection in the list; the choice reaches apply_sound when the player presses OK.
void select_sound(GtkBuilder* builder, int32_t entry) {
    gtk_combo_box_set_active(GTK_COMBO_BOX(get_ui_widget(builder, "sound_device")), entry);
}

void on_sound_default(GtkButton*, gpointer data) {
    const auto* context = static_cast<OptionsContext*>(data);
    select_sound(context->builder, context->window->sound_default);
}

void on_sound_none(GtkButton*, gpointer data) {
    const auto* context = static_cast<OptionsContext*>(data);
    select_sound(context->builder, context->window->sound_none);
}

void on_reset(GtkButton*, gpointer data) {
    const auto* context = static_cast<OptionsContext*>(data);
    // A true answer makes the running gtk_dialog_run return launcher_ends_response, which ends the
    // options loop without applying any controls. A false answer leaves the dialog as it was.
    if (context->window->reset()) {
        gtk_dialog_response(GTK_DIALOG(context->dialog), launcher_ends_response);
    }
}

void on_view_report(GtkButton*, gpointer data) {
    // Opens a second modal loop inside the options dialog's own; the options stay up behind it.
    run_report_window(static_cast<OptionsContext*>(data)->window->report);
}

void on_save_report(GtkButton*, gpointer data) {
    const auto* context = static_cast<OptionsContext*>(data);
    run_report_save(context->window->report, context->dialog);
}

}  // namespace

bool can_show_launcher_windows() {
    return start_launcher_gtk();
}

// Any response other than OK, closing the window included, leaves the loop with false. OK leaves
// it only when both steps succeed: if apply answers stored but save answers false, the dialog
// stays, and the next OK runs apply again.
bool run_first_run_window(const FirstRunWindow& window) {
    if (!start_launcher_gtk()) {
        return false;
    }
    GtkBuilder* builder = load_launcher_ui(window.ui_folder, "first_run.ui");
    if (builder == nullptr) {
        return false;
    }
    GtkWidget* dialog = get_ui_widget(builder, "first_run_dialog");
    gtk_window_set_title(GTK_WINDOW(dialog), window.title.c_str());
    fill_video_controls(builder, window.video);
    gtk_widget_show_all(dialog);
    bool is_confirmed = false;
    while (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) {
        // The order matters: save runs only after the video choice has been stored, since && stops
        // at a refusal.
        if (apply_video_controls(builder, window.video) && window.save()) {
            is_confirmed = true;
            break;
        }
    }
    gtk_widget_destroy(dialog);
    g_object_unref(builder);
    flush_gtk_events();
    return is_confirmed;
}

// Needs GTK to be started already. A null parent gives a chooser that belongs to no window;
// otherwise parent must be a GtkWindow, as the cast from void* relies on it.
void run_report_save(const ReportWindow& window, void* parent) {
    GtkWidget* chooser = gtk_file_chooser_dialog_new(
        window.save_title.c_str(), parent != nullptr ? GTK_WINDOW(parent) : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
        "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* file_chooser = GTK_FILE_CHOOSER(chooser);
    // GTK itself asks before an existing file is chosen, so save is called only after the player
    // has agreed to replace it.
    gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
    gtk_file_chooser_set_current_name(file_chooser, window.default_name.c_str());
    GtkFileFilter* text_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(text_filter, window.filter_text_name.c_str());
    gtk_file_filter_add_pattern(text_filter, "*.txt");
    // The chooser takes over the new filter's floating reference, so there is no unref here.
    gtk_file_chooser_add_filter(file_chooser, text_filter);
    GtkFileFilter* all_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(all_filter, window.filter_all_name.c_str());
    gtk_file_filter_add_pattern(all_filter, "*");
    gtk_file_chooser_add_filter(file_chooser, all_filter);
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        // The path must be fetched while the chooser still exists. It is an allocated string of
        // its own, so it outlives the chooser and is freed after use.
        gchar* path = gtk_file_chooser_get_filename(file_chooser);
        gtk_widget_destroy(chooser);
        // Takes the chooser off the screen before save runs, which may take time or show something
        // itself.
        flush_gtk_events();
        // GTK gives null when the selection has no local file name; nothing is saved then.
        if (path != nullptr) {
            window.save(path);
            g_free(path);
        }
        return;
    }
    gtk_widget_destroy(chooser);
    flush_gtk_events();
}

// Also expects GTK to be running. If the layout cannot be loaded, it returns without showing
// anything.
void run_report_window(const ReportWindow& window) {
    GtkBuilder* builder = load_launcher_ui(window.ui_folder, "report.ui");
    if (builder == nullptr) {
        return;
    }
    GtkWidget* dialog = get_ui_widget(builder, "report_dialog");
    const std::string text = window.get_text();
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(get_ui_widget(builder, "report_text")));
    // The length is passed in bytes, and the text must be valid UTF-8 for the buffer to take it.
    gtk_text_buffer_set_text(buffer, text.c_str(), static_cast<gint>(text.size()));
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(buffer, &start);
    // Filling the buffer leaves the cursor after the last character; moving it to the start makes
    // the view begin at the top of the report.
    gtk_text_buffer_place_cursor(buffer, &start);
    gtk_widget_show_all(dialog);
    // Saving returns to the report, so the player can save again or read on; every other response
    // closes it.
    while (gtk_dialog_run(GTK_DIALOG(dialog)) == save_response) {
        run_report_save(window, dialog);
    }
    gtk_widget_destroy(dialog);
    g_object_unref(builder);
    flush_gtk_events();
}

// The Online page's place among the notebook's pages.
constexpr gint online_page = 2;

// Failure to start GTK or to load the layout looks the same to the caller as a player who
// cancelled.
OptionsEnd run_options_window(const OptionsWindow& window) {
    if (!start_launcher_gtk()) {
        return OptionsEnd::cancelled;
    }
    GtkBuilder* builder = load_launcher_ui(window.ui_folder, "options.ui");
    if (builder == nullptr) {
        return OptionsEnd::cancelled;
    }
    GtkWidget* dialog = get_ui_widget(builder, "options_dialog");
    gtk_window_set_title(GTK_WINDOW(dialog), window.title.c_str());
    fill_video_controls(builder, window.video);
    GtkComboBoxText* sound = GTK_COMBO_BOX_TEXT(get_ui_widget(builder, "sound_device"));
    for (const std::string& name : window.sound_names) {
        gtk_combo_box_text_append_text(sound, name.c_str());
    }
    select_sound(builder, window.sound_selected);
    GtkEntry* online_name = GTK_ENTRY(get_ui_widget(builder, "online_name"));
    GtkEntry* online_directory = GTK_ENTRY(get_ui_widget(builder, "online_directory"));
    gtk_entry_set_text(online_name, window.online_name.c_str());
    gtk_entry_set_text(online_directory, window.online_directory.c_str());
    // Must be filled before the signals are connected, as each handler receives its address.
    OptionsContext context{&window, builder, dialog};
    g_signal_connect(get_ui_widget(builder, "sound_default"), "clicked", G_CALLBACK(on_sound_default), &context);
    g_signal_connect(get_ui_widget(builder, "sound_none"), "clicked", G_CALLBACK(on_sound_none), &context);
    g_signal_connect(get_ui_widget(builder, "reset"), "clicked", G_CALLBACK(on_reset), &context);
    g_signal_connect(get_ui_widget(builder, "view_report"), "clicked", G_CALLBACK(on_view_report), &context);
    g_signal_connect(get_ui_widget(builder, "save_report"), "clicked", G_CALLBACK(on_save_report), &context);

    gtk_widget_show_all(dialog);
    OptionsEnd end = OptionsEnd::cancelled;
    // Each pass handles one response. OK applies video, then online, then sound, and a refusal
    // starts the next pass. With an accepted resolution and a refused online name, video.apply has
    // run and apply_sound has not; the next OK runs video.apply again.
    for (;;) {
        const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
        if (response == launcher_ends_response) {
            end = OptionsEnd::launcher_ends;
            break;
        }
        if (response != GTK_RESPONSE_OK) {
            break;
        }
        if (!apply_video_controls(builder, window.video)) {
            // Brings the first page forward, so the player sees the control that the refusal
            // changed.
            gtk_notebook_set_current_page(GTK_NOTEBOOK(get_ui_widget(builder, "pages")), 0);
            continue;
        }
        // An empty callback skips the online step; calling it would throw std::bad_function_call.
        if (window.apply_online) {
            const std::optional<std::string> problem =
                window.apply_online(gtk_entry_get_text(online_name), gtk_entry_get_text(online_directory));
            if (problem) {
                gtk_label_set_text(GTK_LABEL(get_ui_widget(builder, "online_problem")), problem->c_str());
                gtk_notebook_set_current_page(GTK_NOTEBOOK(get_ui_widget(builder, "pages")), online_page);
                continue;
            }
        }
        // Comes last because it cannot refuse: by now every step that can has agreed. It receives
        // -1 when no entry is selected.
        window.apply_sound(gtk_combo_box_get_active(GTK_COMBO_BOX(sound)));
        end = OptionsEnd::confirmed;
        break;
    }
    gtk_widget_destroy(dialog);
    g_object_unref(builder);
    flush_gtk_events();
    return end;
}

}  // namespace zolt::platform
