// Fuzz target: the configuration reader on arbitrary file bytes. The input is the
// whole ORVSTATS.CFG; readconfig runs as at the start of a run (defaults, the file,
// normalising, colour codes). Afterwards every text field must be terminated
// within its width, the output type must be ANSI or ORVEX and the colour names
// upper case.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "scratch.h"

namespace {

template <std::size_t N>
void check_field(const char (&field)[N]) {
  if (!std::memchr(field, '\0', N)) std::abort();  // ran past its width
}

void check_upper(const char* name) {
  for (const char* p = name; *p; ++p)
    if (*p >= 'a' && *p <= 'z') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  scratch_scope in_scratch;
  scratch_write("ORVSTATS.CFG", data, size);
  // As in a fresh process: the records start zero-filled.
  std::memset(&config, 0, sizeof config);
  std::memset(&colour, 0, sizeof colour);
  std::memset(&files, 0, sizeof files);
  readconfig();

  check_field(config.sysop);
  check_field(config.bbsname);
  check_field(config.apath);
  check_field(config.type);
  if (std::strcmp(config.type, "ANSI") != 0 && std::strcmp(config.type, "ORVEX") != 0) std::abort();
  for (auto* f : {&colour.textcolour, &colour.linecolour, &colour.namecolour, &colour.datacolour}) {
    check_field(*f);
    check_upper(*f);
  }
  for (auto* f : {&colour.namecode, &colour.datacode, &colour.textcode, &colour.linecode})
    check_field(*f);
  for (auto* f : {&files.dkfile, &files.dnfile, &files.ukfile, &files.unfile, &files.clfile,
                  &files.mpfile, &files.tlfile, &files.cbfile, &files.msfile, &files.twfile,
                  &files.bdfile, &files.cofile, &files.ugfile, &files.ulfile, &files.abfile})
    check_field(*f);
  return 0;
}
