/*
 * Shows modal message boxes and reports the player's answer, and offers a failure box that can
 * open a report file. Both boxes share the same builder, which splits the text into a headline and
 * the rest. The report goes to the desktop's own viewer when one can be launched, and otherwise
 * into a plain text window on top of the box. Both public functions return false when GTK cannot
 * start, so the caller can tell the message another way.
 */
#include "platform/launcher_ui/message_box.h"

#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "platform/launcher_ui/gtk_support.h"

namespace zolt::platform {
namespace {

// Positive, so it stays apart from GTK's negative predefined responses.
constexpr gint open_report_response = 1;
constexpr gint report_window_width = 760;
constexpr gint report_window_height = 520;

// The text's first paragraph (what failed, or the message's point) stands
// out above the rest.
GtkWidget* make_message_dialog(GtkMessageType type, GtkButtonsType buttons, const std::string& text) {
    // For "Cannot start\n\nDisk full" the break is found at 12: the headline is the first 12
    // characters and the rest begins at 14. Without a break, find gives npos, and substr then
    // takes the whole text as the headline.
    const size_t paragraph_end = text.find("\n\n");
    const std::string first = text.substr(0, paragraph_end);
    // The text goes in as an argument, never as a format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, buttons, "%s", first.c_str());
    if (paragraph_end != std::string::npos) {
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                                 text.substr(paragraph_end + 2).c_str());
    }
    return dialog;
}

// False when no program of the desktop shows the file.
bool open_in_desktop_viewer(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    // Picks the handler by the file's type, and gives null when there is none or the file cannot
    // be queried.
    GAppInfo* viewer = g_file_query_default_handler(file, nullptr, nullptr);
    bool is_opened = false;
    // A terminal program started from a window has no terminal to show in.
    const bool is_terminal_program = viewer != nullptr && G_IS_DESKTOP_APP_INFO(viewer) &&
                                     g_desktop_app_info_get_boolean(G_DESKTOP_APP_INFO(viewer), "Terminal");
    if (viewer != nullptr && !is_terminal_program) {
        // A one-element list on the stack is enough, as the launch does not take ownership of it.
        // The file must stay referenced until the call is over.
        GList files = {file, nullptr, nullptr};
        // Success means the program was launched, not that it has shown the file.
        is_opened = g_app_info_launch(viewer, &files, nullptr, nullptr) != FALSE;
    }
    if (viewer != nullptr) {
        g_object_unref(viewer);
    }
    g_object_unref(file);
    return is_opened;
}

// The file's text in a window of the launcher's own, over the box.
void show_text_file_window(const std::string& title, const std::string& path, GtkWindow* parent) {
    gchar* contents = nullptr;
    gsize length = 0;
    std::string text;
    // An unreadable file leaves the text empty, and the window still opens.
    if (g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
        // GTK text buffers accept only valid UTF-8, so bad bytes are replaced first.
        gchar* valid = g_utf8_make_valid(contents, static_cast<gssize>(length));
        text = valid;
        g_free(valid);
        g_free(contents);
    }
    // Searching backwards from position 0 matches only at the very start. The three bytes are the
    // UTF-8 byte order mark, which is not part of the text to show.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
        text.erase(0, 3);
    }
    // The report's lines end in CR LF; the view breaks them at LF alone.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    GtkWidget* dialog =
        gtk_dialog_new_with_buttons(title.c_str(), parent, GTK_DIALOG_MODAL, "_Close", GTK_RESPONSE_CLOSE, nullptr);
    gtk_window_set_default_size(GTK_WINDOW(dialog), report_window_width, report_window_height);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text.c_str(),
                             static_cast<gint>(text.size()));
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    // Expand and fill let the text area grow when the player resizes the window.
    gtk_box_pack_start(GTK_BOX(area), scrolled, TRUE, TRUE, 0);
    // Must come before the window is shown, or its map signal would already have passed.
    record_shown_window(dialog);
    gtk_widget_show_all(dialog);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    flush_gtk_events();
}

}  // namespace

// The answer is written only when the box was shown; on false it keeps the caller's value. The
// pointer must not be null.
bool show_message_box(const std::string& title, const std::string& text, MessageBoxKind kind,
                      MessageBoxAnswer* answer) {
    if (!start_launcher_gtk()) {
        return false;
    }
    const GtkMessageType type = kind == MessageBoxKind::error      ? GTK_MESSAGE_ERROR
                                : kind == MessageBoxKind::warning  ? GTK_MESSAGE_WARNING
                                : kind == MessageBoxKind::question ? GTK_MESSAGE_QUESTION
                                                                   : GTK_MESSAGE_INFO;
    const GtkButtonsType buttons = kind == MessageBoxKind::question ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK;
    GtkWidget* dialog = make_message_dialog(type, buttons, text);
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    // Makes Enter choose No on a question, so agreeing takes a deliberate step.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                    kind == MessageBoxKind::question ? GTK_RESPONSE_NO : GTK_RESPONSE_OK);
    record_shown_window(dialog);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    flush_gtk_events();
    *answer = response == GTK_RESPONSE_YES  ? MessageBoxAnswer::yes
              : response == GTK_RESPONSE_NO ? MessageBoxAnswer::no
                                            : MessageBoxAnswer::ok;
    // A box closed without an answer to a question keeps the default, No.
    if (kind == MessageBoxKind::question && response != GTK_RESPONSE_YES) {
        *answer = MessageBoxAnswer::no;
    }
    return true;
}

// Returns true once the box has been shown, however it was closed. The report is opened only on
// request, so its path is not checked beforehand.
bool show_failure_box(const std::string& title, const std::string& text, const std::string& report_path,
                      const std::string& open_label, const std::string& report_title) {
    if (!start_launcher_gtk()) {
        return false;
    }
    GtkWidget* dialog = make_message_dialog(GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, text);
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_add_button(GTK_DIALOG(dialog), open_label.c_str(), open_report_response);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
    // Enter closes the box and does not open the report.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    record_shown_window(dialog);
    // Opening the report leaves the box up, so the player can read both.
    while (gtk_dialog_run(GTK_DIALOG(dialog)) == open_report_response) {
        if (!open_in_desktop_viewer(report_path)) {
            // The box is passed as parent, so the report window is centred over it and takes the
            // input until it is closed.
            show_text_file_window(report_title, report_path, GTK_WINDOW(dialog));
        }
    }
    gtk_widget_destroy(dialog);
    flush_gtk_events();
    return true;
}

}  // namespace zolt::platform
