// The print spooler on Linux: CUPS, with libcups loaded at run time.

#include <cups/cups.h>
#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "app/platform/print_spooler.h"
#include "app/utils/shared_setting.h"
#include "app/utils/text.h"

namespace app::platform {

namespace {

// Code points of a job's title the print server is given.
constexpr std::size_t kMaxJobTitle = 63;

struct DlClose {
  void operator()(void* handle) const {
    if (handle != nullptr) dlclose(handle);
  }
};

// The libcups functions used here, with their own declared types.
struct CupsApi {
  decltype(&::cupsSetServer) set_server = nullptr;
  decltype(&::cupsGetDests2) get_dests2 = nullptr;
  decltype(&::cupsFreeDests) free_dests = nullptr;
  decltype(&::cupsGetNamedDest) get_named_dest = nullptr;
  decltype(&::cupsLastError) last_error = nullptr;
  decltype(&::cupsLastErrorString) last_error_string = nullptr;
  decltype(&::cupsCreateJob) create_job = nullptr;
  decltype(&::cupsStartDocument) start_document = nullptr;
  decltype(&::cupsWriteRequestData) write_request_data = nullptr;
  decltype(&::cupsFinishDocument) finish_document = nullptr;
  decltype(&::cupsCancelJob2) cancel_job2 = nullptr;
  decltype(&::cupsServer) server = nullptr;
  decltype(&::cupsEncryption) encryption = nullptr;
  decltype(&::ippPort) ipp_port = nullptr;
  decltype(&::httpConnect2) connect2 = nullptr;
  decltype(&::httpSetTimeout) set_timeout = nullptr;
  decltype(&::httpClose) close = nullptr;
};

using Clock = std::chrono::steady_clock;

// Never destroyed: a late print thread may still be about while the process ends.
SharedSetting<SpoolerTimeouts>& timeouts_in_force() {
  static auto* timeouts = new SharedSetting<SpoolerTimeouts>();
  return *timeouts;
}

// "10 seconds", "1.5 seconds".
std::string seconds_text(std::chrono::milliseconds span) {
  const auto ms = span.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
  return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " seconds";
}

// The server as a message names it: a socket's path, else host and port.
std::string server_name(const CupsApi& api) {
  const char* server = api.server();
  const std::string name = server != nullptr ? server : "";
  if (name.empty() || name.front() == '/') return name;
  return name + ":" + std::to_string(api.ipp_port());
}

// One connection of our own to the print server, for one operation, with a deadline: every
// wait for the server ends when the deadline has passed, and the operation then fails. (The
// library's shared connection waits up to a minute per reply, and retries.)
class Connection {
 public:
  Connection(const CupsApi& api, Clock::time_point deadline, std::chrono::milliseconds limit)
      : api_(api), deadline_(deadline), limit_(limit) {
    api.set_server(nullptr);  // re-read the server setting (CUPS_SERVER, client.conf)
    const char* server = api.server();
    server_ = server_name(api);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int connect_ms = static_cast<int>(std::clamp<long long>(left, 1, INT_MAX));
    http_ = api.connect2(server, api.ipp_port(), nullptr, AF_UNSPEC, api.encryption(), 1, connect_ms, nullptr);
    if (http_ == nullptr) {
      throw SpoolerError("Cannot reach the print server " + server_ + ": " + api.last_error_string());
    }
    api.set_timeout(http_, 0.05, &Connection::on_wait, this);
  }
  ~Connection() { api_.close(http_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  http_t* get() const { return http_; }

  // Throws the time-out's message, after `lead` ("Cannot list printers: "), when a wait ran
  // out (the library may then report success).
  void check_time(const std::string& lead = "") const {
    if (timed_out_ || Clock::now() >= deadline_) {
      throw SpoolerError(lead + (lead.empty() ? "The" : "the") + " print server " + server_ +
                         " did not answer within " + seconds_text(limit_) + ".");
    }
  }

 private:
  static int on_wait(http_t*, void* self) {
    auto* connection = static_cast<Connection*>(self);
    if (Clock::now() < connection->deadline_) return 1;  // wait on
    connection->timed_out_ = true;
    return 0;
  }

  const CupsApi& api_;
  Clock::time_point deadline_;
  std::chrono::milliseconds limit_;
  std::string server_;
  http_t* http_ = nullptr;
  bool timed_out_ = false;
};

// Runs `work` on a thread of its own and waits for it, so that a library wait that overruns
// its deadline cannot hold the caller: gives up after `limit` with `late_message` (the thread
// finishes on its own; its outcome is dropped). Rethrows what `work` throws.
void run_waiting(std::function<void()> work, std::chrono::milliseconds limit, const std::string& late_message) {
  struct State {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    std::exception_ptr error;
  };
  const auto state = std::make_shared<State>();
  std::thread([state, work = std::move(work)] {
    std::exception_ptr error;
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(state->mutex);
    state->error = error;
    state->done = true;
    state->done_cv.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(state->mutex);
  if (!state->done_cv.wait_for(lock, limit, [&state] { return state->done; })) {
    throw SpoolerError(late_message);
  }
  if (state->error) std::rethrow_exception(state->error);
}

template <typename Fn>
bool bind(void* handle, const char* symbol, Fn& out) {
  out = reinterpret_cast<Fn>(dlsym(handle, symbol));
  return out != nullptr;
}

// Frees a destination array of cupsGetDests2 / cupsGetNamedDest.
class DestsGuard {
 public:
  DestsGuard(const CupsApi& api, int count, cups_dest_t* dests)
      : api_(api), count_(count), dests_(dests) {}
  ~DestsGuard() {
    if (dests_ != nullptr) api_.free_dests(count_, dests_);
  }
  DestsGuard(const DestsGuard&) = delete;
  DestsGuard& operator=(const DestsGuard&) = delete;

 private:
  const CupsApi& api_;
  int count_;
  cups_dest_t* dests_;
};

std::string dest_name(const cups_dest_t& dest) {
  std::string name = dest.name != nullptr ? dest.name : "";
  if (dest.instance != nullptr && *dest.instance != '\0') name += std::string("/") + dest.instance;
  return name;
}

class CupsSpooler final : public PrintSpooler {
 public:
  explicit CupsSpooler(std::string library) : library_(std::move(library)) {}

  bool available() override { return load() != nullptr; }

  std::string component_name() const override { return "the CUPS library " + library_; }

  std::vector<std::string> printer_names() override {
    const std::chrono::milliseconds limit = spooler_timeouts().list;
    return names_until(require(), Clock::now() + limit, limit, "Cannot list printers: ");
  }

  std::optional<std::string> default_printer() override {
    const CupsApi& api = require();
    const std::chrono::milliseconds limit = spooler_timeouts().list;
    const Connection connection(api, Clock::now() + limit, limit);
    cups_dest_t* dest = api.get_named_dest(connection.get(), nullptr, nullptr);
    const DestsGuard guard(api, 1, dest);
    connection.check_time("Cannot ask for the default printer: ");
    if (dest == nullptr) {
      if (api.last_error() == IPP_STATUS_ERROR_NOT_FOUND || !failed(api)) return std::nullopt;
      throw SpoolerError(std::string("Cannot ask for the default printer: ") +
                         api.last_error_string());
    }
    return dest_name(*dest);
  }

  // The exchange runs on a thread of its own while the caller waits; all of it, the printer
  // check included, ends within the job time-out.
  void print_raw(const std::string& printer, const std::string& whole_title,
                 std::string_view data) override {
    const CupsApi& api = require();
    // The print server keeps the title with the job and lists it; a title of megabytes made a
    // healthy server miss the deadline.
    const std::string title = text::slice(whole_title, 0, kMaxJobTitle);
    const std::chrono::milliseconds limit = spooler_timeouts().job;
    const auto deadline = Clock::now() + limit;
    api.set_server(nullptr);
    const std::string late = "The print server " + server_name(api) +
                             " did not answer within " + seconds_text(limit) + ".";
    // The thread may outlive this call (late), and this spooler with it, so it works on
    // copies (the library itself is never unloaded).
    run_waiting([api, printer, title, bytes = std::string(data), deadline, limit] {
                  send_job(api, printer, title, bytes, deadline, limit);
                },
                limit + std::chrono::seconds(2), late);
  }

 private:
  static std::vector<std::string> names_until(const CupsApi& api, Clock::time_point deadline,
                                              std::chrono::milliseconds limit, const std::string& lead) {
    const Connection connection(api, deadline, limit);
    cups_dest_t* dests = nullptr;
    const int count = api.get_dests2(connection.get(), &dests);
    const DestsGuard guard(api, count, dests);
    connection.check_time(lead);
    if (count == 0 && failed(api)) {
      throw SpoolerError(std::string("Cannot list printers: ") + api.last_error_string());
    }
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) names.push_back(dest_name(dests[i]));
    return names;
  }

  static void send_job(const CupsApi& api, const std::string& printer, const std::string& title,
                       const std::string& data, Clock::time_point deadline, std::chrono::milliseconds limit) {
    const std::vector<std::string> names = names_until(api, deadline, limit, "");
    if (std::find(names.begin(), names.end(), printer) == names.end()) {
      throw SpoolerError("Printer \"" + printer + "\" was not found.");
    }
    const Connection connection(api, deadline, limit);
    http_t* const http = connection.get();
    // A job goes to the queue; an instance only carries default options.
    const std::string queue = printer.substr(0, printer.find('/'));
    const int job = api.create_job(http, queue.c_str(), title.c_str(), 0, nullptr);
    if (job == 0) {
      connection.check_time();
      throw SpoolerError("Cannot start a print job on \"" + printer +
                         "\": " + api.last_error_string());
    }
    const auto abandon = [&](const std::string& what) {
      const std::string reason = api.last_error_string();
      api.cancel_job2(http, queue.c_str(), job, 0);
      connection.check_time();
      throw SpoolerError(what + " \"" + printer + "\": " + reason);
    };
    if (api.start_document(http, queue.c_str(), job, title.c_str(), CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
      abandon("Cannot send the print job to");
    }
    if (!data.empty() &&
        api.write_request_data(http, data.data(), data.size()) != HTTP_STATUS_CONTINUE) {
      abandon("Cannot send the print job to");
    }
    if (api.finish_document(http, queue.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
      abandon("The print job was refused by");
    }
  }

  static bool failed(const CupsApi& api) {
    return api.last_error() > IPP_STATUS_OK_EVENTS_COMPLETE;
  }

  const CupsApi& require() {
    const CupsApi* api = load();
    if (api == nullptr) throw SpoolerError(component_name() + " could not be loaded.");
    return *api;
  }

  // Loads the library and its functions on first use; a failure is tried again next time.
  const CupsApi* load() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (handle_) return &api_;
    // RTLD_NODELETE: libcups keeps thread-local state with destructors, so it must never be
    // unmapped while the process runs.
    std::unique_ptr<void, DlClose> handle(
        dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    if (!handle) return nullptr;
    CupsApi api;
    void* h = handle.get();
    const bool ok = bind(h, "cupsSetServer", api.set_server) &&
                    bind(h, "cupsGetDests2", api.get_dests2) &&
                    bind(h, "cupsFreeDests", api.free_dests) &&
                    bind(h, "cupsGetNamedDest", api.get_named_dest) &&
                    bind(h, "cupsLastError", api.last_error) &&
                    bind(h, "cupsLastErrorString", api.last_error_string) &&
                    bind(h, "cupsCreateJob", api.create_job) &&
                    bind(h, "cupsStartDocument", api.start_document) &&
                    bind(h, "cupsWriteRequestData", api.write_request_data) &&
                    bind(h, "cupsFinishDocument", api.finish_document) &&
                    bind(h, "cupsCancelJob2", api.cancel_job2) &&
                    bind(h, "cupsServer", api.server) &&
                    bind(h, "cupsEncryption", api.encryption) &&
                    bind(h, "ippPort", api.ipp_port) &&
                    bind(h, "httpConnect2", api.connect2) &&
                    bind(h, "httpSetTimeout", api.set_timeout) &&
                    bind(h, "httpClose", api.close);
    if (!ok) return nullptr;
    api_ = api;
    handle_ = std::move(handle);
    return &api_;
  }

  std::string library_;
  std::mutex mutex_;
  std::unique_ptr<void, DlClose> handle_;
  CupsApi api_;
};

std::mutex& installed_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<PrintSpooler>& installed() {
  static std::shared_ptr<PrintSpooler> spooler;
  return spooler;
}

}  // namespace

std::unique_ptr<PrintSpooler> make_cups_spooler(std::string library) {
  return std::make_unique<CupsSpooler>(std::move(library));
}

std::shared_ptr<PrintSpooler> shared_print_spooler() {
  {
    const std::lock_guard<std::mutex> lock(installed_mutex());
    if (installed()) return installed();
  }
  // Never destroyed: a late print thread may still use it while the process ends.
  static const auto* system_spooler = new std::shared_ptr<PrintSpooler>(make_cups_spooler());
  return *system_spooler;
}

SpoolerTimeouts spooler_timeouts() { return timeouts_in_force().get(); }

ScopedSpoolerTimeouts::ScopedSpoolerTimeouts(const SpoolerTimeouts& timeouts)
    : previous_(timeouts_in_force().exchange(timeouts)) {}

ScopedSpoolerTimeouts::~ScopedSpoolerTimeouts() { timeouts_in_force().exchange(previous_); }

std::shared_ptr<PrintSpooler> set_print_spooler(std::shared_ptr<PrintSpooler> spooler) {
  const std::lock_guard<std::mutex> lock(installed_mutex());
  std::swap(installed(), spooler);
  return spooler;
}

}  // namespace app::platform
