/*
 * Formats each warning it is handed and appends the text to a public list in order of arrival;
 * messages of other kinds are dropped.
 */
#pragma once
// The warnings reported while a test listens, as their text.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "libs/utility/message_handler.h"

namespace zolt::test {

class WarningCollector final : public MessageHandler {
public:
    void handle_message(MessageKind kind, const char*, const char*, const char*, uint32_t, const char* format,
                        va_list arguments) override {
        if (kind == MessageKind::Warning) {
            char text[4096];
            // Longer texts are cut to 4095 characters and stay terminated.
            std::vsnprintf(text, sizeof text, format, arguments);
            warnings.emplace_back(text);
        }
    }
    std::vector<std::string> warnings;
};

}  // namespace zolt::test
