#include "support/locales.h"

#include "support/process.h"
#include "support/tempdir.h"

std::vector<std::string> built_locale(const TempDir& dir, const std::string& input,
                                      const std::string& charmap) {
  if (!have_command("localedef")) return {};
  const std::string name = input + "." + charmap;
  RunResult made = run_program("localedef", {"-i", input, "-f", charmap, dir.path(name)});
  if (made.status != 0 || !dir.exists(name)) return {};
  return {"LOCPATH=" + dir.path(), "LANG=" + name};
}
