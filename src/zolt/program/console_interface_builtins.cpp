/*
 * Gives the six console-only interface builtins bodies that stop the program with a panic naming
 * the call. bind_console_ui_builtins puts them into the table like other builtins, so a script
 * that calls one halts with a specific message instead of getting a neutral result.
 */
#include "libs/utility/fatal_error.h"
#include "zolt/core/builtins/builtin_binding.h"
#include "zolt/program/dispatch_builtins.h"

namespace zolt::core {

namespace {
// Passed to each panic below as the source location, together with a literal number. Neither
// follows edits to this file, so the reported place stays the same when lines move here.
constexpr const char* console_source = "..\\..\\src\\zolt\\builtins\\pc_dummy";
}  // namespace

void show_signin_ui() {
    halt_with_panic("zolt::core::show_signin_ui", console_source, 41, "Sign-in UI is not implemented");
}

void show_friends_ui() {
    halt_with_panic("zolt::core::show_friends_ui", console_source, 51, "Friends UI is not implemented");
}

void show_party_ui() {
    halt_with_panic("zolt::core::show_party_ui", console_source, 61, "Party UI is not implemented");
}

void show_community_sessions_ui() {
    halt_with_panic("zolt::core::show_community_sessions_ui", console_source, 71,
                    "Community sessions UI is not implemented");
}

void show_achievements_ui() {
    halt_with_panic("zolt::core::show_achievements_ui", console_source, 81, "Achievements UI is not implemented");
}

void show_gamer_card_ui() {
    halt_with_panic("zolt::core::show_gamer_card_ui", console_source, 91, "Gamer card UI is not implemented");
}

// Each id is paired with its function by hand; a mix-up between two of them would still compile,
// since the six signatures are alike, and the panic would name the wrong call.
void bind_console_ui_builtins(BuiltinTable& table) {
    bind_builtin<BuiltinId::show_signin_ui, &show_signin_ui>(table);
    bind_builtin<BuiltinId::show_friends_ui, &show_friends_ui>(table);
    bind_builtin<BuiltinId::show_party_ui, &show_party_ui>(table);
    bind_builtin<BuiltinId::show_community_sessions_ui, &show_community_sessions_ui>(table);
    bind_builtin<BuiltinId::show_achievements_ui, &show_achievements_ui>(table);
    bind_builtin<BuiltinId::show_gamer_card_ui, &show_gamer_card_ui>(table);
}

}  // namespace zolt::core
