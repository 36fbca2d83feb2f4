// Template line expansion and the uptime text.
#include "template.h"

#include <cstring>

namespace {

// The value of directive `letter`, or nullptr when the letter is no directive.
const std::string_view* directive(char letter, const directive_values& v) {
  switch (letter) {
    case 'I': return &v.query_name;
    case 'T': return &v.time_text;
    case 'U': return &v.uptime;
    case 'W': return &v.host_name;
    case 'w': return &v.address_text;
    default: return nullptr;
  }
}

}  // namespace

std::string expand_template(std::string_view line, const directive_values& values) {
  std::string reply;
  bool first = true;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '$') {  // a run of separators, or those before the first piece
      ++i;
      continue;
    }
    std::size_t end = line.find('$', i);
    if (end == std::string_view::npos) end = line.size();
    std::string_view piece = line.substr(i, end - i);
    i = end;
    if (first) {
      reply.append(piece);
      first = false;
    } else if (const std::string_view* value = directive(piece[0], values)) {
      reply.append(*value);
      reply.append(piece.substr(1));
    }
  }
  return reply;
}

const char* number_text(unsigned n) {
  static char text[8];
  std::size_t len = 0;
  // 42 starts at divisor 10: digit 4, remainder 2, then digit 2 at divisor 1.
  for (unsigned divisor = n > 9 ? 10 : 1; divisor != 0; divisor /= 10) {
    unsigned q = n / divisor;
    if (q <= 9 && len < sizeof text - 1) text[len++] = static_cast<char>('0' + q);
    n -= q * divisor;
  }
  if (len == 0) text[len++] = '0';
  text[len] = '\0';
  return text;
}

const char* uptime_text(uint32_t ms) {
  static char text[40];
  // 32 bits of milliseconds reach 49 days at most, within number_text's two digits.
  uint32_t days = ms / 86400000u;
  uint32_t hours = (ms / 3600000u) % 24u;
  // 90061000 ms is 1501 minutes; less 1440 and 60 leaves 1: "1 Day 1:01".
  uint32_t minutes = ms / 60000u - 1440u * days - 60u * hours;
  text[0] = '\0';
  // Each number is copied out before the next number_text call overwrites the shared buffer.
  std::strcat(text, number_text(days));
  std::strcat(text, days == 1 ? " Day " : " Days ");
  std::strcat(text, number_text(hours));
  std::strcat(text, ":");
  if (minutes <= 9) std::strcat(text, "0");
  std::strcat(text, number_text(minutes));
  return text;
}
