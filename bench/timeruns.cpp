// bench_time: runs a program several times and reports the median wall-clock time
// and the largest peak resident set (maximum RSS) of its runs. Standard output and
// standard error of the program go to /dev/null, its standard input comes from
// /dev/null or the file given with -i; a run that does not exit with status 0 is
// reported and fails the measurement.
//
//   bench_time [-r RUNS] [-w WARMUPS] [-C DIR] [-i INPUT] -- PROGRAM [ARGS...]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Sample {
  double ms;
  long maxrss_kb;
};

bool run_once(char** argv, const char* dir, const char* input, Sample* s) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (dir && ::chdir(dir) != 0) _exit(127);
    int null = ::open("/dev/null", O_RDWR);
    int in = input ? ::open(input, O_RDONLY) : null;
    if (in < 0) _exit(127);
    ::dup2(in, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (::wait4(pid, &status, 0, &ru) != pid) return false;
  auto t1 = std::chrono::steady_clock::now();
  s->ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  s->maxrss_kb = ru.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_time: %s ended with status %d\n", argv[0], status);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 11, warmups = 2;
  const char* dir = nullptr;
  const char* input = nullptr;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (i + 1 >= argc) break;
    if (!std::strcmp(argv[i], "-r"))
      runs = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "-w"))
      warmups = std::max(0, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "-C"))
      dir = argv[++i];
    else if (!std::strcmp(argv[i], "-i"))
      input = argv[++i];
  }
  if (i + 1 >= argc) {
    std::fprintf(
        stderr,
        "usage: bench_time [-r RUNS] [-w WARMUPS] [-C DIR] [-i INPUT] -- PROGRAM [ARGS...]\n");
    return 2;
  }
  char** prog = argv + i + 1;
  std::vector<double> ms;
  long maxrss = 0;
  for (int r = 0; r < warmups + runs; ++r) {
    Sample s{};
    if (!run_once(prog, dir, input, &s)) return 1;
    if (r < warmups) continue;
    ms.push_back(s.ms);
    maxrss = std::max(maxrss, s.maxrss_kb);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("median_ms=%.2f min_ms=%.2f max_ms=%.2f maxrss_kb=%ld runs=%d\n", ms[ms.size() / 2],
              ms.front(), ms.back(), maxrss, runs);
  return 0;
}
