// The configuration step: built-in defaults, then the keyword file, then the
// normalisation of the path, the colour names and the output type, then the four
// colour codes.
#include <cstring>

#include "config/colour.h"
#include "config/config.h"
#include "config/text.h"
#include "platform/console.h"
#include "platform/dostext.h"
#include "run.h"

CONFIG config;
COLOUR colour;
FILES files;

static_assert(sizeof colour.namecode == kColourCodeWidth);

const KEYWORD KeyWord[] = {
    {"SYSOP", 1},       {"BBSNAME", 2},     {"APATH", 3},       {"NAMECOLOUR", 4},
    {"DATACOLOUR", 5},  {"DKFILE", 6},      {"DNFILE", 7},      {"UKFILE", 8},
    {"UNFILE", 9},      {"CLFILE", 10},     {"MPFILE", 11},     {"MSFILE", 12},
    {"TLFILE", 13},     {"CBFILE", 14},     {"TWFILE", 15},     {"BDFILE", 16},
    {"COFILE", 17},     {"UGFILE", 18},     {"ABFILE", 19},     {"ULFILE", 20},
    {"TYPE", 21},       {"TEXTCOLOUR", 22}, {"LINECOLOUR", 23}, {nullptr, 0},
};

namespace {

constexpr int kInputWidth = 301;  // one line of at most 300 characters

struct Field {
  char* text;
  int width;
};

#define FIELD(f) Field{f, int(sizeof f)}

// The field that keyword number `number` sets; {nullptr, 0} for no keyword.
Field field_for(int number) {
  switch (number) {
    case 1: return FIELD(config.sysop);
    case 2: return FIELD(config.bbsname);
    case 3: return FIELD(config.apath);
    case 4: return FIELD(colour.namecolour);
    case 5: return FIELD(colour.datacolour);
    case 6: return FIELD(files.dkfile);
    case 7: return FIELD(files.dnfile);
    case 8: return FIELD(files.ukfile);
    case 9: return FIELD(files.unfile);
    case 10: return FIELD(files.clfile);
    case 11: return FIELD(files.mpfile);
    case 12: return FIELD(files.msfile);
    case 13: return FIELD(files.tlfile);
    case 14: return FIELD(files.cbfile);
    case 15: return FIELD(files.twfile);
    case 16: return FIELD(files.bdfile);
    case 17: return FIELD(files.cofile);
    case 18: return FIELD(files.ugfile);
    case 19: return FIELD(files.abfile);
    case 20: return FIELD(files.ulfile);
    case 21: return FIELD(config.type);
    case 22: return FIELD(colour.textcolour);
    case 23: return FIELD(colour.linecolour);
    default: return Field{nullptr, 0};
  }
}

#undef FIELD

const char* keyword_name(int number) {
  for (const KEYWORD* k = KeyWord; k->Name; ++k)
    if (k->Number == number) return k->Name;
  return "";
}

// Copies `value` into the field of keyword `number`; a value too long for the field
// is refused with a warning and the field keeps its earlier value.
void set_keyword(int number, const char* value) {
  Field f = field_for(number);
  if (!f.text) return;
  if (!copy_to_field(f.text, f.width, value))
    console_err("Warning: %s value longer than %d characters... Ignored\n",
                keyword_name(number), f.width - 1);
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
  for (const KEYWORD* k = KeyWord; k->Name; ++k)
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
  // A DOS path keeps working: its backslashes are taken as directory separators.
  for (char* c = config.apath; *c; ++c)
    if (*c == '\\') *c = '/';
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
