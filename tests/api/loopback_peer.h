#pragma once
// A loopback TCP listener that treats every connection the same rough way: resets it at once
// (SO_LINGER 0), resets it after the first bytes came (a request, a TLS hello), answers the first
// bytes with canned ones and closes, or, as an HTTP proxy (CONNECT answered with 200) or a SOCKS4
// proxy (request granted), relays the tunnel to a loopback port, after `delay`. With
// `relays` > 0, a proxy relays only that many connections and holds every later one open without
// a word. Connections are served one after the other on one
// thread. Every wait of the peer (the delay above included) ends when the peer is destroyed, so
// a test that is done with it does not wait for it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace testing_support {

class LoopbackPeer {
 public:
  enum class Act { ResetAtOnce, ResetAfterFirstBytes, Answer, RelayConnect, RelaySocks4 };

  // `answer` for Act::Answer; `relay_port` for Act::RelayConnect and Act::RelaySocks4.
  explicit LoopbackPeer(Act act, std::string answer = "", int relay_port = 0,
                        std::chrono::milliseconds delay = std::chrono::milliseconds(0), int relays = 0)
      : act_(act), answer_(std::move(answer)), relay_port_(relay_port), delay_(delay), relays_(relays) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof(address);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (listener_ >= 0) ::close(listener_);
      throw std::runtime_error("the listener could not be set up");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~LoopbackPeer() {
    {
      const std::lock_guard<std::mutex> lock(stop_mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    thread_.join();
    ::close(listener_);
  }

  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }
  int connections() const { return connections_; }

 private:
  static sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
  }

  // True when `fd` became readable within `ms`.
  static bool readable(int fd, int ms = 50) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, ms) > 0;
  }

  static void reset(int fd) {
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive));
    ::close(fd);
  }

  static void send_all(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      const ssize_t wrote = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (wrote <= 0) return;
      sent += static_cast<std::size_t>(wrote);
    }
  }

  // Waits `delay`, or less when the peer is destroyed meanwhile.
  void pause(std::chrono::milliseconds delay) {
    std::unique_lock<std::mutex> lock(stop_mutex_);
    stopped_.wait_for(lock, delay, [this] { return stop_.load(); });
  }

  // The bytes that came within two seconds, up to a blank line when they hold one.
  std::string first_bytes(int fd) const {
    std::string got;
    char buffer[4096];
    for (int waits = 0; waits < 40 && !stop_ && got.find("\r\n\r\n") == std::string::npos; ++waits) {
      if (!readable(fd)) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
      if (got.find("\r\n\r\n") == std::string::npos && !got.starts_with("CONNECT")) break;  // a TLS hello
    }
    return got;
  }

  void serve() {
    while (!stop_) {
      if (!readable(listener_)) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      ++connections_;
      switch (act_) {
        case Act::ResetAtOnce:
          reset(connection);
          break;
        case Act::ResetAfterFirstBytes:
          first_bytes(connection);
          reset(connection);
          break;
        case Act::Answer:
          first_bytes(connection);
          pause(delay_);
          send_all(connection, answer_);
          ::shutdown(connection, SHUT_WR);
          while (!stop_ && readable(connection, 200) && ::recv(connection, answer_buffer_, sizeof(answer_buffer_), 0) > 0) {
          }
          ::close(connection);
          break;
        case Act::RelayConnect:
        case Act::RelaySocks4:
          if (relays_ > 0 && connections_ > relays_) {
            while (!stop_ && !(readable(connection) && ::recv(connection, answer_buffer_, sizeof(answer_buffer_), 0) <= 0)) {
            }
            ::close(connection);
            break;
          }
          relay(connection);
          break;
      }
    }
  }

  void relay(int client) {
    first_bytes(client);
    pause(delay_);
    const int service = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(relay_port_);
    const bool socks = act_ == Act::RelaySocks4;
    if (::connect(service, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      send_all(client, socks ? std::string("\x00\x5b\0\0\0\0\0\0", 8)
                             : "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    } else {
      send_all(client, socks ? std::string("\x00\x5a\0\0\0\0\0\0", 8) : "HTTP/1.1 200 Connection established\r\n\r\n");
      pollfd ends[2] = {{client, POLLIN, 0}, {service, POLLIN, 0}};
      char buffer[16384];
      while (!stop_ && ::poll(ends, 2, 50) >= 0) {
        bool closed = false;
        for (int i = 0; i < 2; ++i) {
          if ((ends[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
          const ssize_t n = ::recv(ends[i].fd, buffer, sizeof(buffer), 0);
          if (n <= 0) {
            closed = true;
            break;
          }
          send_all(ends[1 - i].fd, std::string(buffer, static_cast<std::size_t>(n)));
        }
        if (closed) break;
      }
    }
    ::close(service);
    ::close(client);
  }

  Act act_;
  std::string answer_;
  int relay_port_ = 0;
  std::chrono::milliseconds delay_{0};
  int relays_ = 0;
  char answer_buffer_[4096] = {};
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stop_{false};
  std::mutex stop_mutex_;
  std::condition_variable stopped_;
  std::thread thread_;
};

}  // namespace testing_support
