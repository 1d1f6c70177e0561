// A tiny HTTP/1.1 server on 127.0.0.1 for the remote load_data tests: one thread accepts, each
// connection gets its own thread, every response closes its connection. Routes are functions of
// the request path. Stops (and joins everything) when destroyed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelmor::testing_support {

// A route's answer. serve turns it into one response framed by Content-Length unless chunked is
// set, with a Location header only when location is non-empty.
struct HttpReply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::string location;                     // for redirects
  // Each piece is sent as its hex size, the bytes and CRLF, then a zero-size terminator. A
  // 150000-byte body goes out as 10000, 10000 and 49f0 (65536, 65536 and 18928 bytes), and an
  // empty body sends the terminator alone.
  bool chunked = false;                     // no Content-Length; the body in 64 KiB chunks
  // Waited out in 20 ms sleeps that stop early once the server is stopping. A 50 ms delay sleeps
  // at 0, 20 and 40, so about 60 ms in all.
  std::chrono::milliseconds delay{0};       // before the status line
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<HttpReply(const std::string& path)>;

  // Port 0 lets the kernel choose a free loopback port, which getsockname reads back before the
  // acceptor starts, so url() works as soon as construction returns.
  explicit LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    ::setenv("no_proxy", "127.0.0.1", 1);  // a proxy from the environment must not see these requests
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  // The acceptor is joined first, so no worker can be added while the list is being joined. A
  // worker still waiting out a delay sees stop_ and answers at once.
  ~LoopbackHttpServer() {
    stop_ = true;
    acceptor_.join();
    std::lock_guard lock(mu_);
    for (auto& t : workers_) t.join();
    ::close(fd_);
  }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Counts every connection served, even one whose request never finished arriving.
  int requests() const { return requests_; }

 private:
  // Polls in 50 ms slices so stop_ is noticed quickly. Only a successful accept counts toward the
  // 200, so timeouts and failed accepts cost nothing.
  void accept_loop() {
    // Bounded: the tests make a few dozen requests at most.
    for (int served = 0; served < 200 && !stop_;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++served;
      std::lock_guard lock(mu_);
      workers_.emplace_back([this, c] { serve(c); });
    }
  }

  // Reads until the blank line after the headers, 64 KiB, 2 s of silence or end of stream, and
  // never reads a request body. The path is the text between the first two spaces, so "GET /a?b
  // HTTP/1.1" gives "/a?b", and a request without two spaces is routed as "/".
  void serve(int c) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) break;
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    ++requests_;
    auto sp1 = request.find(' ');
    auto sp2 = sp1 == std::string::npos ? sp1 : request.find(' ', sp1 + 1);
    std::string path = sp2 == std::string::npos ? "/" : request.substr(sp1 + 1, sp2 - sp1 - 1);
    HttpReply reply = handler_(path);
    for (auto waited = std::chrono::milliseconds(0); waited < reply.delay && !stop_; waited += std::chrono::milliseconds(20)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Type: " + reply.content_type +
                       "\r\nConnection: close\r\n";
    if (!reply.location.empty()) head += "Location: " + reply.location + "\r\n";
    head += reply.chunked ? "Transfer-Encoding: chunked\r\n" : "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    head += "\r\n";
    bool ok = send_all(c, head);
    if (!reply.chunked) {
      ok = ok && send_all(c, reply.body);
    } else {
      for (std::size_t at = 0; ok && at < reply.body.size(); at += 65536) {
        std::string piece = reply.body.substr(at, 65536);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        ok = send_all(c, size) && send_all(c, piece) && send_all(c, "\r\n");
      }
      ok = ok && send_all(c, "0\r\n\r\n");
    }
    ::shutdown(c, SHUT_WR);
    ::close(c);
  }

  // Loops over partial sends. MSG_NOSIGNAL makes a closed peer produce an error return instead of
  // a SIGPIPE for the test process.
  static bool send_all(int c, const std::string& data) {
    std::size_t at = 0;
    while (at < data.size()) {
      ssize_t n = ::send(c, data.data() + at, data.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }

  Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread acceptor_;
  // Guards workers_ between the acceptor appending threads and the destructor joining them.
  std::mutex mu_;
  std::vector<std::thread> workers_;
};

}  // namespace pelmor::testing_support
