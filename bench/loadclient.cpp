// bench_load: the finger load client. Each of N clients connects to a server on
// loopback, sends one query line, reads the reply to its end and closes, again and
// again for a fixed time; a run reports queries per second and the median (p50)
// and 99th-percentile (p99) time of one whole query. Several runs give one line
// each and a last line with the medians of the runs.
//
//   bench_load -p PORT [-h 127.0.0.1] [-q QUERY] [-c CLIENTS] [-t SECONDS]
//              [-r RUNS] [-m MIN_REPLY_BYTES] [-A ADDRESSES] [-S SILENT]
//              [-R SLOW_READERS] [-N NON_READERS] [-Q HOSTILE_QUERY]
//
// -A spreads the clients over ADDRESSES loopback addresses, as real callers come from
// many: client k calls from 127.0.0.(1 + k % ADDRESSES), and so does the k-th hostile
// caller. Without it everyone calls from the address the system picks (127.0.0.1 on
// loopback), one source.
//
// -S, -R and -N hold hostile callers open beside the load for the whole of every
// run: SILENT connections that never send anything, SLOW_READERS callers that ask
// for QUERY with a 4 KiB window and read one byte a second, and NON_READERS callers
// that ask for HOSTILE_QUERY (default QUERY; a large reply, say) with a 4 KiB window
// and read nothing. A connection the server closes is opened again at once, so the
// server always has them.
//
// A query counts as an error (and not in the figures) when the connection fails,
// is reset, or the reply is shorter than MIN_REPLY_BYTES (default 1).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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
  std::string host = "127.0.0.1";
  int port = 0;
  std::string query = "bench";
  int clients = 1;
  int addresses = 0;  // 0: the system's choice of source address
  double seconds = 2.0;
  int runs = 5;
  long min_bytes = 1;
  int silent = 0;
  int slow_readers = 0;
  int non_readers = 0;
  std::string hostile_query;  // what the non-readers ask for; empty: `query`
};

struct ClientResult {
  std::vector<double> latencies_us;
  long errors = 0;
  long bytes = 0;
};

// The source address of the k-th client or hostile caller (address 0: the system's
// choice).
sockaddr_in source_of(const Options& o, int k) {
  sockaddr_in from{};
  from.sin_family = AF_INET;
  if (o.addresses > 0) from.sin_addr.s_addr = htonl(0x7F000001u + uint32_t(k % o.addresses));
  return from;
}

// A TCP socket that will call from `from`.
int socket_from(const sockaddr_in& from) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s >= 0 && from.sin_addr.s_addr != 0) {
    // The port is chosen at the connect, for the destination: bound ports would run
    // out under TIME_WAIT.
    int on = 1;
    ::setsockopt(s, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    ::bind(s, reinterpret_cast<const sockaddr*>(&from), sizeof from);
  }
  return s;
}

// One query from `from`; returns the reply's length, or -1 on failure.
long one_query(const sockaddr_in& to, const sockaddr_in& from, const std::string& line) {
  int s = socket_from(from);
  if (s < 0) return -1;
  long total = -1;
  if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
      ::send(s, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size())) {
    char buf[65536];
    total = 0;
    for (;;) {
      ssize_t n = ::recv(s, buf, sizeof buf, 0);
      if (n == 0) break;
      if (n < 0) {
        total = -1;
        break;
      }
      total += n;
    }
  }
  ::close(s);
  return total;
}

void client_loop(const Options& o, const sockaddr_in& to, int k, Clock::time_point end,
                 ClientResult* r) {
  const std::string line = o.query + "\r\n";
  const sockaddr_in from = source_of(o, k);
  r->latencies_us.reserve(1 << 16);
  while (Clock::now() < end) {
    auto t0 = Clock::now();
    long n = one_query(to, from, line);
    auto t1 = Clock::now();
    if (n < o.min_bytes) {
      ++r->errors;
      continue;
    }
    r->bytes = n;
    r->latencies_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
}

struct RunFigures {
  double qps, p50, p99;
  long ok, errors, bytes;
};

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  size_t k = size_t(p * double(v.size() - 1) + 0.5);
  std::nth_element(v.begin(), v.begin() + long(k), v.end());
  return v[k];
}

RunFigures one_run(const Options& o, const sockaddr_in& to) {
  std::vector<ClientResult> results(size_t(o.clients));
  std::vector<std::thread> threads;
  auto start = Clock::now();
  auto end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
  for (int i = 0; i < o.clients; ++i)
    threads.emplace_back(client_loop, std::cref(o), std::cref(to), i, end, &results[size_t(i)]);
  for (auto& t : threads) t.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  RunFigures f{};
  for (auto& r : results) {
    all.insert(all.end(), r.latencies_us.begin(), r.latencies_us.end());
    f.errors += r.errors;
    if (r.bytes) f.bytes = r.bytes;
  }
  f.ok = long(all.size());
  f.qps = double(f.ok) / elapsed;
  f.p50 = percentile(all, 0.50);
  f.p99 = percentile(all, 0.99);
  return f;
}

// Keeps o.silent silent callers, o.slow_readers slow readers and o.non_readers
// non-readers connected until `*stop`.
void hold_hostile_callers(const Options& o, const sockaddr_in& to, const std::atomic<bool>* stop) {
  const std::string line = o.query + "\r\n";
  const std::string hostile = (o.hostile_query.empty() ? o.query : o.hostile_query) + "\r\n";
  int total = o.silent + o.slow_readers + o.non_readers;
  const int readers_end = o.silent + o.slow_readers;  // then the non-readers
  std::vector<int> fds(size_t(total), -1);
  auto open_one = [&](int i) {
    int s = socket_from(source_of(o, i));
    if (i >= o.silent) {
      int window = 4096;
      ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    }
    if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      ::close(s);
      return -1;
    }
    const std::string& q = i >= readers_end ? hostile : line;
    if (i >= o.silent) ::send(s, q.data(), q.size(), MSG_NOSIGNAL);
    return s;
  };
  auto last_read = Clock::now();
  while (!*stop) {
    bool read_now = Clock::now() - last_read >= std::chrono::seconds(1);
    if (read_now) last_read = Clock::now();
    for (int i = 0; i < total; ++i) {
      if (fds[size_t(i)] < 0) fds[size_t(i)] = open_one(i);
      int s = fds[size_t(i)];
      if (s < 0) continue;
      char c;
      // A silent caller and a non-reader only look whether they were closed (a
      // non-reader's reply stays unread); a slow reader reads a byte.
      bool peek = i < o.silent || i >= readers_end;
      ssize_t n = (peek || read_now) ? ::recv(s, &c, 1, MSG_DONTWAIT | (peek ? MSG_PEEK : 0)) : -1;
      // A non-reader's unread reply hides the server's close from the peek: the
      // connection's state tells it.
      tcp_info ti{};
      socklen_t tl = sizeof ti;
      bool closed_by_server = i >= readers_end &&
                              ::getsockopt(s, IPPROTO_TCP, TCP_INFO, &ti, &tl) == 0 &&
                              ti.tcpi_state == TCP_CLOSE_WAIT;
      if (n == 0 || closed_by_server ||
          (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != 0)) {
        ::close(s);
        fds[size_t(i)] = -1;
      }
      errno = 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (int s : fds)
    if (s >= 0) ::close(s);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: bench_load -p PORT [-h HOST] [-q QUERY] [-c CLIENTS] [-t SECONDS] "
               "[-r RUNS] [-m MIN_REPLY_BYTES] [-A ADDRESSES] [-S SILENT] [-R SLOW_READERS] "
               "[-N NON_READERS] [-Q HOSTILE_QUERY]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) usage();
    const char* v = argv[++i];
    if (a == "-p")
      o.port = std::atoi(v);
    else if (a == "-h")
      o.host = v;
    else if (a == "-q")
      o.query = v;
    else if (a == "-c")
      o.clients = std::max(1, std::atoi(v));
    else if (a == "-t")
      o.seconds = std::atof(v);
    else if (a == "-r")
      o.runs = std::max(1, std::atoi(v));
    else if (a == "-m")
      o.min_bytes = std::atol(v);
    else if (a == "-A")
      o.addresses = std::min(254, std::max(0, std::atoi(v)));
    else if (a == "-S")
      o.silent = std::max(0, std::atoi(v));
    else if (a == "-R")
      o.slow_readers = std::max(0, std::atoi(v));
    else if (a == "-N")
      o.non_readers = std::max(0, std::atoi(v));
    else if (a == "-Q")
      o.hostile_query = v;
    else
      usage();
  }
  if (o.port <= 0) usage();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(o.port));
  if (::inet_pton(AF_INET, o.host.c_str(), &to.sin_addr) != 1) usage();

  std::atomic<bool> stop_holding{false};
  std::thread holder;
  if (o.silent + o.slow_readers + o.non_readers > 0) {
    holder = std::thread(hold_hostile_callers, std::cref(o), std::cref(to), &stop_holding);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // all of them in place
  }
  std::vector<double> qps, p50, p99;
  long errors = 0, bytes = 0;
  for (int r = 0; r < o.runs; ++r) {
    RunFigures f = one_run(o, to);
    std::printf("run=%d qps=%.0f p50_us=%.1f p99_us=%.1f ok=%ld errors=%ld reply_bytes=%ld\n",
                r + 1, f.qps, f.p50, f.p99, f.ok, f.errors, f.bytes);
    qps.push_back(f.qps);
    p50.push_back(f.p50);
    p99.push_back(f.p99);
    errors += f.errors;
    if (f.bytes) bytes = f.bytes;
  }
  stop_holding = true;
  if (holder.joinable()) holder.join();
  std::printf("median qps=%.0f p50_us=%.1f p99_us=%.1f errors=%ld reply_bytes=%ld\n", median(qps),
              median(p50), median(p99), errors, bytes);
  return 0;
}
