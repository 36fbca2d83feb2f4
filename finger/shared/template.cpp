// The kinds of line, template line expansion and the uptime text.
#include "shared/template.h"

#include <cstring>

line_kind kind_of_line(const char* line, std::size_t len) {
  if (len >= 2 && line[0] == '~' && line[1] == 'X') return line_kind::command;
  return std::memchr(line, '$', len) ? line_kind::templated : line_kind::plain;
}

void split_template(std::string_view line, std::vector<template_part>* parts) {
  bool first = true;
  std::size_t i = 0;
  auto literal = [&](std::size_t begin, std::size_t len) {
    if (len > 0) parts->push_back({0, static_cast<uint32_t>(begin), static_cast<uint32_t>(len)});
  };
  while (i < line.size()) {
    if (line[i] == '$') {  // a run of separators, or those before the first piece
      ++i;
      continue;
    }
    std::size_t end = line.find('$', i);
    if (end == std::string_view::npos) end = line.size();
    std::size_t begin = i;
    i = end;
    if (first) {
      literal(begin, end - begin);
      first = false;
    } else if (directive_value(line[begin], directive_values{})) {
      parts->push_back({line[begin], 0, 0});
      literal(begin + 1, end - begin - 1);
    }
  }
}

std::string expand_template(std::string_view line, const directive_values& values) {
  std::vector<template_part> parts;
  split_template(line, &parts);
  std::string reply;
  expand_parts(line, parts.data(), parts.size(), values, reply);
  return reply;
}

const char* number_text(unsigned n) {
  static char text[8];
  std::size_t len = 0;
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
  uint32_t days = ms / 86400000u;
  uint32_t hours = (ms / 3600000u) % 24u;
  uint32_t minutes = ms / 60000u - 1440u * days - 60u * hours;
  text[0] = '\0';
  std::strcat(text, number_text(days));
  std::strcat(text, days == 1 ? " Day " : " Days ");
  std::strcat(text, number_text(hours));
  std::strcat(text, ":");
  if (minutes <= 9) std::strcat(text, "0");
  std::strcat(text, number_text(minutes));
  return text;
}
