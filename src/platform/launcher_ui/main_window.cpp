/*
 * Shows the main window as one picture painted with cairo, whose three buttons are plain
 * rectangles and not GTK widgets. Mouse handlers test the pointer against those rectangles, keep
 * the hover and pressed flags, and move the window when a press lands outside them. All handlers
 * share one state struct on the stack of run_main_window_gtk. A decision goes through finish,
 * which stores the choice and quits the main loop; the run function then tears the window down and
 * returns that choice.
 */
#include <gtk/gtk.h>

#include <array>

#include "platform/launcher_ui/gtk_support.h"
#include "platform/launcher_ui/launcher_windows.h"

namespace zolt::platform {
namespace {

// Position and size are in the picture's own coordinates, the same ones the mouse events use. The
// label points at a string in the caller's MainWindow, which must outlive the state.
struct PictureButton {
    int x;
    int y;
    int width;
    int height;
    const std::string* label;
    int command;
    bool is_hovered = false;
    bool is_pressed = false;
};

constexpr int start_command = 1003;
constexpr int options_command = 1000;
constexpr int close_command = 2;

// The widgets are borrowed from the builder, while the loop is owned here and released after it
// ends. The last position is in screen coordinates and has meaning only during a drag.
struct MainWindowState {
    const MainWindow* window;
    GtkWidget* top;
    GtkWidget* picture;
    GMainLoop* loop;
    std::array<PictureButton, 3> buttons;
    MainWindowChoice choice = MainWindowChoice::closed;
    bool is_dragging = false;
    double last_x = 0;
    double last_y = 0;
};

bool is_inside(const PictureButton& button, double x, double y) {
    const int dx = static_cast<int>(x) - button.x;
    const int dy = static_cast<int>(y) - button.y;
    return dx >= 0 && dx < button.width && dy >= 0 && dy < button.height;
}

// True when any hover changed.
bool update_hover(MainWindowState& state, double x, double y) {
    bool is_changed = false;
    // Visits every button without an early exit, because the one the pointer has left must lose
    // its flag too.
    for (PictureButton& button : state.buttons) {
        const bool is_hovered = is_inside(button, x, y);
        is_changed = is_changed || is_hovered != button.is_hovered;
        button.is_hovered = is_hovered;
    }
    return is_changed;
}

// Quitting does not stop the handler that called this; the loop returns once that handler has
// finished.
void finish(MainWindowState& state, MainWindowChoice choice) {
    state.choice = choice;
    g_main_loop_quit(state.loop);
}

void run_command(MainWindowState& state, int command) {
    if (command == start_command) {
        finish(state, MainWindowChoice::start_game);
    } else if (command == close_command) {
        // Closing and a false answer from on_options end the same way. A true answer leaves the
        // window running.
        finish(state, MainWindowChoice::closed);
    } else if (command == options_command && !state.window->on_options()) {
        finish(state, MainWindowChoice::closed);
    }
}

void draw_button(cairo_t* cairo, const PictureButton& button) {
    // Normal, hover and pressed pictures differ in their fill.
    const double shade = button.is_pressed ? 0.25 : button.is_hovered ? 0.55 : 0.38;
    // The shade scales all three colour parts, so the tint stays the same: the normal 0.38 gives
    // 0.228, 0.304 and 0.38. Pressed wins over hovered, since a button under the mouse is usually
    // both.
    cairo_rectangle(cairo, button.x, button.y, button.width, button.height);
    cairo_set_source_rgb(cairo, shade * 0.6, shade * 0.8, shade);
    // Keeps the rectangle as the current path, so the stroke below can outline it.
    cairo_fill_preserve(cairo);
    cairo_set_source_rgb(cairo, 0.85, 0.78, 0.55);
    cairo_set_line_width(cairo, button.is_hovered ? 2.0 : 1.0);
    cairo_stroke(cairo);
    cairo_set_font_size(cairo, 14);
    cairo_text_extents_t extents;
    cairo_text_extents(cairo, button.label->c_str(), &extents);
    // Centres the inked area of the label, not its origin, hence the bearings. With x 238, width
    // 140, a text 60 wide and a bearing of 1, drawing starts at 238 + 40 - 1 = 277. The y bearing
    // is normally negative, so subtracting it moves down to the baseline. A pressed label sits one
    // unit lower.
    cairo_move_to(cairo, button.x + (button.width - extents.width) / 2 - extents.x_bearing,
                  button.y + (button.height - extents.height) / 2 - extents.y_bearing + (button.is_pressed ? 1 : 0));
    cairo_set_source_rgb(cairo, 0.95, 0.92, 0.8);
    cairo_show_text(cairo, button.label->c_str());
}

gboolean on_draw(GtkWidget* widget, cairo_t* cairo, gpointer data) {
    const auto* state = static_cast<MainWindowState*>(data);
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, height);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.08, 0.12, 0.22);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.02, 0.03, 0.06);
    cairo_set_source(cairo, sky);
    cairo_paint(cairo);
    // The cairo context holds its own reference to the pattern, so dropping this one right after
    // painting is enough.
    cairo_pattern_destroy(sky);
    cairo_set_source_rgb(cairo, 0.85, 0.78, 0.55);
    cairo_select_font_face(cairo, "serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cairo, 34);
    cairo_move_to(cairo, 24, 80);
    cairo_show_text(cairo, state->window->title.c_str());
    // The half-unit offset centres the one-unit line on whole pixels; on whole coordinates it
    // would blur across two.
    cairo_rectangle(cairo, 0.5, 0.5, width - 1, height - 1);
    cairo_set_line_width(cairo, 1.0);
    cairo_stroke(cairo);
    // draw_button sets only the font size, so the face chosen here is the one its labels use.
    cairo_select_font_face(cairo, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    for (const PictureButton& button : state->buttons) {
        draw_button(cairo, button);
    }
    // TRUE tells GTK the drawing is done and stops further handlers for the signal.
    return TRUE;
}

gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto* state = static_cast<MainWindowState*>(data);
    // The button mask is checked as well as the flag, so a drag whose release never arrived ends
    // at the next movement without the button.
    if (state->is_dragging && (event->state & GDK_BUTTON1_MASK) != 0) {
        gint left = 0;
        gint top = 0;
        gtk_window_get_position(GTK_WINDOW(state->top), &left, &top);
        // Uses screen coordinates because the window moves under the pointer, which would shift
        // widget coordinates as well. From a last position of 500, 300 to 510, 295 the window
        // moves by 10 and -5, and that point becomes the new reference.
        gtk_window_move(GTK_WINDOW(state->top), left + static_cast<gint>(event->x_root - state->last_x),
                        top + static_cast<gint>(event->y_root - state->last_y));
        state->last_x = event->x_root;
        state->last_y = event->y_root;
        return TRUE;
    }
    state->is_dragging = false;
    // Redraws only when a button changes its look, not on every movement.
    if (update_hover(*state, event->x, event->y)) {
        gtk_widget_queue_draw(state->picture);
    }
    return TRUE;
}

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* state = static_cast<MainWindowState*>(data);
    // GTK sends an extra event for a double click on top of the two presses; checking the type
    // keeps it from firing a command again.
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) {
        return TRUE;
    }
    // The loop below relies on the hover flags, and a press can come without a movement before it.
    update_hover(*state, event->x, event->y);
    // A button's command fires as the mouse goes down on it.
    for (PictureButton& button : state->buttons) {
        if (button.is_hovered) {
            button.is_pressed = true;
            gtk_widget_queue_draw(state->picture);
            // Paints the pressed look now, because the command may open a modal dialog and not
            // return for a while.
            flush_gtk_events();
            button.is_pressed = false;
            // Queued before the command, so a dialog's own event loop can paint the button back to
            // normal.
            gtk_widget_queue_draw(state->picture);
            run_command(*state, button.command);
            return TRUE;
        }
    }
    // No button was hit, so the press takes hold of the window itself.
    state->is_dragging = true;
    state->last_x = event->x_root;
    state->last_y = event->y_root;
    return TRUE;
}

gboolean on_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* state = static_cast<MainWindowState*>(data);
    state->is_dragging = false;
    if (update_hover(*state, event->x, event->y)) {
        gtk_widget_queue_draw(state->picture);
    }
    return TRUE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    finish(*static_cast<MainWindowState*>(data), MainWindowChoice::closed);
    // TRUE prevents GTK's default destruction of the window; run_main_window_gtk destroys it after
    // the loop has ended.
    return TRUE;
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* state = static_cast<MainWindowState*>(data);
    if (event->keyval == GDK_KEY_Escape) {
        finish(*state, MainWindowChoice::closed);
    } else if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) {
        finish(*state, MainWindowChoice::start_game);
    }
    // Reports every key as handled, so none reaches GTK's own key handling.
    return TRUE;
}

gboolean on_shown(gpointer data) {
    auto* state = static_cast<MainWindowState*>(data);
    if (!state->window->on_shown()) {
        finish(*state, MainWindowChoice::closed);
    }
    // Removes the idle source, so on_shown is called once per window.
    return G_SOURCE_REMOVE;
}

}  // namespace

// on_shown runs on every path, window or not, and its false answer gives closed on each of them.
MainWindowChoice run_main_window_gtk(const MainWindow& window) {
    if (!start_launcher_gtk()) {
        // Nothing to show the window on: the game program starts as if the
        // player had pressed its button.
        return window.on_shown() ? MainWindowChoice::start_without_window : MainWindowChoice::closed;
    }
    GtkBuilder* builder = load_launcher_ui(window.ui_folder, "main_window.ui");
    if (builder == nullptr) {
        return window.on_shown() ? MainWindowChoice::start_without_window : MainWindowChoice::closed;
    }
    // The rows cover y 48 to 75, 81 to 108 and 112 to 139, so the rectangles do not overlap and at
    // most one button is hovered at a time.
    MainWindowState state{&window,
                          get_ui_widget(builder, "main_window"),
                          get_ui_widget(builder, "picture"),
                          g_main_loop_new(nullptr, FALSE),
                          {{{238, 48, 140, 28, &window.start_label, start_command},
                            {238, 81, 140, 28, &window.options_label, options_command},
                            {238, 112, 140, 28, &window.close_label, close_command}}}};
    gtk_window_set_title(GTK_WINDOW(state.top), window.title.c_str());
    // A widget receives pointer events only for the masks it has asked for; without these the
    // mouse handlers would stay silent.
    gtk_widget_add_events(state.picture, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                             GDK_LEAVE_NOTIFY_MASK | GDK_KEY_PRESS_MASK);
    g_signal_connect(state.picture, "draw", G_CALLBACK(on_draw), &state);
    g_signal_connect(state.picture, "motion-notify-event", G_CALLBACK(on_motion), &state);
    g_signal_connect(state.picture, "button-press-event", G_CALLBACK(on_press), &state);
    g_signal_connect(state.picture, "button-release-event", G_CALLBACK(on_release), &state);
    g_signal_connect(state.top, "key-press-event", G_CALLBACK(on_key), &state);
    g_signal_connect(state.top, "delete-event", G_CALLBACK(on_delete), &state);
    gtk_widget_show_all(state.top);
    // Runs from inside the loop at idle priority, which is lower than GTK's drawing, so the
    // callback does not hold up the window's first appearance.
    g_idle_add(on_shown, &state);
    g_main_loop_run(state.loop);
    gtk_widget_destroy(state.top);
    g_main_loop_unref(state.loop);
    g_object_unref(builder);
    flush_gtk_events();
    return state.choice;
}

}  // namespace zolt::platform
