#pragma once
// A loopback TCP listener that answers connections with canned raw bytes, for replies no HTTP
// server would send. For each connection it reads the request up to its blank line (or, for a
// request that has none, such as a TLS hello, until the answer's `hold` has passed), waits
// `delay`, writes `bytes`, keeps the connection open until `hold` has passed since it was
// accepted, and closes it. The n-th connection gets the n-th answer, and every later one the
// last. Connections are served one after the other on one thread.
//
// With `hang_after_last`, a connection after the last answer is never set up: the listener's
// queue is then held full, so the kernel drops its SYN and the client's connect waits.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct CannedAnswer {
  std::string bytes;
  std::chrono::milliseconds delay{0};
  std::chrono::milliseconds hold{0};
};

class CannedReplyListener {
 public:
  explicit CannedReplyListener(std::string reply, std::chrono::milliseconds hold = std::chrono::milliseconds(0))
      : CannedReplyListener(std::vector<CannedAnswer>{{std::move(reply), std::chrono::milliseconds(0), hold}}) {}

  explicit CannedReplyListener(std::vector<CannedAnswer> answers, bool hang_after_last = false)
      : answers_(std::move(answers)), hang_after_last_(hang_after_last) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, hang_after_last_ ? 0 : 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ::close(listener_);
      throw std::runtime_error("the listener could not be set up");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~CannedReplyListener() {
    stop_ = true;
    thread_.join();
    if (filler_ >= 0) ::close(filler_);
    ::close(listener_);
  }

  CannedReplyListener(const CannedReplyListener&) = delete;
  CannedReplyListener& operator=(const CannedReplyListener&) = delete;

  int port() const { return port_; }
  // The connections accepted so far.
  std::size_t connections() const { return served_; }
  // "<scheme>://127.0.0.1:<port>"
  std::string url(const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }

 private:
  using Clock = std::chrono::steady_clock;

  // True when `fd` became readable within 50 ms.
  static bool readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 50) > 0;
  }

  void serve() {
    while (!stop_) {
      if (!readable(listener_)) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      const bool last = ++served_ >= answers_.size();
      // Filled before the last answer goes out, so that no later connection gets in first.
      if (last && hang_after_last_) hold_queue_full();
      answer(connection, answers_[std::min<std::size_t>(served_, answers_.size()) - 1]);
      ::close(connection);
      if (last && hang_after_last_) return;
    }
  }

  // A queue of backlog 0 is full with one connection that is never accepted.
  void hold_queue_full() {
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  }

  void answer(int connection, const CannedAnswer& answer) {
    const auto accepted = Clock::now();
    const auto read_until = accepted + std::max<std::chrono::milliseconds>(answer.hold, std::chrono::seconds(2));
    std::string request;
    char buffer[4096];
    while (!stop_ && request.find("\r\n\r\n") == std::string::npos && Clock::now() < read_until) {
      if (!readable(connection)) continue;
      const ssize_t got = ::recv(connection, buffer, sizeof(buffer), 0);
      if (got <= 0) return;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
    const std::string& reply = answer.bytes;
    for (std::size_t sent = 0; sent < reply.size();) {
      const ssize_t wrote = ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (wrote <= 0) return;
      sent += static_cast<std::size_t>(wrote);
    }
    while (!stop_ && Clock::now() < accepted + answer.hold) {
      if (readable(connection) && ::recv(connection, buffer, sizeof(buffer), 0) <= 0) return;
    }
  }

  std::vector<CannedAnswer> answers_;
  bool hang_after_last_ = false;
  std::atomic<std::size_t> served_{0};  // written by the serving thread only
  int filler_ = -1;         // the serving thread's, until it ends
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace testing_support
