// The tests' name server: one UDP socket, one thread, a table of PTR answers.
#include "support/fakedns.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

constexpr uint16_t kTypePtr = 12;
constexpr uint16_t kClassIn = 1;

// The cast to unsigned char matters because tolower is undefined for a negative char, and name
// bytes of 0x80 and above may be negative.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Writes the low 16 bits of `v`, high byte first, as DNS wants them: 0xC00C goes out as C0 then
// 0C.
void put16(std::string* out, unsigned v) {
  out->push_back(static_cast<char>(v >> 8 & 0xFF));
  out->push_back(static_cast<char>(v & 0xFF));
}

unsigned get16(const unsigned char* p) { return static_cast<unsigned>(p[0]) << 8 | p[1]; }

// `name` in the wire form: each label behind its length, then the root.
std::string wire_name(const std::string& name) {
  // "a.bc" becomes 1 'a' 2 'b' 'c' 0. A trailing dot adds no label, because `start` has then
  // reached the end, and an empty name is the root byte alone.
  std::string out;
  std::size_t start = 0;
  while (start < name.size()) {
    std::size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    out.push_back(static_cast<char>(dot - start));
    out.append(name, start, dot - start);
    start = dot + 1;
  }
  out.push_back('\0');
  return out;
}

long long now_ms() {
  using namespace std::chrono;
  // The steady clock keeps the delays right when the wall clock is set during a test.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// The text is tried as IPv4, then as IPv6, whose 16 bytes set the size of `b`. Both loops start at
// the last byte, since a reverse name puts the most specific part first.
std::string reverse_name(const std::string& address) {
  unsigned char b[16];
  char piece[8];
  std::string out;
  if (::inet_pton(AF_INET, address.c_str(), b) == 1) {
    for (int i = 3; i >= 0; --i) {
      std::snprintf(piece, sizeof piece, "%u.", b[i]);
      out += piece;
    }
    return out + "in-addr.arpa";
  }
  if (::inet_pton(AF_INET6, address.c_str(), b) == 1) {
    for (int i = 15; i >= 0; --i) {
      // The low half of each byte comes first: a last byte of 0x25 gives "5.2.".
      std::snprintf(piece, sizeof piece, "%x.%x.", b[i] & 0xF, b[i] >> 4);
      out += piece;
    }
    return out + "ip6.arpa";
  }
  return "";
}

FakeDns::FakeDns(std::vector<FakePtr> table, int port) {
  // Rows are keyed by owner name, so two spellings of one address share a key and the later row
  // wins. The table is filled before the thread starts and not changed afterwards.
  for (auto& row : table) {
    std::string owner = reverse_name(row.address);
    if (owner.empty()) throw std::runtime_error("FakeDns: not an address: " + row.address);
    by_name_[owner] = std::move(row);
  }
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  stop_ = ::eventfd(0, EFD_CLOEXEC);
  sockaddr_in in = {};
  in.sin_family = AF_INET;
  in.sin_port = htons(static_cast<uint16_t>(port));
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof in;
  if (fd_ < 0 || stop_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&in), &len) != 0) {
    // errno is turned into text before the closes, which may overwrite it. The descriptors are
    // closed by hand because the destructor does not run when a constructor throws.
    std::string why = std::strerror(errno);
    if (fd_ >= 0) ::close(fd_);
    if (stop_ >= 0) ::close(stop_);
    throw std::runtime_error("FakeDns: cannot bind 127.0.0.1:" + std::to_string(port) + ": " + why);
  }
  // getsockname has replaced the requested port with the bound one, which is how port 0 becomes a
  // real number.
  port_ = ntohs(in.sin_port);
  // The thread starts last, when the members serve() uses are set and nothing after it can throw.
  thread_ = std::thread([this] { serve(); });
}

FakeDns::~FakeDns() {
  uint64_t one = 1;
  // The write makes `stop_` readable and so wakes poll in serve(). Without it the join would wait
  // forever, hence the abort. The descriptors are closed only after the join, as the thread uses
  // them until then.
  if (::write(stop_, &one, sizeof one) != sizeof one) std::abort();
  thread_.join();
  ::close(fd_);
  ::close(stop_);
}

int FakeDns::queries(const std::string& address) const {
  std::lock_guard<std::mutex> hold(lock_);
  // Going through reverse_name makes different spellings of one address find the same count.
  auto it = asked_.find(reverse_name(address));
  return it == asked_.end() ? 0 : it->second;
}

int FakeDns::queries() const {
  std::lock_guard<std::mutex> hold(lock_);
  int n = 0;
  for (const auto& [name, count] : asked_) n += count;
  return n;
}

int FakeDns::answers_sent() const {
  std::lock_guard<std::mutex> hold(lock_);
  return sent_;
}

int FakeDns::addresses_asked() const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int>(asked_.size());
}

// The reply to one query, or "" for none at all (not a query; a row that never
// answers); `*delay_ms` is when to send it.
std::string FakeDns::answer(const char* query, std::size_t length, int* delay_ms) {
  *delay_ms = 0;
  const auto* q = reinterpret_cast<const unsigned char*>(query);
  // The header is 12 bytes long. The top bit of byte 2 marks a reply, and bytes 4 and 5 hold the
  // number of questions, which must be 1.
  if (length < 12 || (q[2] & 0x80) || get16(q + 4) != 1) return "";
  std::string owner;
  std::size_t at = 12;
  while (at < length && q[at] != 0) {
    std::size_t label = q[at];
    // A length above 63 is no plain label (compression pointers start at 0xC0). The second test
    // keeps the label and the length byte after it inside the packet.
    if (label > 63 || at + 1 + label >= length) return "";
    if (!owner.empty()) owner += '.';
    owner.append(query + at + 1, label);
    at += 1 + label;
  }
  // Five bytes must remain: the root byte, two of type and two of class. This also catches a name
  // that ran to the end of the packet without a root byte. For 5.0.0.127.in-addr.arpa the root is
  // at 35 and the question ends at 40.
  if (at + 5 > length) return "";
  unsigned type = get16(q + at + 1);
  std::size_t question_end = at + 5;
  // Only the lookup key is lowered; the reply repeats the question in the asker's own case.
  owner = lower(owner);
  const FakePtr* row = nullptr;
  if (type == kTypePtr) {
    std::lock_guard<std::mutex> hold(lock_);
    // Counted before the row is looked at, so unknown names and rows that never answer count too.
    // Other query types are not counted.
    ++asked_[owner];
    auto it = by_name_.find(owner);
    // The pointer stays good after the lock is released, since `by_name_` no longer changes.
    if (it != by_name_.end()) row = &it->second;
  }
  if (row && row->delay_ms == FakePtr::kNever) return "";
  std::string r(query, 2);                               // the query's id
  r.push_back(static_cast<char>(0x84 | (q[2] & 0x01)));  // an authoritative answer; RD as asked
  r.push_back(
      static_cast<char>(row ? 0x80 : 0x83));  // recursion available; no error or no such name
  put16(&r, 1);                               // the question
  put16(&r, row ? 1 : 0);                     // the answer
  // No authority and no additional records. The copy below stops at the question's end, so extra
  // records in the query, such as EDNS, are not echoed and the counts hold.
  put16(&r, 0);
  put16(&r, 0);
  r.append(query + 12, question_end - 12);
  if (row) {
    std::string rdata = wire_name(row->name);
    // The two top bits mark a pointer, and the rest is the offset 12, just behind the header.
    put16(&r, 0xC00C);  // the owner: the question's name
    put16(&r, kTypePtr);
    put16(&r, kClassIn);
    // The TTL is 32 bits wide: this is its high half, the next its low half.
    put16(&r, 0);
    put16(&r, 60);  // TTL
    put16(&r, static_cast<unsigned>(rdata.size()));
    r += rdata;
    *delay_ms = row->delay_ms;
  }
  return r;
}

void FakeDns::serve() {
  struct delayed {
    long long due;
    sockaddr_storage peer;
    socklen_t peer_len;
    std::string bytes;
  };
  // Used by this thread alone, so it needs no lock. Undelayed answers pass through it as well, due
  // at once and sent at the top of the next pass, so a delayed answer does not hold up other
  // queries.
  std::vector<delayed> waiting;
  for (;;) {
    long long now = now_ms();
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (it->due > now) {
        ++it;
        continue;
      }
      ::sendto(fd_, it->bytes.data(), it->bytes.size(), 0, reinterpret_cast<sockaddr*>(&it->peer),
               it->peer_len);
      {
        // The lock covers the counter only, not the send.
        std::lock_guard<std::mutex> hold(lock_);
        ++sent_;
      }
      it = waiting.erase(it);
    }
    // Sleeps until the earliest answer is due, or without limit when none waits. With `now` at
    // 1000 and answers due at 1050 and 1200 the timeout is 50.
    int timeout = -1;
    for (const auto& d : waiting)
      if (timeout < 0 || d.due - now < timeout) timeout = static_cast<int>(d.due - now);
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
    // After an interrupted poll both `revents` are still zero, so the loop goes round and works
    // out the timeout afresh.
    if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return;
    // Looked at before the query socket, so queued queries cannot put off the end.
    if (fds[1].revents) return;
    if (!fds[0].revents) continue;
    char buf[1500];
    delayed d;
    d.peer_len = sizeof d.peer;
    ssize_t n =
        ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&d.peer), &d.peer_len);
    if (n <= 0) continue;
    int delay_ms = 0;
    d.bytes = answer(buf, static_cast<std::size_t>(n), &delay_ms);
    if (d.bytes.empty()) continue;
    // The delay runs from the moment the query was handled.
    d.due = now_ms() + delay_ms;
    waiting.push_back(std::move(d));
  }
}
