/*
 * Runs one child program with posix_spawnp and collects its output. run_process creates O_CLOEXEC
 * pipes for the streams it feeds or captures, and sets up the child's descriptors as spawn file
 * actions. It builds argv and a merged environment, spawns, and closes the child's pipe ends. One
 * poll loop then drives the open pipes until they close or the deadline passes, and the child is
 * reaped with waitpid afterwards.
 */
#include "core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "core/paths.h"

extern char** environ;

namespace pelmor {
namespace {

// Owns both ends of one pipe and closes whichever are still open on destruction, so early returns
// leak no descriptors.
struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() { close_both(); }
  void close_both() {
    for (int& f : fd) {
      if (f >= 0) ::close(f);
      f = -1;
    }
  }
};

// Inherited entries without '=' are dropped, and extra overrides inherited names. The std::map
// leaves one entry per name, sorted by name.
std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq == std::string::npos) continue;
    env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : extra) env[k] = v;
  std::vector<std::string> out;
  out.reserve(env.size());
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

}  // namespace

Result<ProcessResult> run_process(const ProcessSpec& spec) {
  if (spec.argv.empty() || spec.argv[0].empty()) return fail(Error("no program to run"));
  const std::string& program = spec.argv[0];

  Pipe in, out, err;
  // O_CLOEXEC keeps these pipes out of the child, except for the copies dup2'd onto descriptors 0,
  // 1 and 2.
  if (spec.stdin_data && ::pipe2(in.fd, O_CLOEXEC) != 0) return fail(Error("pipe: " + errno_text(errno)));
  if (spec.out == Stdio::Capture && ::pipe2(out.fd, O_CLOEXEC) != 0) return fail(Error("pipe: " + errno_text(errno)));
  if (spec.err == Stdio::Capture && ::pipe2(err.fd, O_CLOEXEC) != 0) return fail(Error("pipe: " + errno_text(errno)));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (spec.stdin_data) {
    posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
  } else {
    // Without stdin_data the child reads /dev/null; standard input is never inherited.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  // Inherit adds no action, so the child keeps the parent's descriptor.
  auto wire = [&](Stdio mode, Pipe& p, int target) {
    if (mode == Stdio::Capture) posix_spawn_file_actions_adddup2(&actions, p.fd[1], target);
    if (mode == Stdio::Discard) posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
  };
  wire(spec.out, out, 1);
  wire(spec.err, err, 2);
  if (spec.cwd) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd->c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  // SIGPIPE goes back to its default action in the child. A new process group, whose id is the
  // child's pid, lets a timeout kill the child and everything it started.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);

  std::vector<std::string> env_strings = merged_environment(spec.env);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (const auto& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(Error("cannot run `" + program + "`: " + errno_text(rc)));

  // Parent keeps only its ends.
  if (in.fd[0] >= 0) { ::close(in.fd[0]); in.fd[0] = -1; }
  // The parent must drop these write ends, or its reads would never see end of file once the child
  // exits.
  if (out.fd[1] >= 0) { ::close(out.fd[1]); out.fd[1] = -1; }
  if (err.fd[1] >= 0) { ::close(err.fd[1]); err.fd[1] = -1; }

  ProcessResult result;
  std::size_t written = 0;
  const std::string empty;
  const std::string& input = spec.stdin_data ? *spec.stdin_data : empty;
  // Non-blocking writes let the loop keep draining output while the child is not reading its
  // input. Empty input is closed at once, so the child sees end of file immediately.
  if (in.fd[1] >= 0) ::fcntl(in.fd[1], F_SETFL, O_NONBLOCK);
  if (in.fd[1] >= 0 && input.empty()) { ::close(in.fd[1]); in.fd[1] = -1; }

  auto deadline = spec.timeout ? std::optional(std::chrono::steady_clock::now() + *spec.timeout) : std::nullopt;
  char buf[65536];
  while (in.fd[1] >= 0 || out.fd[0] >= 0 || err.fd[0] >= 0) {
    pollfd fds[3];
    int n = 0;
    if (in.fd[1] >= 0) fds[n++] = {in.fd[1], POLLOUT, 0};
    if (out.fd[0] >= 0) fds[n++] = {out.fd[0], POLLIN, 0};
    if (err.fd[0] >= 0) fds[n++] = {err.fd[0], POLLIN, 0};
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        result.timed_out = true;
        break;
      }
      // The remaining time is clamped to 2^30 ms so it fits poll's int timeout.
      wait_ms = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
    }
    int ready = ::poll(fds, static_cast<nfds_t>(n), wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in.fd[1]) {
        ssize_t w = ::write(in.fd[1], input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // The write end closes on a hard error, once all input is written, or when the child has
        // closed its read end.
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size() ||
            (fds[i].revents & (POLLERR | POLLHUP))) {
          ::close(in.fd[1]);
          in.fd[1] = -1;
        }
        continue;
      }
      // fd refers into the Pipe itself, so setting it to -1 drops it from the next poll set.
      int& fd = fds[i].fd == out.fd[0] ? out.fd[0] : err.fd[0];
      std::string& sink = fds[i].fd == out.fd[0] ? result.out : result.err;
      ssize_t r = ::read(fd, buf, sizeof buf);
      if (r > 0) {
        sink.append(buf, static_cast<std::size_t>(r));
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        ::close(fd);
        fd = -1;
      }
    }
  }
  // The negative pid signals the whole process group.
  if (result.timed_out) ::kill(-pid, SIGKILL);

  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) {
    result.exit_code = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.term_signal = WTERMSIG(wstatus);
  }
  return result;
}

}  // namespace pelmor
