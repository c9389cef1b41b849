#pragma once
// The temporary files of saves killed while they were written. A save goes to
// a temporary file beside its save file first ("s00300005.k3j9x0qa.tmp": the
// save's name without ".zsv", eight letters or digits, ".tmp"); a game killed
// before the rename leaves it behind, and the next save clears it. Main
// thread only.
#include <cstdint>

namespace zolt::storage {

// Another running copy of the game may be writing a save into the same
// folder: a temporary file written to this recently is left alone.
constexpr int64_t stale_save_temporary_seconds = 300;

bool is_save_temporary_name(const char* name);

// Removes from the folder (in the file system's form) every file named as a
// save's temporary that no save of this process is writing and that was
// last written stale_save_temporary_seconds or more before now (seconds since
// 1970-01-01 UTC). Answers how many it removed.
uint32_t remove_stale_save_temporaries(const char* folder, int64_t now);

}  // namespace zolt::storage
