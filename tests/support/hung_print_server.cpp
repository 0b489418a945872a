/*
 * Listens on a loopback port and keeps accepted connections open without reading them, so a CUPS
 * client waits for a reply that does not come. CUPS_SERVER is set last, once the port is known.
 */
#include "support/hung_print_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {

HungPrintServer::HungPrintServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  // The port in `addr` is still 0, so the kernel picks a free one and getsockname() reads it back.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  address_ = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  acceptor_ = std::thread([this] {
    for (;;) {
      const int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) return;  // the listener was shut down
      held_.push_back(conn);
    }
  });
  server_env_ = std::make_unique<ScopedEnv>("CUPS_SERVER", address_);
}

HungPrintServer::~HungPrintServer() {
  ::shutdown(listener_, SHUT_RDWR);
  // The shutdown above makes the blocked accept fail, which ends the thread; after the join
  // `held_` can be read without a lock.
  acceptor_.join();
  ::close(listener_);
  for (const int fd : held_) ::close(fd);
}

}  // namespace testing_support
