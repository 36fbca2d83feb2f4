// The arrival rule and the query name.
#include "shared/query.h"

#include <cstring>

query_arrival::verdict query_arrival::received(std::size_t n) {
  bool line_end = std::memchr(bytes_ + got_, '\n', n) != nullptr;
  got_ += n;
  if (line_end || got_ == kQueryCap) verdict_ = verdict::arrived;
  return verdict_;
}

query_arrival::verdict query_arrival::closed() { return verdict_ = verdict::arrived; }

query_arrival::verdict query_arrival::time_up() {
  return verdict_ = got_ > 0 ? verdict::arrived : verdict::silent;
}

std::string query_name(const char* bytes, long length) {
  // The query is text: a NUL byte ends it, as it ends a file name.
  const void* nul = std::memchr(bytes, '\0', static_cast<std::size_t>(length));
  std::string text(bytes, nul ? static_cast<const char*>(nul) - bytes : length);
  if (text.size() >= 2 && text[text.size() - 2] == '\r') text.resize(text.size() - 2);
  if (text.compare(0, 2, "/W") == 0 && (text.size() == 2 || text[2] == ' ' || text[2] == '\t')) {
    std::size_t rest = text.find_first_not_of(" \t", 2);
    text.erase(0, rest == std::string::npos ? text.size() : rest);
  }
  if (text.empty()) text = "System";
  if (text.size() > kQueryNameMax) text.resize(kQueryNameMax);
  return text;
}
