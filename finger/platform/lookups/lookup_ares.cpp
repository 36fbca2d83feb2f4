// name_lookups on c-ares (lookup.h).
//
// One thread looks each new request up in the hosts file first, through a c-ares
// channel that reads only the file ("f": it answers before the call returns, and
// reads /etc/hosts afresh each time), then runs a second channel that asks only the
// name servers (from /etc/resolv.conf), for the addresses the file does not name,
// in a poll loop of its own. New requests wake the loop through an eventfd; answers
// are put into the table under its lock and announced on the ready eventfd. A
// query's timeout and tries are set so that it ends by itself within its budget
// (4 s, inside the room's 5 s), so every query in flight, forgotten or not, comes
// back to free its place in the table.
//
// Answers are those the system's getnameinfo(NI_NAMEREQD) gives with "hosts: files
// dns": the hosts file's first name for the address as it stands (for an IPv4
// address, from a line of the address or of its v4-mapped form, as the C library
// reads it), and a name server's PTR name only where the C library takes it as a
// host name (labels of letters, digits, '-' and '_', not beginning with '-'); a name
// as long as NI_MAXHOST or longer is no name, as getnameinfo's buffer would not
// hold it.
#include <ares.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/lookups/lookup.h"
#include "platform/lookups/lookup_table.h"

namespace {

// Queries in flight at most. Each is a few hundred bytes inside c-ares and shares
// the channel's one socket per name server, so the bound can be well above the
// room's 512 slots: queries whose callers have gone stay in flight until they end
// (at most 4 s), and only 1024 distinct never-answering addresses within that time
// fill the table.
constexpr int kMaxQueries = 1024;
// From one source: an IPv4 address asks one address at a time anyway; an IPv6 /64
// has any number, and 8 of them in flight is as far as it gets (a flood from 128
// /64s is then needed to fill the table).
constexpr int kPerSource = 8;
constexpr int kTries = 2;  // one more send after a lost datagram

void signal(int fd) {  // an eventfd
  uint64_t one = 1;
  if (::write(fd, &one, sizeof one) < 0) {
    // Only a counter at its maximum fails, and then the descriptor is readable.
  }
}

void drain(int fd) {
  uint64_t n;
  while (::read(fd, &n, sizeof n) > 0) {
  }
}

// True for a name the C library's resolver takes from a PTR answer.
bool host_name_ok(const char* name) {
  std::size_t length = std::strlen(name);
  if (length == 0 || length >= NI_MAXHOST || name[0] == '-') return false;
  bool label_empty = true;
  for (const char* p = name; *p; ++p) {
    char c = *p;
    if (c == '.') {
      if (label_empty) return false;
      label_empty = true;
      continue;
    }
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
    label_empty = false;
  }
  return true;
}

// The resolver's own sockets are never handed to a command's shell.
int close_on_exec(ares_socket_t fd, int, void*) {
  return ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0 ? ARES_SUCCESS : -1;
}

// The address as c-ares takes it.
struct raw_address {
  const void* bytes;
  int length;
  int family;
};
raw_address raw(const net_address& a) {
  return a.family == 4 ? raw_address{a.bytes, 4, AF_INET} : raw_address{a.bytes, 16, AF_INET6};
}

class ares_lookups final : public name_lookups {
 public:
  explicit ares_lookups(int slots) : table_(slots, kMaxQueries, kPerSource) {}
  ~ares_lookups() override;
  bool start(const resolver_setup* setup);

  void begin(int slot, const net_address& a) override {
    lookup_table::begun b;
    {
      std::lock_guard<std::mutex> hold(lock_);
      b = table_.begin(slot, a);
    }
    if (b == lookup_table::begun::answered) signal(ready_);
    if (b == lookup_table::begun::waiting) signal(wake_);
  }
  void forget(int slot) override {
    std::lock_guard<std::mutex> hold(lock_);
    table_.forget(slot);
  }
  bool take(int slot, bool* found, std::string* name) override {
    std::lock_guard<std::mutex> hold(lock_);
    return table_.take(slot, found, name);
  }
  int ready_fd() const override { return ready_; }
  void drain() override { ::drain(ready_); }

 private:
  bool open_channels(const resolver_setup* setup);
  bool hosts_name(const net_address& a, std::string* name);
  void run();
  bool check_hosts();
  bool start_queries();
  void wait_and_process();
  static void dns_answer(void* arg, int status, int timeouts, struct hostent* host);

  std::mutex lock_;
  lookup_table table_;
  bool stopping_ = false;
  int ready_ = -1;  // readable: answers are in
  int wake_ = -1;   // readable: requests wait for the loop
  bool library_ = false;
  ares_channel files_ = nullptr;  // the hosts file only
  ares_channel dns_ = nullptr;    // the name servers only
  struct {
    bool found = false;
    std::string name;
  } hosts_answer_;  // where the files channel's callback puts its answer
  std::thread thread_;
  // The argument of each query's callback.
  struct pending {
    ares_lookups* self;
    int query;
  } pending_[kMaxQueries];
};

// Opens a channel that asks only the name servers, each waiting `timeout_ms` on the
// first try; the number of name servers it asks in `*servers`.
bool open_dns_channel(ares_channel* channel, int timeout_ms, const resolver_setup* setup,
                      int* servers) {
  ares_options o = {};
  o.timeout = timeout_ms;
  o.tries = kTries;
  o.lookups = const_cast<char*>("b");
  if (ares_init_options(channel, &o, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_LOOKUPS) !=
      ARES_SUCCESS)
    return false;
  ares_set_socket_callback(*channel, close_on_exec, nullptr);
  if (setup) {
    char server[32];
    std::snprintf(server, sizeof server, "127.0.0.1:%u", static_cast<unsigned>(setup->port));
    if (ares_set_servers_ports_csv(*channel, server) != ARES_SUCCESS) return false;
  }
  *servers = 0;
  ares_addr_node* list = nullptr;
  if (ares_get_servers(*channel, &list) == ARES_SUCCESS)
    for (ares_addr_node* n = list; n; n = n->next) ++*servers;
  ares_free_data(list);
  return true;
}

bool ares_lookups::open_channels(const resolver_setup* setup) {
  ares_options o = {};
  o.lookups = const_cast<char*>("f");
  if (ares_init_options(&files_, &o, ARES_OPT_LOOKUPS) != ARES_SUCCESS) return false;
  int budget = setup ? setup->budget_ms : resolver_setup().budget_ms;
  int servers = 0;
  // Each name server is tried kTries times, the timeout doubling at each round:
  // the first try gets budget / (servers * (2^kTries - 1)), at least 50 ms (so
  // the budget holds for up to 26 name servers).
  auto timeout = [&](int n) {
    return std::max(50, budget / (std::max(n, 1) * ((1 << kTries) - 1)));
  };
  int assumed = 1;
  if (!open_dns_channel(&dns_, timeout(assumed), setup, &servers)) return false;
  if (servers > assumed) {
    ares_destroy(dns_);
    dns_ = nullptr;
    if (!open_dns_channel(&dns_, timeout(servers), setup, &servers)) return false;
  }
  return true;
}

bool ares_lookups::start(const resolver_setup* setup) {
  for (int q = 0; q < kMaxQueries; ++q) pending_[q] = {this, q};
  ready_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (ready_ < 0 || wake_ < 0) return false;
  if (ares_library_init(ARES_LIB_INIT_ALL) != ARES_SUCCESS) {
    errno = ENOMEM;
    return false;
  }
  library_ = true;
  if (!open_channels(setup)) {
    if (errno == 0) errno = ENOMEM;
    return false;
  }
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    errno = e.code().value();
    return false;
  }
  return true;
}

ares_lookups::~ares_lookups() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    signal(wake_);
    thread_.join();
  }
  // Queries still in flight end here, their callbacks told ARES_EDESTRUCTION.
  if (dns_) ares_destroy(dns_);
  if (files_) ares_destroy(files_);
  if (library_) ares_library_cleanup();
  if (ready_ >= 0) ::close(ready_);
  if (wake_ >= 0) ::close(wake_);
}

void ares_lookups::run() {
  // Signals are the event loop's business, never the lookup thread's.
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (stopping_) return;
    }
    // Until no request is left for the hosts file and none may start a query.
    bool checked = check_hosts();
    bool started = start_queries();
    if (checked || started) continue;
    wait_and_process();
  }
}

// The hosts file's name for `a`: the files channel answers before the call
// returns. An IPv4 address not named is looked for again in its v4-mapped form.
bool ares_lookups::hosts_name(const net_address& a, std::string* name) {
  auto answer = [](void* arg, int status, int, struct hostent* host) {
    auto* self = static_cast<ares_lookups*>(arg);
    if (status != ARES_SUCCESS || !host || !host->h_name || std::strlen(host->h_name) >= NI_MAXHOST)
      return;
    self->hosts_answer_.found = true;
    self->hosts_answer_.name = host->h_name;
  };
  hosts_answer_.found = false;
  raw_address r = raw(a);
  ares_gethostbyaddr(files_, r.bytes, r.length, r.family, answer, this);
  if (!hosts_answer_.found && a.family == 4) {
    unsigned char mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    std::memcpy(mapped + 12, a.bytes, 4);
    ares_gethostbyaddr(files_, mapped, 16, AF_INET6, answer, this);
  }
  if (hosts_answer_.found) *name = hosts_answer_.name;
  return hosts_answer_.found;
}

// Looks the oldest request not yet checked up in the hosts file; false when none.
bool ares_lookups::check_hosts() {
  net_address a;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (table_.next_unchecked(&a) < 0) return false;
  }
  std::string name;
  bool found = hosts_name(a, &name);
  int answered;
  {
    std::lock_guard<std::mutex> hold(lock_);
    answered = table_.hosts_checked(a, found, name);
  }
  if (answered > 0) signal(ready_);
  return true;
}

// Sends the queries that may start now; false when none.
bool ares_lookups::start_queries() {
  bool any = false;
  for (;;) {
    net_address a;
    int q;
    {
      std::lock_guard<std::mutex> hold(lock_);
      q = table_.start_next(&a);
    }
    if (q < 0) return any;
    any = true;
    raw_address r = raw(a);
    ares_gethostbyaddr(dns_, r.bytes, r.length, r.family, dns_answer, &pending_[q]);
  }
}

void ares_lookups::dns_answer(void* arg, int status, int, struct hostent* host) {
  auto* p = static_cast<pending*>(arg);
  bool found = status == ARES_SUCCESS && host && host->h_name && host_name_ok(host->h_name);
  std::string name = found ? host->h_name : "";
  int answered;
  {
    std::lock_guard<std::mutex> hold(p->self->lock_);
    answered = p->self->table_.finish(p->query, found, name);
  }
  if (answered > 0) signal(p->self->ready_);
}

// Waits for the name servers' sockets, the next timeout or a new request, and lets
// c-ares handle what came.
void ares_lookups::wait_and_process() {
  ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
  int bits = ares_getsock(dns_, sockets, ARES_GETSOCK_MAXNUM);
  struct pollfd fds[1 + ARES_GETSOCK_MAXNUM];
  fds[0] = {wake_, POLLIN, 0};
  int n = 1;
  for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
    short events = 0;
    if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
    if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
    if (events) fds[n++] = {sockets[i], events, 0};
  }
  struct timeval tv;
  struct timeval* next = ares_timeout(dns_, nullptr, &tv);
  int timeout_ms = next ? static_cast<int>(next->tv_sec * 1000 + (next->tv_usec + 999) / 1000) : -1;
  if (::poll(fds, static_cast<nfds_t>(n), timeout_ms) < 0) return;  // EINTR: look again
  if (fds[0].revents) ::drain(wake_);
  bool processed = false;
  for (int i = 1; i < n; ++i) {
    if (!fds[i].revents) continue;
    bool in = fds[i].revents & (POLLIN | POLLERR | POLLHUP);
    bool out = fds[i].revents & POLLOUT;
    ares_process_fd(dns_, in ? fds[i].fd : ARES_SOCKET_BAD, out ? fds[i].fd : ARES_SOCKET_BAD);
    processed = true;
  }
  if (!processed) ares_process_fd(dns_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // timeouts
}

}  // namespace

std::unique_ptr<name_lookups> start_name_lookups(int slots, const resolver_setup* setup) {
  auto l = std::make_unique<ares_lookups>(slots);
  errno = 0;
  if (!l->start(setup)) {
    int err = errno ? errno : ENOMEM;
    l.reset();
    errno = err;
    return nullptr;
  }
  return l;
}
