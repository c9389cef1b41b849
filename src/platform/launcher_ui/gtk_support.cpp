/*
 * Starts GTK once per process, builds windows from UI files, and can log the text of a window as
 * it appears. The log is driven by a signal: a window registered before it is shown runs the map
 * handler, which walks the widget tree into one string and appends that to the named file.
 */
#include "platform/launcher_ui/gtk_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zolt::platform {

// The static result is fixed by the first call, so later changes to the environment or the display
// have no effect. gtk_init_check reports a missing display, where gtk_init would end the process.
bool start_launcher_gtk() {
    // A desktop nobody looks at (a virtual one) is asked for by this name:
    // windows there would wait for ever.
    static const bool is_started =
        std::getenv("ZOLT_LAUNCHER_NO_WINDOWS") == nullptr && gtk_init_check(nullptr, nullptr);
    return is_started;
}

// The caller owns the returned builder and must unref it; top-level windows built by it need
// gtk_widget_destroy as well.
GtkBuilder* load_launcher_ui(const std::string& folder, const char* name) {
    const std::string path = folder + "/" + name;
    GtkBuilder* builder = gtk_builder_new();
    GError* error = nullptr;
    if (gtk_builder_add_from_file(builder, path.c_str(), &error) == 0) {
        std::fprintf(stderr, "launcher: cannot read the window layout '%s': %s\n", path.c_str(),
                     error != nullptr ? error->message : "unknown error");
        if (error != nullptr) {
            g_error_free(error);
        }
        g_object_unref(builder);
        return nullptr;
    }
    return builder;
}

GtkWidget* get_ui_widget(GtkBuilder* builder, const char* id) {
    return GTK_WIDGET(gtk_builder_get_object(builder, id));
}

namespace {

void collect_shown_text(GtkWidget* widget, gpointer data) {
    auto* text = static_cast<std::string*>(data);
    // A hidden widget ends the walk here, so its children are left out too.
    if (!gtk_widget_get_visible(widget)) {
        return;
    }
    if (GTK_IS_LABEL(widget)) {
        *text += gtk_label_get_text(GTK_LABEL(widget));
        *text += '\n';
    } else if (GTK_IS_TEXT_VIEW(widget)) {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
        GtkTextIter start;
        GtkTextIter end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        gchar* shown = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
        *text += shown;
        *text += '\n';
        g_free(shown);
    }
    if (GTK_IS_CONTAINER(widget)) {
        // forall also visits a container's internal children, which foreach would skip.
        gtk_container_forall(GTK_CONTAINER(widget), collect_shown_text, data);
    }
}

void on_recorded_window_map(GtkWidget* window, gpointer) {
    const char* path = std::getenv("ZOLT_LAUNCHER_SHOWN_TEXT");
    if (path == nullptr || path[0] == '\0') {
        return;
    }
    const char* title = gtk_window_get_title(GTK_WINDOW(window));
    std::string text = std::string("=== ") + (title != nullptr ? title : "") + "\n";
    gtk_container_forall(GTK_CONTAINER(window), collect_shown_text, &text);
    if (std::FILE* file = std::fopen(path, "ab"); file != nullptr) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

}  // namespace

void record_shown_window(GtkWidget* window) {
    g_signal_connect(window, "map", G_CALLBACK(on_recorded_window_map), nullptr);
}

void flush_gtk_events() {
    // gtk_main_iteration blocks when nothing is queued, hence the check before each round.
    while (gtk_events_pending()) {
        gtk_main_iteration();
    }
}

}  // namespace zolt::platform
