// The kit as a sysop installs it: `cmake --install` into a temporary prefix puts
// every file in place, the manual pages render without warnings, and the
// installed systemd units are ones systemd accepts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <sstream>

#include "support/files.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

const char kDoc[] = "share/doc/orvex_sysop_kit/";

std::string slurp(const fs::path& p) { return read_file(p.string()); }

// True when `text` holds `path` as a whole word (followed by a blank or line end).
bool names_path(const std::string& text, const std::string& path) {
  for (std::size_t at = text.find(path); at != std::string::npos; at = text.find(path, at + 1)) {
    const std::size_t end = at + path.size();
    if (end == text.size() || std::isspace(static_cast<unsigned char>(text[end]))) return true;
  }
  return false;
}

bool executable(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXOTH);
}

// Installs the build this test belongs to below a fresh prefix.
class Installed : public testing::Test {
 protected:
  void SetUp() override {
    RunResult r = run_program(CMAKE_BIN, {"--install", BUILD_DIR, "--prefix", prefix()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
  }
  std::string prefix() const { return dir_.path("kit"); }
  fs::path at(const std::string& rel) const { return fs::path(prefix()) / rel; }

  TempDir dir_;
};

TEST_F(Installed, PutsEveryFileInPlace) {
  for (const char* program : {"bin/orvstats", "bin/orvview", "sbin/tapperd", "sbin/tapperdi"})
    EXPECT_TRUE(executable(at(program))) << program;

  const struct {
    const char* installed;
    const char* source;
  } copies[] = {
      {"share/doc/orvex_sysop_kit/README.md", "README.md"},
      {"share/doc/orvex_sysop_kit/CHANGELOG.md", "CHANGELOG.md"},
      {"share/doc/orvex_sysop_kit/LICENSE", "LICENSE"},
  };
  for (const auto& c : copies)
    EXPECT_EQ(slurp(fs::path(SOURCE_DIR) / c.source), slurp(at(c.installed))) << c.installed;

  // The manual pages, with the kit's version in the footer.
  const struct {
    const char* installed;
    const char* source;
  } pages[] = {
      {"share/man/man1/orvstats.1", "man/orvstats.1"},
      {"share/man/man8/tapperd.8", "man/tapperd.8"},
      {"share/man/man8/tapperdi.8", "man/tapperdi.8"},
      {"share/man/man1/orvview.1", "man/orvview.1"},
  };
  for (const auto& p : pages) {
    std::string expected = slurp(fs::path(SOURCE_DIR) / p.source);
    const std::string placeholder = "\"OrvexBBS sysop kit @PROJECT_VERSION@\"";
    const std::size_t at_version = expected.find(placeholder);
    ASSERT_NE(std::string::npos, at_version) << p.source << " has no version in its footer";
    expected.replace(at_version, placeholder.size(), "\"OrvexBBS sysop kit " KIT_VERSION "\"");
    EXPECT_EQ(expected, slurp(at(p.installed))) << p.installed;
  }
  EXPECT_NE(std::string::npos,
            slurp(fs::path(SOURCE_DIR) / "CHANGELOG.md").find("## " KIT_VERSION " "))
      << "CHANGELOG.md has no entry for " KIT_VERSION;

  // The samples, byte for byte: the sample board and whatever .USR files ship.
  const fs::path examples = fs::path(SOURCE_DIR) / "examples";
  int samples = 0;
  for (const auto& e : fs::recursive_directory_iterator(examples)) {
    const std::string rel = fs::relative(e.path(), examples).string();
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || rel == "CMakeLists.txt" || ext == ".cpp" || ext == ".h" ||
        ext == ".cmake" || e.path().filename().string().rfind(".git", 0) == 0)
      continue;
    ++samples;
    EXPECT_EQ(slurp(e.path()), slurp(at(kDoc + std::string("examples/") + rel))) << rel;
  }
  EXPECT_GT(samples, 0);
  EXPECT_TRUE(fs::exists(at(kDoc + std::string("examples/bbs/users."))));

  // The contrib files name the programs where this install put them; the finger
  // server units are also installed ready to enable.
  const struct {
    const char* file;
    const char* program;  // below the prefix
    bool unit;
  } contrib[] = {
      {"inetd.conf", "sbin/tapperdi", false},
      {"xinetd.tapperdi", "sbin/tapperdi", false},
      {"tapperdi@.service", "sbin/tapperdi", true},
      {"tapperd.service", "sbin/tapperd", true},
      {"tapperdi.socket", nullptr, true},
      {"logrotate.tapperd", nullptr, false},
      {"orvstats-nightly.service", "bin/orvstats", false},
      {"orvstats-nightly.timer", nullptr, false},
  };
  for (const auto& c : contrib) {
    const std::string text = slurp(at(kDoc + std::string("contrib/") + c.file));
    ASSERT_FALSE(text.empty()) << c.file;
    EXPECT_EQ(std::string::npos, text.find("/usr/local/")) << c.file;
    if (c.program) {
      EXPECT_TRUE(names_path(text, prefix() + "/" + c.program)) << c.file;
    }
    const fs::path unit = at(std::string("lib/systemd/system/") + c.file);
    if (c.unit)
      EXPECT_EQ(text, slurp(unit)) << c.file;
    else
      EXPECT_FALSE(fs::exists(unit)) << c.file << " needs adapting before it is enabled";
  }
}

// The installed programs run from the prefix: their usage screens.
TEST_F(Installed, ProgramsRunFromThePrefix) {
  RunResult stats = run_program(at("bin/orvstats").string(), {});
  EXPECT_EQ(0, stats.status);
  EXPECT_NE(std::string::npos, stats.err.find(" OrvexBBS User Statistics Generator")) << stats.err;
  RunResult view = run_program(at("bin/orvview").string(), {"--help"});
  EXPECT_EQ(0, view.status);
  EXPECT_EQ(0u, view.out.find("Usage: orvview ")) << view.out;
  for (const char* server : {"sbin/tapperd", "sbin/tapperdi"}) {
    RunResult r = run_program(at(server).string(), {"-?"});
    EXPECT_EQ(1, r.status) << server;
    EXPECT_NE(std::string::npos, r.out.find("USAGE:  ")) << server << ": " << r.out;
  }
}

// man finds the installed pages by name below the prefix.
TEST_F(Installed, ManFindsThePages) {
  if (!have_command("man")) GTEST_SKIP() << "man is not installed";
  for (const char* page : {"orvstats", "orvview", "tapperd", "tapperdi"}) {
    RunResult r = run_program("man", {"-M", prefix() + "/share/man", "-w", page});
    EXPECT_EQ(0, r.status) << page << ": " << r.err;
    EXPECT_EQ(0u, r.out.find(prefix() + "/share/man/man")) << r.out;
  }
}

// systemd accepts the installed units as they stand (their ExecStart= names the
// installed servers): no error and no warning.
TEST_F(Installed, SystemdAcceptsTheUnits) {
  if (!have_command("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  const std::string units = prefix() + "/lib/systemd/system/";
  RunResult r = run_program(
      "systemd-analyze",
      {"verify", "--man=no", units + "tapperdi.socket", units + "tapperdi@.service",
       units + "tapperd.service", at(kDoc + std::string("contrib/orvstats-nightly.timer")).string(),
       at(kDoc + std::string("contrib/orvstats-nightly.service")).string()});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("", r.err);
}

// The shipped units are sandboxed: systemd's own measure of what a service is
// exposed to stays at 2.5 or below (0 is fully locked down, 10 is a service with no
// sandbox at all).
TEST_F(Installed, SystemdRatesTheUnitsSandboxed) {
  if (!have_command("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  const std::string units = prefix() + "/lib/systemd/system/";
  for (const char* unit : {"tapperd.service", "tapperdi@.service"}) {
    RunResult r = run_program("systemd-analyze",
                              {"security", "--offline=yes", "--threshold=25", units + unit});
    EXPECT_EQ(0, r.status) << unit << " is exposed above 2.5:\n" << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("Overall exposure level for ")) << r.out << r.err;
  }
}

// Every manual page renders without a warning under both formatters.
TEST(ManualPages, RenderWithoutWarnings) {
  const struct {
    const char* tool;
    std::vector<std::string> args;
  } formatters[] = {
      {"groff", {"-man", "-ww", "-z"}},
      {"mandoc", {"-T", "lint", "-W", "all"}},
  };
  int ran = 0;
  for (const auto& f : formatters) {
    if (!have_command(f.tool)) continue;
    for (const char* page :
         {"man/orvstats.1", "man/orvview.1", "man/tapperd.8", "man/tapperdi.8"}) {
      std::vector<std::string> args = f.args;
      args.push_back(std::string(SOURCE_DIR) + "/" + page);
      RunResult r = run_program(f.tool, args);
      EXPECT_EQ(0, r.status) << f.tool << " " << page << "\n" << r.out << r.err;
      EXPECT_EQ("", r.out + r.err) << f.tool << " " << page;
      ++ran;
    }
  }
  if (ran == 0) GTEST_SKIP() << "neither groff nor mandoc is installed";
}

}  // namespace
