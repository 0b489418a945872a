#include "support/private_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace testing_support {

namespace {

int displays_in_use = 0;  // PrivateDisplay objects alive (tests run their GUI on one thread)

// Reads the display number Xvfb writes to `fd` once it listens; empty on time-out or exit.
std::string read_display_number(int fd) {
  std::string number;
  for (int waited_ms = 0; waited_ms < 10000;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready == 0) {
      waited_ms += 100;
      continue;
    }
    char buffer[32];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
    if (number.find('\n') != std::string::npos) break;
  }
  while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
  return number;
}

}  // namespace

PrivateDisplay::PrivateDisplay() {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    ::close(fds[0]);
    // Dies with the test, and never holds the test's output open for the runner.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    const std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1366x768x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  const std::string number = read_display_number(fds[0]);
  ::close(fds[0]);
  if (number.empty()) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("Xvfb did not start");
  }
  name_ = ":" + number;
  if (const char* old = std::getenv("DISPLAY")) previous_ = old;
  ::setenv("DISPLAY", name_.c_str(), 1);
  ++displays_in_use;
}

PrivateDisplay::~PrivateDisplay() {
  --displays_in_use;
  if (previous_) {
    ::setenv("DISPLAY", previous_->c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

void use_private_display() {
  if (displays_in_use > 0) return;
  static PrivateDisplay* const display = new PrivateDisplay();  // ends with the process
  (void)display;
}

}  // namespace testing_support
