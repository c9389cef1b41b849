#include "launcher/desktop_ui.h"
#include "launcher/system_environment.h"

// Fontconfig, under the desktop's windows, keeps its caches until the
// process ends, D-Bus (asked by the file chooser) its connection, and GTK's
// file chooser drops a few strings of its folder scan, allocated through
// GLib (whose frames end the stack the leak checker's fast unwinder sees);
// the leak checker of sanitized builds is told so.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libgtk-3.so\nleak:g_malloc\n";
}

int main(int argument_count, char** arguments) {
    zolt::launcher::DesktopUi ui;
    zolt::launcher::SystemGammaControl gamma;
    zolt::launcher::SystemProcessControl processes;
    zolt::launcher::LauncherEnvironment environment = zolt::launcher::make_system_environment(ui, gamma, processes);
    return zolt::launcher::get_launcher_exit_number(
        zolt::launcher::run_launcher(environment, argument_count, arguments));
}
