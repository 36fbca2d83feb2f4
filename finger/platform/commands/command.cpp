// The server's side of a command line: the pipe and the keeper's fork (keeper.h), the
// reads and waits that never block, and the keepers and strays that this process
// reaps.
#include "platform/commands/command.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/commands/keeper.h"
#include "platform/sockets/socket.h"

extern char** environ;

namespace {

long long now_ms() {
  struct timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// ---- the keepers not reaped yet

// Every keeper this process has forked and not reaped, whether its command_run still
// has it or has gone (then it is `left`: stopped, and within its grace). A keeper is
// reaped only through this table, by its command_run or, once left, by end_strays(),
// so its pid stays its own until then. More commands than this at once cannot start
// (the waiting room runs far fewer).
constexpr int kKeepersMax = 1024;
struct keeper_entry {
  pid_t pid = 0;  // 0: a free entry
  bool left = false;
};
keeper_entry g_keepers[kKeepersMax];
int g_keeper_count = 0;  // entries in use, at the front
int g_left_count = 0;

// Something may have come up to this process: a keeper ended otherwise than with all
// its command ended.
bool g_strays_possible = false;
bool g_reaper = false;          // become_commands_reaper() was called
bool g_strays_running = false;  // end_strays() has signalled some not reaped yet

keeper_entry* keeper_entry_of(pid_t pid) {
  for (int i = 0; i < g_keeper_count; ++i)
    if (g_keepers[i].pid == pid) return &g_keepers[i];
  return nullptr;
}

void forget_keeper(keeper_entry* k) {
  if (k->left) --g_left_count;
  *k = g_keepers[--g_keeper_count];
  g_keepers[g_keeper_count] = keeper_entry{};
}

// Reaps the keeper `pid` (through `pidfd` where there is one) if it has ended; true
// then. An end with its command not all ended means strays.
bool reap_keeper(pid_t pid, int pidfd) {
  siginfo_t si;
  si.si_pid = 0;
  int r;
  while ((r = pidfd >= 0 ? ::waitid(P_PIDFD, static_cast<id_t>(pidfd), &si, WEXITED | WNOHANG)
                         : ::waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOHANG)) < 0 &&
         errno == EINTR) {
  }
  if (r == 0 && si.si_pid == 0) return false;  // it runs
  // An end with its command not all ended leaves strays. ECHILD: reaped unseen, as
  // where SIGCHLD is ignored; what it left may have come up too.
  if (r < 0 || si.si_code != CLD_EXITED || si.si_status != kKeeperAllEnded)
    g_strays_possible = true;
  if (keeper_entry* k = keeper_entry_of(pid)) forget_keeper(k);
  return true;
}

void reap_left() {
  for (int i = g_keeper_count - 1; g_left_count > 0 && i >= 0; --i)
    if (g_keepers[i].left) reap_keeper(g_keepers[i].pid, -1);
}

// ---- strays

struct stray_round {
  int found = 0;
  int reaped = 0;
};

// A child that is no keeper has come up from a command: SIGKILL, and reaped once dead.
void end_if_stray(pid_t pid, void* data) {
  if (keeper_entry_of(pid)) return;
  auto* round = static_cast<stray_round*>(data);
  ++round->found;
  kill_child(pid);
  if (::waitpid(pid, nullptr, WNOHANG) == pid) ++round->reaped;
}

// Without /proc the strays cannot be found, only reaped as they end: the ended
// children, as long as the first of them is no keeper (that one is its owner's).
void reap_ended_strays() {
  for (;;) {
    siginfo_t si;
    si.si_pid = 0;
    if (::waitid(P_ALL, 0, &si, WEXITED | WNOHANG | WNOWAIT) != 0 || si.si_pid == 0) return;
    if (keeper_entry_of(si.si_pid) || ::waitpid(si.si_pid, nullptr, WNOHANG) != si.si_pid) return;
  }
}

void end_strays_now() {
  stray_round round;
  if (!for_each_child(end_if_stray, &round)) {
    reap_ended_strays();
    g_strays_running = false;  // nothing more can be done for them
    return;
  }
  g_strays_running = round.reaped < round.found;
  // All that came up is gone: more comes only from the next keeper to end so.
  if (round.found == 0) g_strays_possible = false;
}

// A stream the shell must not get: a network socket (the caller's connection under
// inetd), a descriptor that is not open, or one of the output pipe's own ends.
bool shielded(int fd, const int pipe_ends[2]) {
  return fd == pipe_ends[0] || fd == pipe_ends[1] || ::fcntl(fd, F_GETFD) < 0 ||
         is_network_socket(fd);
}

int descriptors_top() {
  struct rlimit r;
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur > (1U << 20)) return 1 << 20;
  return static_cast<int>(r.rlim_cur);
}

void wait_at_exit() { wait_for_commands(now_ms() + kGraceMs + 1000); }

}  // namespace

void become_commands_reaper() {
  g_reaper = true;
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;  // ignored, it would make the ended children vanish unseen
  ::sigaction(SIGCHLD, &dfl, nullptr);
  std::atexit(wait_at_exit);
}

command_run::~command_run() {
  int e = errno;
  if (!ended()) stop();
  if (keeper_entry* k = keeper_ != 0 ? keeper_entry_of(keeper_) : nullptr) {
    k->left = true;  // reaped by end_strays() once it has ended
    ++g_left_count;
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
  end_strays();
  if (g_keeper_count == kKeepersMax) {
    errno = EAGAIN;
    return false;
  }
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  ::fcntl(p[0], F_SETFL, ::fcntl(p[0], F_GETFL) | O_NONBLOCK);  // the shell's end blocks
  // "--": a command beginning with "-" is a command. The keeper takes its copy of
  // these and of the environment with the fork.
  const char* argv[] = {"sh", "-c", "--", command, nullptr};
  keeper_plan plan{};
  plan.argv = argv;
  plan.envp = environ;
  plan.pipe_read = p[0];
  plan.pipe_write = p[1];
  plan.shield_input = shielded(0, p);
  plan.shield_error = shielded(2, p);
  plan.descriptors_top = descriptors_top();
  plan.server = ::getpid();
  plan.grace_ms = grace_ms;
  // The keeper starts with every signal blocked and keeps them so: none it waits for
  // is lost before it waits (a stop right after the start included), and no handler
  // of the server ever runs in it.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t pid = ::fork();
  if (pid == 0) keeper_main(plan);
  int e = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(p[1]);
  if (pid < 0) {
    ::close(p[0]);
    errno = e;
    return false;
  }
  g_keepers[g_keeper_count++] = keeper_entry{pid, false};
  keeper_ = pid;
  ended_ = false;
  stopped_ = false;
  output_ = p[0];
  // The keeper is not reaped: the pid is still its own. (glibc 2.36 declares
  // pidfd_open without C linkage for C++; the system call is the same.)
  end_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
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
  if (keeper_ != 0 && reap_keeper(keeper_, end_)) {
    keeper_ = 0;
    ended_ = true;
    end_strays();  // a keeper killed by its command: what it ran ends now
  }
  return ended_;
}

void command_run::stop() {
  if (ended_ || keeper_ == 0 || stopped_) return;
  // Not reaped yet, so the pid is still the keeper's; its pidfd cannot name another.
  if (end_ >= 0)
    ::syscall(SYS_pidfd_send_signal, end_, SIGTERM, nullptr, 0);
  else
    ::kill(keeper_, SIGTERM);
  stopped_ = true;
}

void end_strays() {
  if (g_left_count > 0) reap_left();
  if (g_strays_possible) end_strays_now();
}

bool strays_being_ended() { return g_left_count > 0 || g_strays_running; }

bool wait_for_commands(long long deadline) {
  if (g_reaper) g_strays_possible = true;  // whatever has come up, however it came
  for (;;) {
    end_strays();
    if (!strays_being_ended()) return true;
    if (now_ms() >= deadline) return false;
    struct timespec step = {0, kStrayLookMs * 1000000L};  // the keepers end within their grace
    ::nanosleep(&step, nullptr);
  }
}
