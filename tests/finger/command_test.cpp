// command_run in process, with the real shell and the real keeper: the output in
// order, a command's end at its shell's end with nothing it started left running
// (its group, setsid daemons, double forks), stop and its grace, the end of the
// server, a keeper killed by its command, and what the command is handed. What is
// left of a command is found in /proc by a marker in the environment that every
// process of the command inherits.
#include "platform/commands/command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets/poll.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

long long ms_since(steady_clock::time_point t) {
  return std::chrono::duration_cast<milliseconds>(steady_clock::now() - t).count();
}

// Reads a command's output in reads of at most `cap` bytes, waiting as a server does
// (on the output and on the end, never in a read), until the command has ended,
// `until` has arrived in what was read (when not empty), or `within_ms` has passed.
// True when it got so far in time.
bool drain(command_run& run, std::string* out, const std::string& until = "",
           long long within_ms = 10000, std::size_t cap = 4096) {
  const long long deadline = monotonic_ms() + within_ms;
  std::vector<char> buf(cap);
  while (monotonic_ms() < deadline) {
    if (!until.empty() && out->find(until) != std::string::npos) return true;
    long n = run.read(buf.data(), cap);
    if (n > 0) {
      out->append(buf.data(), static_cast<std::size_t>(n));
      continue;
    }
    bool output_over = n == 0 || errno != EAGAIN;
    if (output_over && run.ended()) return until.empty();
    poll_set ps;
    if (!output_over) ps.add(run.output_fd());
    if (run.end_fd() >= 0) ps.add(run.end_fd());
    ps.wait(run.end_fd() >= 0 ? deadline : monotonic_ms() + 100);
  }
  return false;
}

// The shell waits until the process it started has made the file "ready".
#define WAIT_READY "until [ -e ready ]; do sleep 0.01; done; "

class CommandRun : public testing::Test {
 protected:
  void SetUp() override {
    dir_.enter();
    ::setenv(kMarkName, mark_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv(kMarkName);
    for (pid_t p : left()) ::kill(p, SIGKILL);  // after a failure: nothing of the test runs on
  }

  // The processes of this test's commands still running.
  std::vector<pid_t> left() const { return processes_with_environment(marker()); }
  std::string marker() const { return std::string(kMarkName) + "=" + mark_; }

  static constexpr const char* kMarkName = "ORVEX_COMMAND_TEST_MARK";
  TempDir dir_;
  const std::string mark_ = std::to_string(::getpid()) + "." +
                            testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(CommandRun, OutputComesWholeAndInOrder) {
  std::string expected = "first\n";
  for (int i = 1; i <= 36000; ++i) expected += std::to_string(i) + "\n";
  expected += "last\n";
  ASSERT_GT(expected.size(), 200000u);  // several times what the pipe holds
  command_run run;
  ASSERT_TRUE(run.start("echo first; seq 1 36000; echo last"));
  std::string out;
  EXPECT_TRUE(drain(run, &out));
  EXPECT_EQ(expected, out);
  char c;
  EXPECT_EQ(0, run.read(&c, 1));  // the end stays the end
  EXPECT_EQ(-1, run.output_fd());
  EXPECT_TRUE(run.ended());
}

// A command whose shell ends while something it started runs on: the output ends
// with the shell, with all written before it, and nothing of the command is left.
struct Escape {
  const char* name;
  const char* command;
  const char* output;
};
void PrintTo(const Escape& c, std::ostream* os) { *os << c.name; }
const Escape kEscapes[] = {
    {"BackgroundJobInTheGroup", "(sleep 1000; echo late) & echo early", "early\n"},
    // The output ends with the shell, not before.
    {"ShellClosingItsOutputRunsOn", "echo early; exec >&-; sleep 0.2", "early\n"},
    {"SetsidDaemonHoldingTheOutput",
     "setsid sh -c 'echo daemon; : > ready; exec sleep 1000' & " WAIT_READY "echo started",
     "daemon\nstarted\n"},
    {"DoubleForkOutOfTheGroup",
     "setsid -f sh -c ': > ready; exec sleep 1000'; " WAIT_READY "echo started", "started\n"},
    // Killing the daemon hands its own daemon up to the keeper, which ends it next.
    {"DaemonWithADaemonBelowIt",
     "setsid -f sh -c 'setsid sleep 1000 & : > ready; exec sleep 1000'; " WAIT_READY "echo started",
     "started\n"},
};

class CommandEscape : public CommandRun, public testing::WithParamInterface<Escape> {};

TEST_P(CommandEscape, EndsWithItsShellLeavingNothing) {
  command_run run;
  ASSERT_TRUE(run.start(GetParam().command));
  std::string out;
  EXPECT_TRUE(drain(run, &out));  // within 10 s, where what it started would run 1000 s
  EXPECT_EQ(GetParam().output, out);
  // Nothing to wait for: the output ends only once all is reaped.
  EXPECT_EQ(std::vector<pid_t>{}, left());
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandEscape, testing::ValuesIn(kEscapes),
                         [](const auto& info) { return std::string(info.param.name); });

// stop(): SIGTERM to the group, SIGKILL to all once the grace is over.
struct Stopping {
  const char* name;
  const char* command;
  long long grace_ms;
  long long at_least_ms;  // from stop() to the end
};
void PrintTo(const Stopping& c, std::ostream* os) { *os << c.name; }
const Stopping kStops[] = {
    // The grace is longer than the wait of drain(): only SIGTERM can end it in time.
    {"EndsAtTheTerm", "(sleep 1000) & echo started; sleep 1000", 60000, 0},
    {"IgnoringTheTermIsKilledAfterTheGrace",
     "trap '' TERM; setsid -f sleep 1000; echo started; sleep 1000", 300, 300},
    // "started" comes once the shell is stopped (job control's SIGSTOP, say).
    {"StoppedShellIsWokenToTakeTheTerm",
     "(until grep -q '^State:.*T' /proc/$$/status; do sleep 0.01; done; echo started) & "
     "kill -STOP $$; sleep 1000",
     60000, 0},
};

class CommandStop : public CommandRun, public testing::WithParamInterface<Stopping> {};

TEST_P(CommandStop, EndsTheCommandAndAllItStarted) {
  const Stopping& c = GetParam();
  command_run run;
  ASSERT_TRUE(run.start(c.command, c.grace_ms));
  std::string out;
  ASSERT_TRUE(drain(run, &out, "started\n"));
  const auto stopped = steady_clock::now();
  run.stop();
  EXPECT_TRUE(drain(run, &out));
  EXPECT_GE(ms_since(stopped), c.at_least_ms);
  EXPECT_EQ("started\n", out);
  EXPECT_EQ(std::vector<pid_t>{}, left());
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandStop, testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.name); });

// A command_run that goes while its command runs stops it and returns at once; the
// keeper, once it has ended the command, is reaped by end_strays().
TEST_F(CommandRun, GoingAwayStopsWithoutWaitingAndTheKeeperIsReapedLater) {
  const std::vector<pid_t> before = children_of(::getpid());
  pid_t keeper = 0;
  steady_clock::time_point gone;
  {
    command_run run;
    ASSERT_TRUE(run.start("trap '' TERM; echo started; sleep 1000", 1000));
    std::string out;
    ASSERT_TRUE(drain(run, &out, "started\n"));
    for (pid_t p : children_of(::getpid()))
      if (std::find(before.begin(), before.end(), p) == before.end()) keeper = p;
    ASSERT_NE(0, keeper);
    gone = steady_clock::now();
  }
  EXPECT_LT(ms_since(gone), 500);  // the grace is 1000 ms
  EXPECT_TRUE(processes_with_environment_gone(marker(), 10000));
  const auto deadline = steady_clock::now() + std::chrono::seconds(10);
  while (process_state(keeper) != 0 && steady_clock::now() < deadline) {
    end_strays();  // as the server calls it as it turns
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_FALSE(strays_being_ended());
  EXPECT_EQ(0, process_state(keeper)) << "the keeper is left a zombie";
}

// The server dies (SIGKILL: it has no say): its keepers end their commands.
TEST_F(CommandRun, EndsWhenTheServerDies) {
  ForkedChild server([] {
    static command_run run;  // still running when the server dies
    std::string out;
    bool started = run.start("setsid -f sleep 1000; trap '' TERM; echo started; sleep 1000", 200) &&
                   drain(run, &out, "started\n");
    return std::string(started ? "started" : "not started");
  });
  ASSERT_EQ("started", server.said());
  const std::vector<pid_t> keepers = children_of(server.pid());
  server.kill();
  ASSERT_EQ(1u, keepers.size());
  EXPECT_TRUE(processes_with_environment_gone(marker(), 10000));
  const auto deadline = steady_clock::now() + std::chrono::seconds(10);
  auto running = [&] { return process_state(keepers[0]) != 0 && process_state(keepers[0]) != 'Z'; };
  while (running() && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_FALSE(running()) << "the keeper runs on";
}

// A command that kills its keeper: what it runs comes up to the server (a forked child
// that plays it here), which ends it at once, or in its next rounds what comes up
// after, and reaps it; nothing of it is left.
struct KilledKeeper {
  const char* name;
  const char* command;
  bool dropped;  // its command_run goes once "k" has come: the keeper dies in its grace
};
void PrintTo(const KilledKeeper& c, std::ostream* os) { *os << c.name; }
const KilledKeeper kKilledKeepers[] = {
    {"ShellAndItsGroup", "echo k; kill -KILL $PPID; sleep 1000", false},
    {"DaemonBelowTheKeeper", "setsid -f sleep 1000; echo k; kill -KILL $PPID; sleep 1000", false},
    // The daemon comes up only once the shell, its parent, is ended.
    {"DaemonBelowTheShell", "setsid sleep 1000 & echo k; kill -KILL $PPID; sleep 1000", false},
    {"InItsGrace", "trap 'kill -KILL $PPID; sleep 1000' TERM; echo k; sleep 1000", true},
};

class CommandKilledKeeper : public CommandRun, public testing::WithParamInterface<KilledKeeper> {};

TEST_P(CommandKilledKeeper, LeavesNothing) {
  const KilledKeeper& c = GetParam();
  ForkedChild server([&c] {
    become_commands_reaper();
    std::string out;
    bool ended;
    {
      command_run run;
      ended = run.start(c.command) && drain(run, &out, c.dropped ? "k\n" : "");
    }
    // As the waiting room turns: end_strays() again while they are being ended.
    for (int i = 0; i < 500 && strays_being_ended(); ++i) {
      std::this_thread::sleep_for(milliseconds(kStrayLookMs));
      end_strays();
    }
    return (ended ? out : "<no end>") + (strays_being_ended() ? "<strays>" : "");
  });
  EXPECT_EQ("k\n", server.said());
  EXPECT_TRUE(processes_with_environment_gone(marker(), 1000)) << "the command runs on";
  EXPECT_EQ(std::vector<pid_t>{}, children_of(server.pid())) << "left unreaped";
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandKilledKeeper, testing::ValuesIn(kKilledKeepers),
                         [](const auto& info) { return std::string(info.param.name); });

// The keeper takes no signal but those it waits for: a handler of the server never
// runs in it (tapperd's stop handler would shut down the listening socket it shares
// with the server), and no other signal ends it before the command has ended.
std::atomic<bool> g_handled{false};
void note_signal(int) { g_handled = true; }

TEST_F(CommandRun, TheKeeperTakesNoOtherSignal) {
  struct sigaction note = {}, old_usr1, old_hup;
  note.sa_handler = note_signal;
  ASSERT_EQ(0, ::sigaction(SIGUSR1, &note, &old_usr1));
  ASSERT_EQ(0, ::sigaction(SIGHUP, &note, &old_hup));
  const std::vector<pid_t> before = children_of(::getpid());
  command_run run;
  ASSERT_TRUE(run.start("echo first; sleep 0.3; echo last"));
  std::string out;
  ASSERT_TRUE(drain(run, &out, "first\n"));
  for (pid_t p : children_of(::getpid()))
    if (std::find(before.begin(), before.end(), p) == before.end())
      for (int sig : {SIGUSR1, SIGHUP, SIGALRM}) ::kill(p, sig);
  EXPECT_TRUE(drain(run, &out));
  ::sigaction(SIGUSR1, &old_usr1, nullptr);
  ::sigaction(SIGHUP, &old_hup, nullptr);
  EXPECT_EQ("first\nlast\n", out);
  EXPECT_FALSE(g_handled);
}

// The command has its standard streams and nothing else of the server.
TEST_F(CommandRun, GetsOnlyItsThreeStreams) {
  const int extra = ::open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(extra, 3);
  command_run run;
  ASSERT_TRUE(run.start("ls /proc/$$/fd; :"));  // the shell's own, listed by a child
  std::string out;
  EXPECT_TRUE(drain(run, &out));
  ::close(extra);
  EXPECT_EQ("0\n1\n2\n", out);
}

// The shell gets every signal at its default and none blocked, whatever the server
// ignores (a broken pipe, the file size limit, a hang-up) or blocks.
TEST_F(CommandRun, GetsTheDefaultSignals) {
  struct sigaction ignore = {}, old_pipe, old_xfsz, old_hup;
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old_pipe);
  ::sigaction(SIGXFSZ, &ignore, &old_xfsz);
  ::sigaction(SIGHUP, &ignore, &old_hup);
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);
  command_run run;
  const bool started = run.start("grep -E '^Sig(Blk|Ign):' /proc/$$/status");
  std::string out;
  const bool drained = started && drain(run, &out);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::sigaction(SIGXFSZ, &old_xfsz, nullptr);
  ::sigaction(SIGHUP, &old_hup, nullptr);
  ASSERT_TRUE(drained);
  EXPECT_EQ("SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n", out);
}

// No pipe, no command: start fails with the reason and the runner stays empty.
TEST_F(CommandRun, WithoutDescriptorsNothingRuns) {
  const int lowest_free = ::dup(0);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  struct rlimit saved;
  ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &saved));
  struct rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &low));
  command_run run;
  const bool started = run.start(": > ran");
  const int e = errno;
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_FALSE(started);
  EXPECT_EQ(EMFILE, e);
  EXPECT_TRUE(run.ended());
  char c;
  EXPECT_EQ(0, run.read(&c, 1));
  EXPECT_EQ(-1, run.output_fd());
  EXPECT_FALSE(dir_.exists("ran"));
}

}  // namespace
