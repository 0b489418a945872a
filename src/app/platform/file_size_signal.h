#pragma once
// The limit on the size of this user's files (ulimit -f): a write past it raises SIGXFSZ,
// whose default action ends the process at once, with no box, its lock file and SQLite's
// journal left behind. Ignored, the write fails with EFBIG instead and the error reaches the
// code that made it.

namespace app::platform {

// Ignores SIGXFSZ for the rest of the process (children started later inherit it). Call first
// thing in main, before any thread starts or any file is written.
void ignore_file_size_signal();

}  // namespace app::platform
