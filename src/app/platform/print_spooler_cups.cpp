// The print spooler on Linux: CUPS, with libcups loaded at run time.

#include <cups/cups.h>
#include <dlfcn.h>

#include <algorithm>
#include <mutex>

#include "app/platform/print_spooler.h"

namespace app::platform {

namespace {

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
};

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
    const CupsApi& api = require();
    api.set_server(nullptr);  // re-read the server setting, drop a stale connection
    cups_dest_t* dests = nullptr;
    const int count = api.get_dests2(CUPS_HTTP_DEFAULT, &dests);
    const DestsGuard guard(api, count, dests);
    if (count == 0 && failed(api)) {
      throw SpoolerError(std::string("Cannot list printers: ") + api.last_error_string());
    }
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) names.push_back(dest_name(dests[i]));
    return names;
  }

  std::optional<std::string> default_printer() override {
    const CupsApi& api = require();
    api.set_server(nullptr);
    cups_dest_t* dest = api.get_named_dest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    const DestsGuard guard(api, 1, dest);
    if (dest == nullptr) {
      if (api.last_error() == IPP_STATUS_ERROR_NOT_FOUND || !failed(api)) return std::nullopt;
      throw SpoolerError(std::string("Cannot ask for the default printer: ") +
                         api.last_error_string());
    }
    return dest_name(*dest);
  }

  void print_raw(const std::string& printer, const std::string& title,
                 std::string_view data) override {
    const CupsApi& api = require();
    const std::vector<std::string> names = printer_names();
    if (std::find(names.begin(), names.end(), printer) == names.end()) {
      throw SpoolerError("Printer \"" + printer + "\" was not found.");
    }
    // A job goes to the queue; an instance only carries default options.
    const std::string queue = printer.substr(0, printer.find('/'));
    const int job = api.create_job(CUPS_HTTP_DEFAULT, queue.c_str(), title.c_str(), 0, nullptr);
    if (job == 0) {
      throw SpoolerError("Cannot start a print job on \"" + printer +
                         "\": " + api.last_error_string());
    }
    const auto abandon = [&](const std::string& what) {
      const std::string reason = api.last_error_string();
      api.cancel_job2(CUPS_HTTP_DEFAULT, queue.c_str(), job, 0);
      throw SpoolerError(what + " \"" + printer + "\": " + reason);
    };
    if (api.start_document(CUPS_HTTP_DEFAULT, queue.c_str(), job, title.c_str(), CUPS_FORMAT_RAW,
                           1) != HTTP_STATUS_CONTINUE) {
      abandon("Cannot send the print job to");
    }
    if (!data.empty() && api.write_request_data(CUPS_HTTP_DEFAULT, data.data(), data.size()) !=
                             HTTP_STATUS_CONTINUE) {
      abandon("Cannot send the print job to");
    }
    if (api.finish_document(CUPS_HTTP_DEFAULT, queue.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
      abandon("The print job was refused by");
    }
  }

 private:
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
                    bind(h, "cupsCancelJob2", api.cancel_job2);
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

PrintSpooler& print_spooler() {
  {
    const std::lock_guard<std::mutex> lock(installed_mutex());
    if (installed()) return *installed();
  }
  static const std::unique_ptr<PrintSpooler> system_spooler = make_cups_spooler();
  return *system_spooler;
}

std::shared_ptr<PrintSpooler> set_print_spooler(std::shared_ptr<PrintSpooler> spooler) {
  const std::lock_guard<std::mutex> lock(installed_mutex());
  std::swap(installed(), spooler);
  return spooler;
}

}  // namespace app::platform
