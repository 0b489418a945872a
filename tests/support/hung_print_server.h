#pragma once
// A print server that accepts connections and never answers: a loopback TCP listener whose
// connections are held open unread. CUPS_SERVER points at it for the object's lifetime.

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace testing_support {

class HungPrintServer {
 public:
  HungPrintServer();
  ~HungPrintServer();
  HungPrintServer(const HungPrintServer&) = delete;
  HungPrintServer& operator=(const HungPrintServer&) = delete;

  // "127.0.0.1:<port>", as CUPS_SERVER holds it.
  const std::string& address() const { return address_; }

 private:
  int listener_ = -1;
  std::string address_;
  std::thread acceptor_;
  std::vector<int> held_;  // the acceptor's only
  std::unique_ptr<ScopedEnv> server_env_;
};

}  // namespace testing_support
