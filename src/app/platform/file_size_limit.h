#pragma once
// The limit on the size of this user's files (RLIMIT_FSIZE, set by `ulimit -f` or by a parent
// process, also while the program runs). With SIGXFSZ ignored (file_size_signal.h), a write
// at or past the limit fails with EFBIG; these helpers find that limit and name it as the
// clerk would read it.

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace app::platform {

// The soft limit in bytes as it stands now, or nullopt when there is none.
std::optional<std::uint64_t> file_size_limit();

// The hard limit in bytes (the ceiling `ulimit -f` can raise the soft one to; only a new
// login or the administrator raises it), or nullopt when there is none.
std::optional<std::uint64_t> file_size_hard_limit();

// A limit's size as `ulimit -f` counts it: "100 KB" when it is a whole number of KB, else
// "512 bytes".
std::string limit_size_text(std::uint64_t bytes);

// "a limit on the size of files (100 KB, ulimit -f)", its size as limit_size_text gives it.
std::string describe_file_size_limit(std::uint64_t bytes);

// "a limit on the size of files (64 KB, ulimit -f) stopped the write": what a write the limit
// `bytes` stopped says, in the database, the backup copy and every other file alike.
std::string stopped_write_text(std::uint64_t bytes);

// The error code of a file operation that failed with errno `err`: the system's own, except
// that EFBIG while a limit is set reads "a limit on the size of files (64 KB, ulimit -f) stopped
// the write" (the system says only "File too large"). It still compares equal to
// std::errc::file_too_large. Every write outside the database reports its failure through it.
std::error_code file_error_code(int err);

// `bytes` rounded up to whole KB.
std::uint64_t kilobytes(std::uint64_t bytes);

// kilobytes(bytes) as "274 KB".
std::string kilobytes_text(std::uint64_t bytes);

}  // namespace app::platform
