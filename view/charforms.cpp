/*
 * Builds two tables of 256 forms once, during static initialisation, and hands out pointers to
 * them. One builder fills both, so they can differ only at '&', '<' and '>'. Another file's static
 * initialiser could still find them unfilled.
 */
#include "view/charforms.h"

#include "codes/cp437.h"

namespace {

struct Forms {
  CharForm of[256];
};

Forms make_forms(bool page) {
  Forms t{};
  for (int c = 0; c < 256; ++c) {
    CharForm& f = t.of[c];
    const char* reference = !page      ? nullptr
                            : c == '&' ? "&amp;"
                            : c == '<' ? "&lt;"
                            : c == '>' ? "&gt;"
                                       : nullptr;
    if (reference) {
      // The terminating NUL is not counted: "&amp;" gives 5, within the seven bytes.
      f.len = static_cast<unsigned char>(std::strlen(reference));
      std::memcpy(f.bytes, reference, f.len);
    } else {
      f.len = static_cast<unsigned char>(cp437_to_utf8(static_cast<unsigned char>(c), f.bytes));
    }
  }
  return t;
}

const Forms kTerminal = make_forms(false);
const Forms kPage = make_forms(true);

}  // namespace

const CharForm* terminal_forms() { return kTerminal.of; }
const CharForm* page_forms() { return kPage.of; }
