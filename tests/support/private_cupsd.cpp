/*
 * Runs a cupsd process on generated configuration and steers CUPS clients to its unix socket
 * through the environment. The constructor writes the folders and files, sets the variables,
 * forks, and polls the socket until the daemon answers. The other methods shell out to lpadmin and
 * lpstat, which inherit those variables. A test adds a capture queue, prints, calls
 * wait_for_jobs() and then reads the captured file.
 */
#include "support/private_cupsd.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace {

constexpr const char* CUPSD = "/usr/sbin/cupsd";

// A driver description that passes raw jobs through unchanged: a queue without any filter
// writes nothing to a file device, so the pass-through filter is named explicitly.
constexpr const char* CAPTURE_PPD = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "CAPTURE.PPD"
*Manufacturer: "Test"
*Product: "(Capture)"
*ModelName: "Capture"
*ShortNickName: "Capture"
*NickName: "Capture"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*cupsVersion: 2.4
*cupsFilter: "application/vnd.cups-raw 0 gziptoany"
*OpenUI *PageSize: PickOne
*DefaultPageSize: Letter
*PageSize Letter: ""
*CloseUI: *PageSize
*DefaultImageableArea: Letter
*ImageableArea Letter: "0 0 612 792"
*DefaultPaperDimension: Letter
*PaperDimension Letter: "612 792"
)PPD";

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // A stream that failed to open also fails the write, so this one test covers both.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

bool accepts_connections(const std::string& socket_path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The zeroed address and the spare byte keep the path terminated. sun_path is small (108 bytes
  // on Linux), so the temporary folder's path has to stay short.
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof(addr.sun_path) - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

bool PrivateCupsd::installed() { return ::access(CUPSD, X_OK) == 0; }

PrivateCupsd::PrivateCupsd() {
  namespace fs = std::filesystem;
  const fs::path root = dir_.path();
  // The scheduler's filters run as an unprivileged user and must reach the spool folder.
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  for (const char* sub : {"spool", "cache", "state", "log", "tmp", "out"}) {
    fs::create_directories(root / sub);
  }
  // The captured files are created here by the scheduler's side, which may run as lp, while the
  // folder belongs to the test's user.
  fs::permissions(root / "out", fs::perms::all);
  // The policy asks for no authentication, so lpadmin can add queues without a password.
  write_file(root / "cupsd.conf",
             "Listen " + socket_path() +
                 "\n"
                 "Browsing No\nWebInterface No\nLogLevel warn\n"
                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                 "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
  // FileDevice Yes permits the file: queues of add_capture_queue(), which CUPS refuses by default.
  std::string files = "ServerRoot " + root.string() + "\nRequestRoot " + (root / "spool").string() +
                      "\nCacheDir " + (root / "cache").string() + "\nStateDir " +
                      (root / "state").string() + "\nTempDir " + (root / "tmp").string() +
                      "\nErrorLog " + (root / "log/error_log").string() + "\nAccessLog " +
                      (root / "log/access_log").string() + "\nPageLog " +
                      (root / "log/page_log").string() + "\nFileDevice Yes\n";
  // Only a daemon started by root can change to another account; otherwise it keeps the test's
  // user. The lookup avoids naming a group the machine lacks.
  if (::geteuid() == 0 && ::getgrnam("lp") != nullptr) files += "User lp\nGroup lp\n";
  write_file(root / "cups-files.conf", files);
  write_file(root / "capture.ppd", CAPTURE_PPD);

  // Set before the fork, so the daemon inherits the variables as well.
  server_env_ = std::make_unique<ScopedEnv>("CUPS_SERVER", socket_path());
  // No personal or inherited default printer may leak in.
  home_env_ = std::make_unique<ScopedEnv>("HOME", root.string());
  lpdest_env_ = std::make_unique<ScopedEnv>("LPDEST", std::nullopt);
  printer_env_ = std::make_unique<ScopedEnv>("PRINTER", std::nullopt);

  // The strings are built before the fork, so the child needs no allocation in its copy of a
  // process that may have had other threads.
  const std::string conf = (root / "cupsd.conf").string();
  const std::string files_conf = (root / "cups-files.conf").string();
  const std::string log = (root / "log/cupsd.out").string();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // The child sends its output to the log and becomes cupsd. -f keeps the daemon in the
  // foreground, so `pid_` stays its process id. If the exec fails, _exit leaves without running
  // the test's exit handlers, and the loop below sees the child's end.
  if (pid_ == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::execl(CUPSD, "cupsd", "-f", "-c", conf.c_str(), "-s", files_conf.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!accepts_connections(socket_path())) {
    int status = 0;
    // Notices an early exit at once instead of waiting out the 15 seconds. This call has reaped
    // the child, so `pid_` is cleared, as the number may be used again by another process.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("cupsd exited at start; see " + root.string() + "/log");
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // Needed here because the destructor does not run for an object whose constructor throws.
      stop();
      throw std::runtime_error("cupsd did not start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

PrivateCupsd::~PrivateCupsd() { stop(); }

std::string PrivateCupsd::socket_path() const { return (dir_.path() / "cups.sock").string(); }

// May be called repeatedly: the first call sends SIGTERM, waits for the daemon to end and clears
// `pid_`, and later calls, the destructor's included, return at once.
void PrivateCupsd::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

// Error output is merged into the returned text, so a caller sees messages from the tool there
// too.
std::string PrivateCupsd::run(const std::string& command_line) {
  return run_command(command_line + " 2>&1");
}

// -E after -p enables the queue and lets it accept jobs; placed before -p it would ask for
// encryption instead. The queue "Thermal_80" writes to out/Thermal_80.bin.
std::filesystem::path PrivateCupsd::add_capture_queue(const std::string& name) {
  const std::filesystem::path out = dir_.path() / "out" / (name + ".bin");
  run("lpadmin -p " + shell_quote(name) + " -E -v " + shell_quote("file://" + out.string()) +
      " -P " + shell_quote((dir_.path() / "capture.ppd").string()));
  return out;
}

void PrivateCupsd::set_default(const std::string& name) { run("lpadmin -d " + shell_quote(name)); }

void PrivateCupsd::wait_for_jobs(std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Empty output means that no job is left. An error message from lpstat counts as output too, so
  // it keeps the loop going until the deadline.
  while (!run("lpstat -W not-completed -o").empty()) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("print jobs did not finish");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace testing_support
