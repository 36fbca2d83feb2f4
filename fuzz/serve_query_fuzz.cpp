// Fuzz target: serve_query on arbitrary query bytes with arbitrary .USR content,
// on one end of a socket pair, the fuzz harness being the caller on the other end.
//
// Input layout:
//   byte 0      flags: 1 logging on, 2 beep, 4 the caller keeps its side open
//               (only when the query holds a line feed or fills 512 bytes, so the
//               receive never waits for its time limit), 8 a reverse lookup found a
//               host name (one with control bytes, as a hostile name server may give)
//   bytes 1-2   query length, little-endian, low 10 bits (0..1023)
//   then        the query bytes, then the .USR content (the rest)
// The content is stored as both unknown.usr and System.USR, so every query name
// without a file of its own is answered from it. Command lines go to the stub
// runner (command_stub.cpp); nothing is ever run.
//
// Checked: the query line of the log holds no control byte, no DEL, no C1 control
// and no right-to-left override (nothing from outside can forge a log line or turn
// it around on the sysop's terminal), and the reply reaches the caller.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "scratch.h"
#include "shared/options.h"
#include "tapperdi/answer.h"

namespace {

bool host_name_known = false;

peer_info fuzz_peer() {
  peer_info peer;
  peer.address.family = 4;
  const unsigned char loop[4] = {127, 0, 0, 1};
  std::memcpy(peer.address.bytes, loop, 4);
  std::strcpy(peer.address_text, "127.0.0.1");
  peer.has_host_name = host_name_known;
  if (host_name_known)
    peer.host_name = "evil\r\nFri Jan  1 00:00:00 1999 forged\x7f\xc2\x9b\xe2\x80\xae";
  return peer;
}

std::string read_file(const char* name) {
  std::string s;
  if (std::FILE* f = std::fopen(name, "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

void check_log() {
  std::string log = read_file("query.log");
  std::size_t end = log.find('\n');
  if (end == std::string::npos) return;  // no query line (nothing received)
  for (std::size_t i = 0; i < end; ++i) {
    unsigned char c = static_cast<unsigned char>(log[i]);
    if (c < 0x20 || c == 0x7f) std::abort();  // a forged or broken log line
    // No C1 control in UTF-8 (U+0080-U+009F) and no right-to-left override (U+202E)
    // reaches the sysop's terminal either.
    if (c == 0xc2 && i + 1 < end && static_cast<unsigned char>(log[i + 1]) < 0xa0 &&
        static_cast<unsigned char>(log[i + 1]) >= 0x80)
      std::abort();
    if (log.compare(i, 3, "\xe2\x80\xae") == 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch_dir();
  quiet_stdout();
  ::signal(SIGPIPE, SIG_IGN);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  scratch_scope in_scratch;
  if (size < 3) return 0;
  const unsigned flags = data[0];
  std::size_t qlen = (data[1] | data[2] << 8) & 0x3ff;
  data += 3;
  size -= 3;
  if (qlen > size) qlen = size;
  const std::string query(reinterpret_cast<const char*>(data), qlen);
  scratch_write("unknown.usr", data + qlen, size - qlen);
  scratch_write("System.USR", data + qlen, size - qlen);
  scratch_write("query.log", nullptr, 0);

  server_options options;
  options.logging = flags & 1;
  options.log_file = "query.log";
  options.beep = flags & 2;
  host_name_known = flags & 8;

  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
  const int server = sv[0], caller = sv[1];
  // The query fits the pair's buffer whole; it is sent before the server reads.
  if (!query.empty() && ::send(caller, query.data(), query.size(), 0) != ssize_t(query.size()))
    std::abort();
  bool keep_open = (flags & 4) && (query.find('\n') != std::string::npos || query.size() >= 512);
  if (!keep_open) ::shutdown(caller, SHUT_WR);

  std::thread reader([caller] {  // the caller reads the reply to its end
    char buf[65536];
    while (::recv(caller, buf, sizeof buf, 0) > 0) {
    }
  });
  query_result result = serve_query(server, options, fuzz_peer());
  ::close(server);
  reader.join();
  ::close(caller);

  if (result.outcome != query_outcome::answered) std::abort();  // the caller did nothing wrong
  if (options.logging) check_log();
  return 0;
}
