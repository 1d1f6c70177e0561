/*
 * Owns an I/O context run by worker threads and a separate thread pool, both held in one State
 * behind the runtime. A work guard keeps the context's run loop alive while idle, so workers wait
 * for posted tasks instead of exiting. block_on_server posts the server start onto the context and
 * parks the caller on a condition variable until the first outcome arrives. It then shuts
 * everything down in a fixed order.
 */
#include "cli/async_runtime.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "core/status_line.h"

namespace pelmor {

struct AsyncRuntime::State {
  explicit State(unsigned blocking) : pool(blocking) {}
  boost::asio::io_context io;
  // Optional so shutdown can drop it; once it is reset, run() can return when the queue empties.
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard;
  boost::asio::thread_pool pool;
  std::vector<std::thread> workers;
  bool stopped = false;
};

namespace {

// hardware_concurrency may report 0 when the core count is unknown, so this yields 2 then; with 8
// cores it yields 8.
unsigned default_threads() { return std::max(2u, std::thread::hardware_concurrency()); }

// A task that throws must not end the process; the worker reports it and goes on.
void run_worker(boost::asio::io_context& io) {
  // run() returns normally after stop or when out of work, which ends the loop; a task that throws
  // unwinds out of run(), is logged, and run() is entered again.
  while (true) {
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      print_error_line(std::string("runtime task failed: ") + e.what());
    } catch (...) {
      print_error_line("runtime task failed");
    }
  }
}

}  // namespace

AsyncRuntime::AsyncRuntime(std::unique_ptr<State> state) : state_(std::move(state)) {}

AsyncRuntime::~AsyncRuntime() { shutdown(); }

Result<std::unique_ptr<AsyncRuntime>> AsyncRuntime::create(unsigned workers, unsigned blocking) {
  if (workers == 0) workers = default_threads();
  if (blocking == 0) blocking = default_threads();
  try {
    auto state = std::make_unique<State>(blocking);
    // The guard must exist before any worker starts, or a worker could find no work and return at
    // once.
    state->guard.emplace(state->io.get_executor());
    std::unique_ptr<AsyncRuntime> rt(new AsyncRuntime(std::move(state)));
    for (unsigned i = 0; i < workers; ++i)
      rt->state_->workers.emplace_back([io = &rt->state_->io] { run_worker(*io); });
    return rt;
  } catch (const std::system_error& e) {
    return fail(Error(std::string("building the asynchronous runtime: ") + e.what()));
  } catch (const std::exception& e) {
    return fail(Error(std::string("building the asynchronous runtime: ") + e.what()));
  }
}

boost::asio::io_context& AsyncRuntime::io() { return state_->io; }
boost::asio::thread_pool& AsyncRuntime::blocking_pool() { return state_->pool; }
unsigned AsyncRuntime::worker_count() const { return static_cast<unsigned>(state_->workers.size()); }

void AsyncRuntime::post(std::function<void()> task) { boost::asio::post(state_->io, std::move(task)); }

void AsyncRuntime::post_blocking(std::function<void()> task) {
  boost::asio::post(state_->pool, [task = std::move(task)] {
    try {
      task();
    } catch (const std::exception& e) {
      print_error_line(std::string("blocking task failed: ") + e.what());
    } catch (...) {
      print_error_line("blocking task failed");
    }
  });
}

// Releasing the guard and stopping the context come before the joins, so every run() returns. The
// pool is stopped after the workers, and the flag turns the destructor's call into a no-op after
// an explicit one.
void AsyncRuntime::shutdown() {
  if (!state_ || state_->stopped) return;
  state_->stopped = true;
  state_->guard.reset();
  state_->io.stop();
  for (auto& t : state_->workers)
    if (t.joinable()) t.join();
  state_->pool.stop();
  state_->pool.join();
}

Result<void> block_on_server(const ServerStart& start, unsigned workers, unsigned blocking) {
  auto runtime = AsyncRuntime::create(workers, blocking);
  if (!runtime.ok()) return fail(std::move(runtime).error());
  struct Outcome {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Result<void>> result;
  };
  // Shared ownership keeps the mutex and the result slot alive for any copy of done that the
  // server still holds after this function returns.
  auto outcome = std::make_shared<Outcome>();
  ServerDone done = [outcome](Result<void> r) {
    std::lock_guard lock(outcome->mu);
    // Only the first reported outcome is stored; later calls return here without notifying.
    if (outcome->result) return;
    outcome->result.emplace(std::move(r));
    outcome->cv.notify_all();
  };
  (*runtime)->post([&start, &rt = **runtime, done] {
    try {
      start(rt, done);
    } catch (const std::exception& e) {
      done(fail(Error(std::string("server start failed: ") + e.what())));
    } catch (...) {
      done(fail(Error("server start failed")));
    }
  });
  Result<void> result;
  {
    std::unique_lock lock(outcome->mu);
    // The predicate covers spurious wakeups and an outcome that was stored before waiting began.
    outcome->cv.wait(lock, [&] { return outcome->result.has_value(); });
    result = std::move(*outcome->result);
  }
  (*runtime)->shutdown();
  return result;
}

}  // namespace pelmor
