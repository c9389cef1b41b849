#pragma once
// Message boxes in the desktop's style (GTK 3), modal, with no owner window.
// GTK starts on the first box; without a desktop to show one the call
// answers false and shows nothing.
#include <cstdint>
#include <string>

namespace zolt::platform {

enum class MessageBoxKind : uint32_t { error, warning, information, question };
enum class MessageBoxAnswer : uint32_t { ok, yes, no };

bool show_message_box(const std::string& title, const std::string& text, MessageBoxKind kind, MessageBoxAnswer* answer);

// An error box with a second button that opens the file at report_path in
// the desktop's viewer, or without one in a window of the launcher's own
// titled report_title; false without a desktop.
bool show_failure_box(const std::string& title, const std::string& text, const std::string& report_path,
                      const std::string& open_label, const std::string& report_title);

}  // namespace zolt::platform
