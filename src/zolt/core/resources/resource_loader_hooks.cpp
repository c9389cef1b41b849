/*
 * Forwards the loader's loading screen and network calls to the functions set in the program
 * services; while one is not set, its call does nothing.
 */
#include "zolt/core/program_services.h"
#include "zolt/core/resources/resource_loader.h"

namespace zolt::core {

void update_loading_screen_while_loading() {
    if (const auto update_loading_screen = get_program_services().update_loading_screen) {
        update_loading_screen();
    }
}

void poll_network_while_loading(uint32_t elapsed_ticks) {
    if (const auto poll_network = get_program_services().poll_network_while_loading) {
        poll_network(elapsed_ticks);
    }
}

// drop_textures_of_unmarked_packs belongs to the texture server's cache.

}  // namespace zolt::core
