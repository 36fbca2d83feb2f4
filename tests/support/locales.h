// Locales the tests build for themselves with localedef, so that a run really is in
// a given locale and character set even where none is installed.
#pragma once

#include <string>
#include <vector>

class TempDir;
struct RunOptions;

// Builds the locale "INPUT.CHARMAP" (de_DE.ISO-8859-1, say) from the locale source
// `input` and the character map `charmap` into `dir`. Returns the environment
// entries that select it for a child (LOCPATH and LANG, for RunOptions::setenv), or
// an empty vector when localedef is missing or cannot build it.
std::vector<std::string> built_locale(const TempDir& dir, const std::string& input,
                                      const std::string& charmap);

// Puts a child's environment in `o` in one locale: LANG=`lang` (nullptr: no LANG at
// all), or, when `charmap` is not empty, the de_DE locale of that character set
// built into `dir`; LC_ALL, LC_CTYPE and LOCPATH are removed either way. False when
// that locale cannot be built (the test then skips).
bool use_locale(RunOptions& o, const char* lang, const std::string& charmap, const TempDir& dir);
