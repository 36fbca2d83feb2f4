// The hosts file's name for an address; see lookup_hosts.h.
#include "platform/lookup_hosts.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstdio>
#include <cstring>

namespace {

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The address text of a hosts line as `family` (4 or 6) bytes in `out`.
bool line_address(const char* text, int family, unsigned char* out) {
  if (family == 4) {
    if (::inet_pton(AF_INET, text, out) == 1) return true;
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    unsigned char v6[16];
    if (::inet_pton(AF_INET6, text, v6) != 1 || std::memcmp(v6, mapped, 12) != 0) return false;
    std::memcpy(out, v6 + 12, 4);
    return true;
  }
  return ::inet_pton(AF_INET6, text, out) == 1;
}

// The next line of `f` without its line feed; false at the end of the file.
bool read_line(std::FILE* f, std::string* line) {
  line->clear();
  int c;
  while ((c = std::fgetc(f)) != EOF && c != '\n') line->push_back(static_cast<char>(c));
  return c != EOF || !line->empty();
}

}  // namespace

bool hosts_file_name(const char* path, const net_address& a, std::string* name) {
  if (a.family != 4 && a.family != 6) return false;
  std::FILE* f = std::fopen(path ? path : "/etc/hosts", "re");
  if (!f) return false;
  const std::size_t length = a.family == 4 ? 4 : 16;
  bool found = false;
  std::string line;
  while (read_line(f, &line)) {
    if (std::size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    // Fields: the address, then the names.
    char* p = line.data();
    while (*p && blank(*p)) ++p;
    char* address = p;
    while (*p && !blank(*p)) ++p;
    if (!*p) continue;  // no name after the address
    *p++ = '\0';
    while (*p && blank(*p)) ++p;
    char* first = p;
    while (*p && !blank(*p)) ++p;
    *p = '\0';
    unsigned char bytes[16];
    if (!*first || !line_address(address, a.family, bytes) ||
        std::memcmp(bytes, a.bytes, length) != 0)
      continue;
    found = std::strlen(first) < NI_MAXHOST;
    if (found) *name = first;
    break;
  }
  std::fclose(f);
  return found;
}
