// A small name server for the lookup tests: UDP on 127.0.0.1 (a free port, or the
// one given, such as 53 inside a private network namespace), answering PTR queries
// from a table whose rows each say the name and when it comes: at once, after a
// delay, or never. Other questions get "no such name" at once. It counts the
// queries it receives per address, so a test can tell how often it was asked.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct FakePtr {
  std::string address;  // "127.0.0.5", "::5": the address whose PTR this is
  std::string name;     // the PTR name, its labels as they stand (any bytes but '.')
  int delay_ms = 0;     // the answer's delay; kNever: no answer at all
  static constexpr int kNever = -1;
};

class FakeDns {
 public:
  // Serves `table` on 127.0.0.1:`port` (0: a free port) in the network namespace
  // of the calling thread, from a thread of its own. Throws std::runtime_error when
  // the socket cannot be bound.
  explicit FakeDns(std::vector<FakePtr> table, int port = 0);
  ~FakeDns();  // stops serving; answers still delayed are dropped
  FakeDns(const FakeDns&) = delete;
  FakeDns& operator=(const FakeDns&) = delete;

  int port() const { return port_; }
  // The PTR queries received so far for `address` (as written in a FakePtr row),
  // for any address, and for how many distinct addresses.
  int queries(const std::string& address) const;
  int queries() const;
  int addresses_asked() const;
  // The answers sent so far (a name, or "no such name").
  int answers_sent() const;

 private:
  void serve();
  std::string answer(const char* query, std::size_t length, int* delay_ms);

  std::map<std::string, FakePtr> by_name_;  // by the PTR owner name, lower case
  int fd_ = -1;
  int stop_ = -1;  // an eventfd that ends serve()
  int port_ = 0;
  mutable std::mutex lock_;
  std::map<std::string, int> asked_;  // PTR owner name -> queries received
  int sent_ = 0;
  std::thread thread_;
};

// The PTR owner name of an address text: "5.0.0.127.in-addr.arpa", or the
// nibbles of an IPv6 address under ip6.arpa; empty for no address.
std::string reverse_name(const std::string& address);
