// The server's side of a command line: the pipe, the keeper's memory and start
// (keeper.cpp, keepercalls.h), and the reads and waits that never block.
#include "platform/command.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/keeper.h"
#include "platform/keepercalls.h"
#include "platform/socket.h"

extern char** environ;

namespace {

// True once `pid` (a child) is reaped, or is no child of ours any more.
bool reaped(pid_t pid) {
  pid_t r;
  while ((r = ::waitpid(pid, nullptr, WNOHANG)) < 0 && errno == EINTR) {
  }
  return r == pid || (r < 0 && errno == ECHILD);
}

// ---- the keeper's memory

// Where the keeper shares the server's memory it runs on a stack of its own, and its
// plan (with the command line and the environment it hands the shell) lies beside
// it; all in one mapping, kept until the keeper is reaped:
//
//   | guard page | the shell's first stack | the keeper's stack | plan, argv, envp, strings |
//
// A keeper that is a fork takes its own copy of all of it, and the mapping goes at once.
// Mappings of the usual size (an environment and command line within kUsualData)
// are kept for the next keepers, up to kSpareMax of them: no mapping to make, and its
// pages already there.
constexpr std::size_t kShellStack = 16 * 1024;   // setpgid, signal defaults, execve
constexpr std::size_t kKeeperStack = 64 * 1024;  // its deepest use is under 16 KiB
constexpr std::size_t kUsualData = 16 * 1024;
constexpr int kSpareMax = 16;

struct keeper_memory {
  void* base = nullptr;
  std::size_t size = 0;
};

keeper_memory g_spare[kSpareMax];
int g_spares = 0;

std::size_t page_size() {
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

std::size_t usual_size() { return page_size() + kShellStack + kKeeperStack + kUsualData; }

void release(keeper_memory& m) {
  if (m.base && m.size == usual_size() && g_spares < kSpareMax)
    g_spare[g_spares++] = m;
  else if (m.base)
    ::munmap(m.base, m.size);
  m = keeper_memory{};
}

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// A mapping of `size` bytes whose first page faults; false (errno set) for none.
bool map_memory(std::size_t size, keeper_memory* m) {
  if (size == usual_size() && g_spares > 0) {
    *m = g_spare[--g_spares];
    return true;
  }
  void* base =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (base == MAP_FAILED) return false;
  // The guard page: an overrun faults, instead of writing the server's memory.
  ::mprotect(base, page_size(), PROT_NONE);
  m->base = base;
  m->size = size;
  return true;
}

// Lays out the keeper's plan for `command` in a mapping; false (errno set) when
// there is no memory for it.
bool lay_out(const char* command, const keeper_plan& settings, keeper_memory* m,
             keeper_plan** plan) {
  const std::size_t page = page_size();
  std::size_t envs = 0,
              strings = std::strlen(command) + 1 + sizeof "sh" + sizeof "-c" + sizeof "--";
  for (char** e = environ; e && *e; ++e, ++envs) strings += std::strlen(*e) + 1;
  const std::size_t data =
      round_up(sizeof(keeper_plan), 16) + (5 + envs + 1) * sizeof(char*) + strings;
  const std::size_t size =
      data <= kUsualData ? usual_size() : page + kShellStack + kKeeperStack + round_up(data, page);
  if (!map_memory(size, m)) return false;
  char* at = static_cast<char*>(m->base) + page + kShellStack + kKeeperStack;
  auto* p = reinterpret_cast<keeper_plan*>(at);
  *p = settings;
  p->shell_stack = at - kKeeperStack;
  at += round_up(sizeof(keeper_plan), 16);
  auto** argv = reinterpret_cast<char**>(at);
  auto** envp = argv + 5;
  char* text = reinterpret_cast<char*>(envp + envs + 1);
  auto copy = [&text](const char* s) {
    std::size_t n = std::strlen(s) + 1;
    char* c = static_cast<char*>(std::memcpy(text, s, n));
    text += n;
    return c;
  };
  argv[0] = copy("sh");
  argv[1] = copy("-c");
  argv[2] = copy("--");  // a command beginning with "-" is a command
  argv[3] = copy(command);
  argv[4] = nullptr;
  for (std::size_t i = 0; i < envs; ++i) envp[i] = copy(environ[i]);
  envp[envs] = nullptr;
  p->argv = argv;
  p->envp = envp;
  *plan = p;
  return true;
}

// Keepers whose command_run went before they ended: each ends within the grace of a
// stop, and is reaped (and its memory unmapped) by a later start() or ended(). The
// commands that run at once are few; should this ever fill, a keeper left over stays
// a zombie until the server ends, which holds its process table entry and memory.
constexpr int kLeftMax = 64;
struct left_keeper {
  pid_t pid = 0;
  keeper_memory memory;
};
left_keeper g_left[kLeftMax];

void reap_left() {
  for (left_keeper& k : g_left)
    if (k.pid != 0 && reaped(k.pid)) {
      k.pid = 0;
      release(k.memory);
    }
}

void leave(pid_t pid, const keeper_memory& memory) {
  for (left_keeper& k : g_left)
    if (k.pid == 0) {
      k.pid = pid;
      k.memory = memory;
      return;
    }
}

// A stream the shell must not get: a network socket (the caller's connection under
// inetd), a descriptor that is not open, or one of the output pipe's own ends.
bool shielded(int fd, const int pipe_ends[2]) {
  return fd == pipe_ends[0] || fd == pipe_ends[1] || ::fcntl(fd, F_GETFD) < 0 ||
         is_network_socket(fd);
}

// A descriptor that becomes readable when `pid` ends; -1 on kernels before 5.3.
int pidfd_of(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

command_run::~command_run() {
  int e = errno;
  if (!ended()) stop();
  if (keeper_ != 0) {
    leave(keeper_, {memory_, memory_size_});
  } else {
    keeper_memory m{memory_, memory_size_};
    release(m);
  }
  if (output_ >= 0) ::close(output_);
  if (end_ >= 0) ::close(end_);
  errno = e;
}

bool command_run::start(const char* command, long long grace_ms) {
  if (!ended_ || output_ >= 0 || end_ >= 0) {
    errno = EBUSY;
    return false;
  }
  reap_left();
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  ::fcntl(p[0], F_SETFL, ::fcntl(p[0], F_GETFL) | O_NONBLOCK);  // the shell's end blocks
  keeper_plan settings{};
  settings.pipe_read = p[0];
  settings.pipe_write = p[1];
  settings.shield_input = shielded(0, p);
  settings.shield_error = shielded(2, p);
  settings.server = ::getpid();
  settings.grace_ms = grace_ms;
  keeper_memory memory;
  keeper_plan* plan = nullptr;
  if (!lay_out(command, settings, &memory, &plan)) {
    int e = errno;
    ::close(p[0]);
    ::close(p[1]);
    errno = e;
    return false;
  }
  // The keeper starts with every signal blocked and keeps them so: none it waits for
  // is lost before it waits (a stop right after the start included), and no handler
  // of the server ever runs in it.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  // The keeper's stack ends where its plan begins.
  int pidfd = -1;
  pid_t pid =
      keeper_sys::start_keeper(keeper_main, plan, reinterpret_cast<char*>(plan) - kKeeperStack,
                               kKeeperStack, &plan->handlers_cleared, &pidfd);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(p[1]);
  if (pid < 0 || !keeper_sys::keeper_shares_memory()) release(memory);
  if (pid < 0) {
    ::close(p[0]);
    errno = -pid;
    return false;
  }
  memory_ = memory.base;
  memory_size_ = memory.size;
  keeper_ = pid;
  ended_ = false;
  output_ = p[0];
  end_ = pidfd >= 0 ? pidfd : pidfd_of(pid);
  return true;
}

long command_run::read(char* buf, std::size_t cap) {
  if (output_ < 0) return 0;
  // Looked at before the read: once the keeper has exited, all the command wrote
  // is in the pipe, so an empty pipe then is the end, even while a process that
  // escaped the keeper holds the pipe open.
  bool was_ended = ended();
  ssize_t n;
  while ((n = ::read(output_, buf, cap)) < 0 && errno == EINTR) {
  }
  if (n > 0) return static_cast<long>(n);
  if (n == 0 || (errno == EAGAIN && was_ended)) {
    ::close(output_);
    output_ = -1;
    ended_ = true;  // the keeper closes its end of the pipe last
    return 0;
  }
  return -1;
}

bool command_run::ended() {
  reap_left();
  if (keeper_ != 0 && reaped(keeper_)) {
    keeper_ = 0;
    ended_ = true;
    keeper_memory m{memory_, memory_size_};
    release(m);  // it has exited: nothing runs on it any more
    memory_ = nullptr;
    memory_size_ = 0;
  }
  return ended_;
}

bool wait_for_commands(long long deadline) {
  for (;;) {
    reap_left();
    bool left = false;
    for (const left_keeper& k : g_left) left = left || k.pid != 0;
    if (!left) return true;
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec * 1000LL + now.tv_nsec / 1000000 >= deadline) return false;
    struct timespec step = {0, 10 * 1000000L};  // the keepers end within their grace
    ::nanosleep(&step, nullptr);
  }
}

void command_run::stop() {
  if (ended_ || keeper_ == 0 || stopped_) return;
  ::kill(keeper_, SIGTERM);  // not reaped yet, so the number is still the keeper's
  stopped_ = true;
}
