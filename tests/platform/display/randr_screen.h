#pragma once
// A test's own connection to an X server with RandR: it gives the server's
// first output one more mode (an Xvfb screen offers only its own size, so
// nothing could change to another), reads the root window's size from the
// server and collects the screen changes the server reported meanwhile.
// The mode lives as long as the connection.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zolt::test {

struct ScreenSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const ScreenSize&) const = default;
};

class RandrScreen {
public:
    explicit RandrScreen(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        int event_base = 0;
        int error_base = 0;
        if (display_ != nullptr && XRRQueryExtension(display_, &event_base, &error_base)) {
            event_base_ = event_base;
            XRRSelectInput(display_, DefaultRootWindow(display_), RRScreenChangeNotifyMask);
            XSync(display_, False);
        }
    }
    ~RandrScreen() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    RandrScreen(const RandrScreen&) = delete;
    RandrScreen& operator=(const RandrScreen&) = delete;

    bool has_randr() const { return event_base_ >= 0; }

    // A 60 Hz mode of that size on the first output; false when the server
    // refused it.
    bool add_mode(uint32_t width, uint32_t height) {
        if (!has_randr()) {
            return false;
        }
        const Window root = DefaultRootWindow(display_);
        XRRScreenResources* const resources = XRRGetScreenResources(display_, root);
        if (resources == nullptr || resources->noutput < 1) {
            return false;
        }
        std::string name = std::to_string(width) + "x" + std::to_string(height);
        XRRModeInfo mode{};
        mode.width = width;
        mode.height = height;
        mode.hTotal = width + width / 4;
        mode.vTotal = height + height / 20;
        mode.dotClock = static_cast<unsigned long>(mode.hTotal) * mode.vTotal * 60;
        mode.name = name.data();
        mode.nameLength = static_cast<unsigned int>(name.size());
        const RRMode made = XRRCreateMode(display_, root, &mode);
        XRRAddOutputMode(display_, resources->outputs[0], made);
        XSync(display_, False);
        XRRFreeScreenResources(resources);
        return made != 0;
    }

    // Asked of the server, not taken from what the connection last heard.
    ScreenSize get_size() {
        Window root = 0;
        int x = 0;
        int y = 0;
        unsigned int width = 0;
        unsigned int height = 0;
        unsigned int border = 0;
        unsigned int depth = 0;
        XGetGeometry(display_, DefaultRootWindow(display_), &root, &x, &y, &width, &height, &border, &depth);
        return {width, height};
    }

    // The sizes of the screen changes reported since the last call, in
    // order, repeats folded.
    std::vector<ScreenSize> take_size_changes() {
        XSync(display_, False);
        std::vector<ScreenSize> sizes;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != event_base_ + RRScreenChangeNotify) {
                continue;
            }
            const auto& change = reinterpret_cast<const XRRScreenChangeNotifyEvent&>(event);
            const ScreenSize size{static_cast<uint32_t>(change.width), static_cast<uint32_t>(change.height)};
            if (sizes.empty() || !(sizes.back() == size)) {
                sizes.push_back(size);
            }
        }
        return sizes;
    }

private:
    Display* display_ = nullptr;
    int event_base_ = -1;
};

}  // namespace zolt::test
