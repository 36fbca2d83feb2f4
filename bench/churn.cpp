// bench_churn: tapperd's memory under a long churn of callers from many addresses.
// Clients connect from SOURCES addresses in turn (half 127.1.x.y, half IPv6
// addresses each in a /64 of its own under 2001:db8::/48), send one query, read the
// reply and close, for SECONDS; with -d the tool is also the name server on
// 127.0.0.1:53 that tapperd -l asks, answering each PTR query at once with a name of
// the address, except for one source in 50 (never answered, so that queries time
// out) and one in 50 (a name the C library refuses). The resident set of process
// PID (all of it, and its anonymous part) and its threads are sampled: cold (before
// any query), at the start (after one query from every source, once the first use
// of each table has been paid), every INTERVAL seconds, and SETTLE seconds after the
// churn. The last line says how far each part grew from the start:
//
//   bench_churn -p PORT -w PID [-n SOURCES] [-c CLIENTS] [-t SECONDS] [-i INTERVAL]
//               [-s SETTLE] [-q QUERY] [-d]
//
// It runs inside a private network namespace (bench/churn-memory makes it) whose
// loopback has 2001:db8::/48 as a local route: the IPv6 sources are bound with
// IPV6_FREEBIND.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  int port = 0;
  pid_t pid = 0;
  int sources = 500;
  int clients = 64;
  double seconds = 600;
  double interval = 30;
  double settle = 5;
  std::string query = "churn";
  bool dns = false;
};

// Source `i`: even ones IPv4, odd ones IPv6, each its own caller address.
sockaddr_storage source_address(int i) {
  sockaddr_storage s{};
  int n = i / 2;
  if (i % 2 == 0) {
    auto* a = reinterpret_cast<sockaddr_in*>(&s);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(0x7F010000u | static_cast<uint32_t>(n + 1));  // 127.1.x.y
  } else {
    auto* a = reinterpret_cast<sockaddr_in6*>(&s);
    a->sin6_family = AF_INET6;
    unsigned char b[16] = {0x20,
                           0x01,
                           0x0d,
                           0xb8,
                           0,
                           0,
                           static_cast<unsigned char>(n >> 8),
                           static_cast<unsigned char>(n),
                           0,
                           0,
                           0,
                           0,
                           0,
                           0,
                           0,
                           1};
    std::memcpy(&a->sin6_addr, b, 16);  // 2001:db8:0:N::1
  }
  return s;
}

// One query from `source` to the server on loopback; false when it failed.
bool one_query(const Options& o, const sockaddr_storage& source) {
  bool v6 = source.ss_family == AF_INET6;
  int s = ::socket(source.ss_family, SOCK_STREAM, 0);
  if (s < 0) return false;
  int on = 1;
  if (v6) ::setsockopt(s, IPPROTO_IPV6, IPV6_FREEBIND, &on, sizeof on);
  sockaddr_storage to{};
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&to);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    a->sin6_port = htons(static_cast<uint16_t>(o.port));
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&to);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a->sin_port = htons(static_cast<uint16_t>(o.port));
  }
  socklen_t length = v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  const std::string line = o.query + "\r\n";
  bool ok = ::bind(s, reinterpret_cast<const sockaddr*>(&source), length) == 0 &&
            ::connect(s, reinterpret_cast<const sockaddr*>(&to), length) == 0 &&
            ::send(s, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size());
  long got = 0;
  char buf[16384];
  for (ssize_t n; ok && (n = ::recv(s, buf, sizeof buf, 0)) != 0;) {
    if (n < 0) ok = false;
    got += n;
  }
  ::close(s);
  return ok && got > 0;
}

// ---- the name server

// The source whose PTR owner name `q` is (as in the question, lower case): its
// number, or -1.
int source_of_ptr(const std::string& q) {
  unsigned v[4];
  char tail[16];
  if (std::sscanf(q.c_str(), "%u.%u.%u.%u.%15s", &v[0], &v[1], &v[2], &v[3], tail) == 5 &&
      std::strcmp(tail, "in-addr.arpa") == 0) {
    if (v[3] != 127 || v[2] != 1 || v[0] > 255 || v[1] > 255) return -1;
    int n = int(v[1] << 8 | v[0]) - 1;
    return n >= 0 ? 2 * n : -1;
  }
  if (q.size() != 64 + 8 || q.compare(64, 8, "ip6.arpa") != 0) return -1;
  unsigned char b[16];
  for (int k = 0; k < 32; ++k) {  // nibbles, the last one first
    char c = q[std::size_t(2 * k)];
    int nibble = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (nibble < 0) return -1;
    unsigned char& byte = b[15 - k / 2];
    byte =
        k % 2 ? static_cast<unsigned char>(byte | nibble << 4) : static_cast<unsigned char>(nibble);
  }
  sockaddr_storage s = source_address(1);
  const unsigned char* first = reinterpret_cast<sockaddr_in6*>(&s)->sin6_addr.s6_addr;
  for (int k = 0; k < 16; ++k)
    if (k != 6 && k != 7 && b[k] != first[k]) return -1;
  return 2 * (b[6] << 8 | b[7]) + 1;
}

// Answers PTR queries on 127.0.0.1:53 until `*stop`.
void serve_names(const std::atomic<bool>* stop) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(53);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tick = {0, 200000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::perror("bench_churn: name server on 127.0.0.1:53");
    std::exit(1);
  }
  while (!*stop) {
    unsigned char m[512];
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    ssize_t n = ::recvfrom(fd, m, sizeof m, 0, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n < 17) continue;
    std::string q;  // the question's name, dotted, lower case
    std::size_t p = 12;
    while (p < std::size_t(n) && m[p] != 0 && p + 1 + m[p] < std::size_t(n)) {
      if (!q.empty()) q += '.';
      for (int k = 1; k <= m[p]; ++k) q += char(std::tolower(m[p + k]));
      p += 1 + m[p];
    }
    std::size_t end = p + 5;  // the root label, type and class
    if (end > std::size_t(n)) continue;
    int source = source_of_ptr(q);
    if (source >= 0 && source % 50 == 7) continue;  // never answered
    unsigned char r[600];
    std::memcpy(r, m, end);
    r[2] = 0x84 | (m[2] & 1);   // a response, authoritative, RD as asked
    r[3] = source < 0 ? 3 : 0;  // no such name for what is not a source
    r[4] = 0, r[5] = 1, r[6] = 0, r[7] = source < 0 ? 0 : 1;
    std::memset(r + 8, 0, 4);
    std::size_t length = end;
    if (source >= 0) {
      char name[64];
      std::snprintf(name, sizeof name, source % 50 == 13 ? "bad name %d.churn" : "host-%d.churn",
                    source);
      const unsigned char rr[] = {0xC0, 12, 0, 12, 0, 1, 0, 0, 0, 60};  // PTR IN, TTL 60
      std::memcpy(r + length, rr, sizeof rr);
      length += sizeof rr;
      std::size_t rdlength_at = length;
      length += 2;
      for (const char* label = name; *label;) {
        const char* dot = std::strchr(label, '.');
        std::size_t l = dot ? std::size_t(dot - label) : std::strlen(label);
        r[length++] = static_cast<unsigned char>(l);
        std::memcpy(r + length, label, l);
        length += l;
        label += l + (dot ? 1 : 0);
      }
      r[length++] = 0;
      std::size_t rdlength = length - rdlength_at - 2;
      r[rdlength_at] = static_cast<unsigned char>(rdlength >> 8);
      r[rdlength_at + 1] = static_cast<unsigned char>(rdlength);
    }
    ::sendto(fd, r, length, 0, reinterpret_cast<sockaddr*>(&from), fl);
  }
  ::close(fd);
}

// ---- the churn

// The resident set of process `pid` in KiB, all of it and its anonymous part (the
// heap, stacks: where a leak grows; the rest is the program's and libraries' pages
// from their files, which the kernel may drop and read again), and its threads;
// -1 when it is gone.
struct usage_now {
  long rss_kb = -1;
  long anon_kb = -1;
  long threads = -1;
};
usage_now usage_of(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  usage_now u;
  std::FILE* f = std::fopen(path, "r");
  if (!f) return u;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    std::sscanf(line, "VmRSS: %ld", &u.rss_kb);
    std::sscanf(line, "RssAnon: %ld", &u.anon_kb);
    std::sscanf(line, "Threads: %ld", &u.threads);
  }
  std::fclose(f);
  return u;
}

// Queries from sources next++ (modulo o.sources) on o.clients threads, until `end`
// or, with `once`, until every source has asked once. Returns the failures; adds the
// queries made to `*made`.
long churn(const Options& o, Clock::time_point end, bool once, std::atomic<long>* made) {
  std::atomic<long> next{0}, failed{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < o.clients; ++c)
    threads.emplace_back([&] {
      for (;;) {
        long i = next++;
        if (once ? i >= o.sources : Clock::now() >= end) return;
        if (!one_query(o, source_address(int(i % o.sources)))) ++failed;
        ++*made;
      }
    });
  for (auto& t : threads) t.join();
  return failed;
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: bench_churn -p PORT -w PID [-n SOURCES] [-c CLIENTS] [-t SECONDS] "
               "[-i INTERVAL] [-s SETTLE] [-q QUERY] [-d]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  int pid = 0;
  const struct {
    const char* flag;
    int* number;
    double* seconds;
    std::string* text;
  } values[] = {
      {"-p", &o.port, nullptr, nullptr},    {"-w", &pid, nullptr, nullptr},
      {"-n", &o.sources, nullptr, nullptr}, {"-c", &o.clients, nullptr, nullptr},
      {"-t", nullptr, &o.seconds, nullptr}, {"-i", nullptr, &o.interval, nullptr},
      {"-s", nullptr, &o.settle, nullptr},  {"-q", nullptr, nullptr, &o.query},
  };
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-d") == 0) {
      o.dns = true;
      continue;
    }
    auto v = std::find_if(std::begin(values), std::end(values),
                          [&](const auto& f) { return std::strcmp(f.flag, argv[i]) == 0; });
    if (v == std::end(values) || i + 1 >= argc) usage();
    const char* value = argv[++i];
    if (v->number) *v->number = std::atoi(value);
    if (v->seconds) *v->seconds = std::atof(value);
    if (v->text) *v->text = value;
  }
  o.pid = pid;
  o.sources = std::clamp(o.sources, 2, 2000);
  o.clients = std::max(1, o.clients);
  o.interval = std::max(1.0, o.interval);
  if (o.port <= 0 || o.pid <= 0) usage();
  std::atomic<bool> stop{false};
  std::thread names;
  if (o.dns) names = std::thread(serve_names, &stop);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  usage_now cold = usage_of(o.pid);
  std::atomic<long> made{0};
  long failed = churn(o, Clock::now(), true, &made);
  usage_now start = usage_of(o.pid);
  auto show = [&](const char* at, const usage_now& u) {
    std::printf("%s rss_kb=%ld anon_kb=%ld threads=%ld queries=%ld\n", at, u.rss_kb, u.anon_kb,
                u.threads, made.load());
  };
  std::printf("cold rss_kb=%ld anon_kb=%ld threads=%ld\n", cold.rss_kb, cold.anon_kb, cold.threads);
  show("t=0", start);
  auto t0 = Clock::now();
  auto finish =
      t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
  long most = start.rss_kb;
  while (Clock::now() < finish) {
    auto until = std::min(finish, Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(o.interval)));
    failed += churn(o, until, false, &made);
    usage_now u = usage_of(o.pid);
    most = std::max(most, u.rss_kb);
    char at[32];
    std::snprintf(at, sizeof at, "t=%.0f",
                  std::chrono::duration<double>(Clock::now() - t0).count());
    show(at, u);
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(o.settle));
  usage_now end = usage_of(o.pid);
  stop = true;
  if (names.joinable()) names.join();
  auto growth = [](long from, long to) {
    return from > 0 ? 100.0 * double(to - from) / double(from) : 0.0;
  };
  std::printf(
      "churn sources=%d seconds=%.0f queries=%ld failed=%ld cold_kb=%ld start_kb=%ld "
      "peak_kb=%ld end_kb=%ld growth_pct=%.2f anon_start_kb=%ld anon_end_kb=%ld "
      "anon_growth_pct=%.2f\n",
      o.sources, o.seconds, made.load(), failed, cold.rss_kb, start.rss_kb, most, end.rss_kb,
      growth(start.rss_kb, end.rss_kb), start.anon_kb, end.anon_kb,
      growth(start.anon_kb, end.anon_kb));
  return end.rss_kb < 0 ? 1 : 0;
}
