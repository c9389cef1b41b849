#include "platform/launcher_ui/gtk_support.h"

#include <cstdio>
#include <cstdlib>

namespace zolt::platform {

bool start_launcher_gtk() {
    // A desktop nobody looks at (a virtual one) is asked for by this name:
    // windows there would wait for ever.
    static const bool is_started =
        std::getenv("ZOLT_LAUNCHER_NO_WINDOWS") == nullptr && gtk_init_check(nullptr, nullptr);
    return is_started;
}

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

void flush_gtk_events() {
    while (gtk_events_pending()) {
        gtk_main_iteration();
    }
}

}  // namespace zolt::platform
