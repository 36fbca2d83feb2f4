/*
 * Compiles a locale into a test's directory with localedef and sets a child's environment to use
 * it.
 */
#include "support/locales.h"

#include "support/process.h"
#include "support/tempdir.h"

std::vector<std::string> built_locale(const TempDir& dir, const std::string& input,
                                      const std::string& charmap) {
  if (!have_command("localedef")) return {};
  // The directory's name must equal the LANG value, as the C library looks for that name under
  // LOCPATH.
  const std::string name = input + "." + charmap;
  RunResult made = run_program("localedef", {"-i", input, "-f", charmap, dir.path(name)});
  if (made.status != 0 || !dir.exists(name)) return {};
  return {"LOCPATH=" + dir.path(), "LANG=" + name};
}

bool use_locale(RunOptions& o, const char* lang, const std::string& charmap, const TempDir& dir) {
  // LC_ALL and LC_CTYPE would override LANG, so the inherited ones are removed first.
  o.unsetenv.insert(o.unsetenv.end(), {"LC_ALL", "LC_CTYPE", "LANG", "LOCPATH"});
  if (charmap.empty()) {
    if (lang) o.setenv.push_back(std::string("LANG=") + lang);
    return true;
  }
  std::vector<std::string> env = built_locale(dir, "de_DE", charmap);
  o.setenv.insert(o.setenv.end(), env.begin(), env.end());
  // False means the locale could not be built; the inherited settings are removed even so.
  return !env.empty();
}
