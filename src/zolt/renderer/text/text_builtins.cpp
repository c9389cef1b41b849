/*
 * Answers two builtin queries about a text's lines: where a line begins in the string and how many
 * units it holds. Both go through one lookup that refreshes the layout before a line record is
 * read, and both fall back to fixed answers when there is no text or string.
 */
#include "zolt/renderer/text/text_builtins.h"

#include "zolt/core/builtins/builtin_binding.h"
#include "zolt/core/script_objects/string_object.h"
#include "zolt/renderer/text/text_server.h"

namespace zolt::renderer {

namespace {

Text* find_laid_out_text(TextHandle handle) {
    Text* const text = text_server.is_registered() ? text_server.get_typed_object(handle.value) : nullptr;
    if (text != nullptr) {
        text->update_layout();
    }
    return text;
}

}  // namespace

uint32_t get_text_line_offset(TextHandle handle, uint32_t line) {
    const Text* const text = find_laid_out_text(handle);
    const core::String* const string = text != nullptr ? text->find_string() : nullptr;
    if (string == nullptr) {
        return 0;
    }
    if (line >= text->layout.line_count) {
        return string->get_length();
    }
    uint32_t offset = 0;
    for (uint32_t index = 0; index < line; ++index) {
        offset += text->layout.lines[index].length + 1u;
    }
    return offset;
}

uint32_t get_text_line_length(TextHandle handle, uint32_t line) {
    const Text* const text = find_laid_out_text(handle);
    if (text == nullptr || text->find_string() == nullptr || line >= text->layout.line_count) {
        return 0;
    }
    return text->layout.lines[line].length;
}

void bind_text_builtins(core::BuiltinTable& table) {
    core::bind_builtin<core::BuiltinId::get_text_line_offset, &get_text_line_offset>(table);
    core::bind_builtin<core::BuiltinId::get_text_line_length, &get_text_line_length>(table);
}

}  // namespace zolt::renderer
