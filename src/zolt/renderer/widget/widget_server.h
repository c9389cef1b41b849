#pragma once
// The widget server (type 53, "WidgetServer", 1000 widgets). Widgets have no
// render side and no per-frame update: they change only through properties
// and builtins, and are laid out and painted when a script asks. Beside the
// framework's records a saved game holds every parent's children in ring
// order. Main thread only.
#include <cstdint>

#include "zolt/core/object_server/pooled_server.h"
#include "zolt/renderer/widget/widget.h"

namespace zolt::renderer {

constexpr uint32_t widget_capacity = 1000;

class WidgetServer final : public core::PooledServer<Widget, widget_capacity> {
public:
    WidgetServer() : PooledServer(core::server_type::widget) {}

    const char* get_name() const override { return "WidgetServer"; }
    // A full pool refuses the widget (null) instead of ending the program.
    core::ServerObject* create_object_internal(uint32_t argument) override;
    void object_loaded(core::ServerObject* object) override;
    void save(storage::SaveStream& stream) override;
    bool load(storage::LoadStream& stream) override;

    Widget* create_widget() { return static_cast<Widget*>(create_object_internal(0)); }
    // Every tree's top, in live order, laid out and painted.
    void update_widgets();

private:
    bool load_children(storage::LoadStream& stream);
};

extern WidgetServer widget_server;

// The live widget the handle (or an alias of it) names, or null.
Widget* find_widget(core::ObjectHandle handle);

}  // namespace zolt::renderer
