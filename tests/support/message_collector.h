#pragma once
// The messages reported while a test listens, as their text: every kind, or
// the warnings alone.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "libs/utility/message_handler.h"

namespace zolt::test {

class MessageCollector final : public MessageHandler {
public:
    enum class Kinds { all, warnings };
    // Listening stops at the latest when the collector ends.
    enum class Start { on_register, now };

    explicit MessageCollector(Kinds kinds = Kinds::warnings, Start start = Start::on_register) : kinds_(kinds) {
        if (start == Start::now) {
            register_handler();
        }
    }

    void handle_message(MessageKind kind, const char*, const char*, const char*, uint32_t, const char* format,
                        va_list arguments) override {
        if (kinds_ == Kinds::warnings && kind != MessageKind::Warning) {
            return;
        }
        char text[4096];
        std::vsnprintf(text, sizeof text, format, arguments);
        messages.emplace_back(text);
    }

    std::vector<std::string> messages;

private:
    Kinds kinds_;
};

}  // namespace zolt::test
