#pragma once
// Whole-file reads and writes for the content tools. They open files as the
// engine does: only regular files, so a FIFO or a device named as an input or
// an output is refused at once instead of blocking the tool or feeding it
// without end, and a read takes no more than the size the file had when it
// was opened.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zolt::tools {

// The largest input a tool reads whole.
constexpr uint64_t largest_tool_input = uint64_t{1} << 31;

// Writes a temporary file beside path and renames it over path, so a reader
// never sees half a file and a file hard-linked to path keeps its bytes. The
// missing folders of path are created. An existing path that is no regular
// file (a FIFO, a device, a folder) is refused, not replaced.
bool write_file(const std::string& path, const void* bytes, size_t size, std::string* error);
bool read_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

}  // namespace zolt::tools
