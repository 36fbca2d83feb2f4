// Reading the BBS's computer type and security group name files into cp and grp.
#include "config/namefiles.h"

#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "config/text.h"
#include "platform/console.h"
#include "platform/dostext.h"

COMPUTER cp[kNameRows];
GROUP grp[kNameRows];

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Removes the newline that ends a piece, if it has one.
void cut_newline(char* piece) {
  std::size_t len = std::strlen(piece);
  if (len > 0 && piece[len - 1] == '\n') piece[len - 1] = '\0';
}

// Copies `text` into a 64-byte name field. A piece holds at most 63 characters, so
// it always fits; the cut is only a guard for the field.
void copy_name(char (&field)[64], const char* text) {
  std::snprintf(field, sizeof field, "%s", text);
}

// One system/ file: composed from apath, opened as DOS finds it, or the abnormal end
// with the report's two messages.
struct NameFile {
  char path[sizeof config.apath + 32];
  DosText* in;

  NameFile(const char* file, const char* what) {
    std::snprintf(path, sizeof path, "%s/system/%s", config.apath, file);
    in = dos_text_open(path);
    if (in == nullptr) {
      console_err("Cannot open %s file.\n", what);
      console_err(">> %s <<\n", path);
      abnormal_end();
    }
  }
  ~NameFile() { dos_text_close(in); }

  PieceSource source() const {
    DosText* text = in;
    return [text](char* buf, int size) { return dos_text_gets(buf, size, text); };
  }

  void warn_if(bool overflow) const {
    if (overflow)
      console_err("Warning: Only the first %d entries of %s are used\n", kNameRows, path);
  }
};

}  // namespace

int16_t parse_group_number(const char* text) {
  while (is_blank(*text)) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  uint32_t value = 0;  // unsigned, so that long digit runs wrap instead of overflowing
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + uint32_t(*text - '0');
  if (negative) value = 0u - value;
  return int16_t(uint16_t(value & 0xFFFFu));
}

int parse_computer_names(const PieceSource& next, COMPUTER* rows, int capacity, bool* overflow) {
  char Input[kNamePiece];
  int count = 0;
  *overflow = false;
  while (next(Input, sizeof Input)) {
    if (count == capacity) {
      *overflow = true;
      continue;  // the rest of the file is read, and left out
    }
    cut_newline(Input);
    copy_name(rows[count].Type, Input);
    ++count;
  }
  return count;
}

int parse_group_names(const PieceSource& next, GROUP* rows, int capacity, bool* overflow) {
  char Input[kNamePiece];
  int count = 0;
  *overflow = false;
  while (next(Input, sizeof Input)) {
    cut_newline(Input);
    char* keyword = SkipWhiteSpace(Input);
    char* end = SkipNonWhiteSpace(keyword);
    const char* value = end;  // the empty text at the line's end
    if (*end != '\0') {
      *end = '\0';
      value = SkipWhiteSpace(end + 1);
    }
    if (same_text_ignoring_case(keyword, "NAME")) {
      if (count < capacity) copy_name(rows[count].Name, value);
    } else if (same_text_ignoring_case(keyword, "NUMBER")) {
      if (count < capacity) {
        rows[count].Number = parse_group_number(value);
        ++count;
      } else {
        *overflow = true;
      }
    }
  }
  return count;
}

int GetComputerNames() {
  NameFile file("Computer.", "Computers.");
  bool overflow;
  int count = parse_computer_names(file.source(), cp, kNameRows, &overflow);
  file.warn_if(overflow);
  return count - 1;
}

int GetGroupNames() {
  NameFile file("groups.", "groups.");
  bool overflow;
  int count = parse_group_names(file.source(), grp, kNameRows, &overflow);
  file.warn_if(overflow);
  return count - 1;
}
