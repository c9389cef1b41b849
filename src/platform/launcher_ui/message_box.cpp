#include "platform/launcher_ui/message_box.h"

#include <gtk/gtk.h>

#include "platform/launcher_ui/gtk_support.h"

namespace zolt::platform {
namespace {

constexpr gint open_report_response = 1;

}  // namespace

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
    // The text goes in as an argument, never as a format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, buttons, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                    kind == MessageBoxKind::question ? GTK_RESPONSE_NO : GTK_RESPONSE_OK);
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

bool show_failure_box(const std::string& title, const std::string& text, const std::string& report_path,
                      const std::string& open_label) {
    if (!start_launcher_gtk()) {
        return false;
    }
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_add_button(GTK_DIALOG(dialog), open_label.c_str(), open_report_response);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    // Opening the report leaves the box up, so the player can read both.
    while (gtk_dialog_run(GTK_DIALOG(dialog)) == open_report_response) {
        gchar* uri = g_filename_to_uri(report_path.c_str(), nullptr, nullptr);
        if (uri != nullptr) {
            g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
            g_free(uri);
        }
    }
    gtk_widget_destroy(dialog);
    flush_gtk_events();
    return true;
}

}  // namespace zolt::platform
