// bench_commands: the start-to-end cost of a command line in process, as a server
// pays it: start, the output read as it comes (waiting on the output and the end,
// never in a read), the end. For each command: the median over the rounds of the
// microseconds per run.
//
//   bench_commands [-n RUNS] [-r ROUNDS] COMMAND...     (defaults: 500 runs, 5 rounds)
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/commands/command.h"
#include "platform/sockets/poll.h"

namespace {

char g_buf[32768];

// One command from start to end; the bytes it wrote, or -1 when it could not start.
long run_once(const char* command) {
  command_run run;
  if (!run.start(command)) return -1;
  long bytes = 0;
  for (;;) {
    long n = run.read(g_buf, sizeof g_buf);
    if (n > 0) {
      bytes += n;
      continue;
    }
    bool output_over = n == 0 || errno != EAGAIN;
    if (output_over && run.ended()) return bytes;
    poll_set ps;
    if (!output_over) ps.add(run.output_fd());
    if (run.end_fd() >= 0) ps.add(run.end_fd());
    ps.wait(run.end_fd() >= 0 ? -1 : monotonic_ms() + 100);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 500, rounds = 5, i = 1;
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    if (std::strcmp(argv[i], "-n") == 0)
      runs = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "-r") == 0)
      rounds = std::atoi(argv[i + 1]);
  }
  if (i == argc || runs < 1 || rounds < 1) {
    std::fprintf(stderr, "usage: bench_commands [-n RUNS] [-r ROUNDS] COMMAND...\n");
    return 2;
  }
  for (; i < argc; ++i) {
    std::vector<double> per_run;
    long bytes = 0;
    for (int r = 0; r < rounds; ++r) {
      auto start = std::chrono::steady_clock::now();
      for (int k = 0; k < runs; ++k) {
        long b = run_once(argv[i]);
        if (b < 0) {
          std::perror("bench_commands");
          return 1;
        }
        bytes += b;
      }
      std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
      per_run.push_back(took.count() / runs);
    }
    std::sort(per_run.begin(), per_run.end());
    std::printf("command=\"%s\" runs=%d rounds=%d us_per_run=%.0f bytes_per_run=%ld\n", argv[i],
                runs, rounds, per_run[per_run.size() / 2],
                bytes / (static_cast<long>(runs) * rounds));
  }
  return 0;
}
