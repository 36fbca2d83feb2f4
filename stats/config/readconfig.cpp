// The configuration step: built-in defaults, then the keyword file, then the
// normalisation of the path, the colour names and the output type, then the four
// colour codes.
#include <array>
#include <cstring>

#include "codes/colour.h"
#include "config/config.h"
#include "config/text.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/dostext.h"
#include "run.h"

CONFIG config;
COLOUR colour;
FILES files;

static_assert(sizeof colour.namecode == kColourCodeWidth);

namespace {

constexpr int kInputWidth = 301;  // one line of at most 300 characters

// A keyword and the field it sets.
struct Setting {
  const char* keyword;
  char* text;
  int width;
};

#define FIELD(f) f, int(sizeof f)

// Keyword number n is row n - 1; KeyWord is made from this table, so a keyword and
// its field are written once, side by side.
constexpr Setting kSettings[kKeywords] = {
    {"SYSOP", FIELD(config.sysop)},
    {"BBSNAME", FIELD(config.bbsname)},
    {"APATH", FIELD(config.apath)},
    {"NAMECOLOUR", FIELD(colour.namecolour)},
    {"DATACOLOUR", FIELD(colour.datacolour)},
    {"DKFILE", FIELD(files.dkfile)},
    {"DNFILE", FIELD(files.dnfile)},
    {"UKFILE", FIELD(files.ukfile)},
    {"UNFILE", FIELD(files.unfile)},
    {"CLFILE", FIELD(files.clfile)},
    {"MPFILE", FIELD(files.mpfile)},
    {"MSFILE", FIELD(files.msfile)},
    {"TLFILE", FIELD(files.tlfile)},
    {"CBFILE", FIELD(files.cbfile)},
    {"TWFILE", FIELD(files.twfile)},
    {"BDFILE", FIELD(files.bdfile)},
    {"COFILE", FIELD(files.cofile)},
    {"UGFILE", FIELD(files.ugfile)},
    {"ABFILE", FIELD(files.abfile)},
    {"ULFILE", FIELD(files.ulfile)},
    {"TYPE", FIELD(config.type)},
    {"TEXTCOLOUR", FIELD(colour.textcolour)},
    {"LINECOLOUR", FIELD(colour.linecolour)},
};

#undef FIELD

constexpr std::array<KEYWORD, kKeywords + 1> keyword_table() {
  std::array<KEYWORD, kKeywords + 1> rows{};  // the last row stays {nullptr, 0}
  for (int i = 0; i < kKeywords; ++i) rows[std::size_t(i)] = {kSettings[i].keyword, int16_t(i + 1)};
  return rows;
}

}  // namespace

constexpr std::array<KEYWORD, kKeywords + 1> KeyWord = keyword_table();

namespace {

// The setting of keyword number `number`; nullptr for no keyword.
const Setting* setting_for(int number) {
  return number >= 1 && number <= kKeywords ? &kSettings[number - 1] : nullptr;
}

// Copies `value` into the field of keyword `number`; a value too long for the field
// is refused with a warning and the field keeps its earlier value.
void set_keyword(int number, const char* value) {
  const Setting* s = setting_for(number);
  if (!s) return;
  if (!copy_to_field(s->text, s->width, value))
    console_err("Warning: %s value longer than %d characters... Ignored\n", s->keyword,
                s->width - 1);
}

void set_defaults() {
  std::memset(&config, 0, sizeof config);  // the four codes start empty
  std::memset(&colour, 0, sizeof colour);
  std::memset(&files, 0, sizeof files);
  std::strcpy(config.sysop, "Joe Sysop");
  std::strcpy(config.bbsname, "OrvexBBS Sample Board  +1 555 0100");
  std::strcpy(config.apath, ".");
  std::strcpy(colour.namecolour, "LIGHTGRAY");
  std::strcpy(colour.datacolour, "LIGHTGRAY");
  std::strcpy(colour.textcolour, "LIGHTGRAY");
  std::strcpy(colour.linecolour, "LIGHTGRAY");
  std::strcpy(files.dkfile, "TTDK.TXT");
  std::strcpy(files.dnfile, "TTDN.TXT");
  std::strcpy(files.ukfile, "TTUK.TXT");
  std::strcpy(files.unfile, "TTUN.TXT");
  std::strcpy(files.clfile, "TTCL.TXT");
  std::strcpy(files.mpfile, "TTMP.TXT");
  std::strcpy(files.tlfile, "TTTL.TXT");
  std::strcpy(files.cbfile, "CLBD.TXT");
  std::strcpy(files.msfile, "TTMS.TXT");
  std::strcpy(files.twfile, "TWIT.TXT");
  std::strcpy(files.bdfile, "BDAY.TXT");
  std::strcpy(files.cofile, "COMP.TXT");
  std::strcpy(files.ugfile, "UGRP.TXT");
  std::strcpy(files.ulfile, "ULST.TXT");
  std::strcpy(files.abfile, "DOBB.TXT");
  std::strcpy(config.type, "ANSI");
}

}  // namespace

int16_t LookupKeyword(const char* Lookfor) {
  if (!*Lookfor) return 0;
  for (const KEYWORD* k = KeyWord.data(); k->Name; ++k)
    if (same_text_ignoring_case(k->Name, Lookfor)) return k->Number;
  return 0;
}

int ReadConfig(const char* cfg) {
  DosText* in = dos_text_open(cfg);
  if (!in) {
    console_err("Config file '%s' not found!\n", cfg);
    console_err("I will just use the defaults then...\n");
    return -1;
  }
  char Input[kInputWidth];
  while (dos_text_gets(Input, sizeof Input, in)) {
    if (Input[0] == ';') continue;
    if (char* newline = std::strchr(Input, '\n')) *newline = '\0';
    char* end = SkipNonWhiteSpace(Input);
    char* value = end;
    if (*end) {
      *end = '\0';
      value = SkipWhiteSpace(end + 1);
    }
    int16_t number = LookupKeyword(Input);
    if (number != 0) set_keyword(number, value);
  }
  dos_text_close(in);
  return 0;
}

void readconfig() {
  set_defaults();
  ReadConfig(ConfigFile);
  checkpath(config.apath);
  dos_separators(config.apath);  // a DOS path keeps working
  upperize(colour.namecolour);
  upperize(colour.datacolour);
  upperize(colour.textcolour);
  upperize(colour.linecolour);
  upperize(config.type);
  if (std::strcmp(config.type, "ORVEX") != 0 && std::strcmp(config.type, "ANSI") != 0) {
    console_err("Incorrect TYPE value, using ANSI by default\n");
    std::strcpy(config.type, "ANSI");
  }
  colour_code(colour.namecolour, config.type, colour.namecode);
  colour_code(colour.datacolour, config.type, colour.datacode);
  colour_code(colour.textcolour, config.type, colour.textcode);
  colour_code(colour.linecolour, config.type, colour.linecode);
}
