// The asynchronous runtime that `serve` and `admin` run their servers on: an I/O context driven
// by worker threads, plus a pool for blocking work (files, builds, password hashing). The main
// thread blocks until the server reports its outcome, then the runtime is shut down.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "core/error.h"

namespace boost::asio {
class io_context;
class thread_pool;
}  // namespace boost::asio

namespace pelmor {

class AsyncRuntime {
 public:
  // `workers` I/O threads and `blocking` pool threads; 0 picks one per core (at least 2).
  static Result<std::unique_ptr<AsyncRuntime>> create(unsigned workers = 0, unsigned blocking = 0);
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  boost::asio::io_context& io();
  boost::asio::thread_pool& blocking_pool();
  unsigned worker_count() const;

  // Runs `task` on an I/O worker / on the blocking pool.
  void post(std::function<void()> task);
  void post_blocking(std::function<void()> task);

  // Stops the I/O context and the pool and joins every thread; later calls do nothing.
  void shutdown();

 private:
  struct State;
  explicit AsyncRuntime(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Reports a server's outcome; the first call counts, later ones are ignored.
using ServerDone = std::function<void(Result<void>)>;
// Starts a server on the runtime; it calls `done` once when it has finished or failed.
using ServerStart = std::function<void(AsyncRuntime& runtime, ServerDone done)>;

// Builds a runtime, starts the server on it and blocks the calling thread until `done` is
// called; then shuts the runtime down. A runtime that cannot be built fails with its reason.
Result<void> block_on_server(const ServerStart& start, unsigned workers = 0, unsigned blocking = 0);

}  // namespace pelmor
