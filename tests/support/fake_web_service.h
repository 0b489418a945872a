#pragma once
// Starts tests/fake_service/fake_web_service.py on a loopback port for the lifetime of the
// object and talks to its control endpoints (with its own small HTTP code, independent of the
// client under test).

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace testing_support {

class FakeWebService {
 public:
  struct Tls {
    std::filesystem::path cert;
    std::filesystem::path key;
  };

  explicit FakeWebService(const std::optional<Tls>& tls = std::nullopt);
  ~FakeWebService();
  FakeWebService(const FakeWebService&) = delete;
  FakeWebService& operator=(const FakeWebService&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (https with TLS).
  std::string base_url() const;

  // POST /_control/<name> with `body`; returns the decoded reply. Throws on failure.
  nlohmann::ordered_json control(const std::string& name,
                                 const nlohmann::ordered_json& body = nlohmann::ordered_json::object());
  // The service's requests so far, oldest first (GET /_control/log).
  nlohmann::ordered_json requests();
  // The records the service holds now (GET /_control/records).
  nlohmann::ordered_json records();
  // Queues faults: {"faults": [...]} with one entry.
  void fault(const nlohmann::ordered_json& fault);

 private:
  nlohmann::ordered_json call(const std::string& method, const std::string& path,
                              const std::string& body);

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
  bool tls_ = false;
};

// Writes a self-signed certificate for 127.0.0.1 and its key into `dir` (openssl command).
FakeWebService::Tls make_self_signed_certificate(const std::filesystem::path& dir);

}  // namespace testing_support
