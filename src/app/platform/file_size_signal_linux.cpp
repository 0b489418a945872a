/*
 * Sets the process-wide handling of SIGXFSZ to ignore through std::signal.
 */
#include "app/platform/file_size_signal.h"

#include <csignal>

namespace app::platform {

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace app::platform
