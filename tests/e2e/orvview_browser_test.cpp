// The page in a real browser: headless Chromium loads orvview's page of an ANSI and
// of an ORVEX bulletin, and every run of text must show in the colour that the
// terminal rendering of the same file gives it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "bulletins.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace {

using Runs = std::vector<std::pair<std::string, std::string>>;  // colour, text

// Appended by the test to a copy of the page (orvview writes no script): lists the
// computed colour and the text of every text node in the bulletins, one per line,
// the text percent-encoded.
const char kProbe[] = R"(<script>
const runs = [];
const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let n; (n = walk.nextNode());) {
  if (!n.parentElement.closest('pre.bulletin')) continue;
  runs.push(getComputedStyle(n.parentElement).color + '|' + encodeURIComponent(n.data));
}
const out = document.createElement('pre');
out.id = 'runs';
out.textContent = '\n' + runs.join('\n') + '\n';
document.body.appendChild(out);
</script>
)";

void add_run(Runs& runs, const std::string& colour, const std::string& text) {
  if (text.empty()) return;
  if (!runs.empty() && runs.back().first == colour)
    runs.back().second += text;
  else
    runs.emplace_back(colour, text);
}

// The colour runs of orvview's terminal output by its SGR state, as the DOS palette
// shows it: 1 the light half, 2 and 0 the dark half, 30..37 the colour.
Runs TerminalRuns(const std::string& out) {
  static const char* const kShown[2][8] = {
      {"rgb(0, 0, 0)", "rgb(170, 0, 0)", "rgb(0, 170, 0)", "rgb(170, 85, 0)", "rgb(0, 0, 170)",
       "rgb(170, 0, 170)", "rgb(0, 170, 170)", "rgb(170, 170, 170)"},
      {"rgb(85, 85, 85)", "rgb(255, 85, 85)", "rgb(85, 255, 85)", "rgb(255, 255, 85)",
       "rgb(85, 85, 255)", "rgb(255, 85, 255)", "rgb(85, 255, 255)", "rgb(255, 255, 255)"}};
  Runs runs;
  int colour = 7, light = 0;
  std::size_t i = 0;
  while (i < out.size()) {
    if (out[i] == '\x1b') {
      std::size_t end = out.find('m', i);
      EXPECT_NE(std::string::npos, end);
      std::string params = out.substr(i + 2, end - i - 2) + ";";
      for (std::size_t at = 0, semi; (semi = params.find(';', at)) != std::string::npos;
           at = semi + 1) {
        int p = std::atoi(params.substr(at, semi - at).c_str());
        if (p == 0)
          colour = 7, light = 0;
        else if (p == 1)
          light = 1;
        else if (p == 2)
          light = 0;
        else if (p >= 30 && p <= 37)
          colour = p - 30;
        else
          ADD_FAILURE() << "parameter " << p;
      }
      i = end + 1;
    } else {
      std::size_t end = out.find('\x1b', i);
      if (end == std::string::npos) end = out.size();
      add_run(runs, kShown[light][colour], out.substr(i, end - i));
      i = end;
    }
  }
  return runs;
}

std::string PercentDecoded(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Loads `page` with the probe in Chromium; the runs it reports, or an empty list
// with a failure.
Runs BrowserRuns(const TempDir& dir, const std::string& page) {
  dir.write("probe.html", page + kProbe);
  std::vector<std::string> args = {"--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + dir.path("profile"),
                                   "--virtual-time-budget=10000",
                                   "--dump-dom",
                                   "file://" + dir.path("probe.html")};
  if (::geteuid() == 0) args.insert(args.begin(), "--no-sandbox");
  RunOptions opt;
  opt.setenv = {"HOME=" + dir.path("home")};
  opt.timeout_seconds = 120;
  RunResult r = run_program("chromium", args, opt);
  std::size_t start = r.out.find("<pre id=\"runs\">");
  std::size_t end = r.out.find("</pre>", start);
  if (r.status != 0 || start == std::string::npos || end == std::string::npos) {
    ADD_FAILURE() << "chromium status " << r.status << "\n" << r.err.substr(0, 2000);
    return {};
  }
  Runs runs;
  std::string list = r.out.substr(start, end - start);
  for (std::size_t at = list.find('\n'), next; at != std::string::npos && at + 1 < list.size();
       at = next) {
    next = list.find('\n', at + 1);
    std::string line = list.substr(at + 1, next - at - 1);
    std::size_t bar = line.find('|');
    if (bar == std::string::npos) continue;
    add_run(runs, line.substr(0, bar), PercentDecoded(line.substr(bar + 1)));
  }
  return runs;
}

TEST(Browser, ShowsTheColoursOfTheTerminal) {
  if (!have_command("chromium"))
    GTEST_SKIP() << "no chromium on this machine: the browser check is not run";
  const struct {
    const char* type;
    const char* bulletin;
  } cases[] = {
      {"ANSI", "CLBD.TXT"},
      {"ORVEX", "TTCL.TXT"},
  };
  for (const auto& c : cases) {
    DemoBoard board(c.type);
    ASSERT_EQ(0, board.status);
    RunOptions opt;
    opt.cwd = board.dir.path();
    RunResult terminal = run_program(ORVVIEW_BIN, {c.bulletin}, opt);
    RunResult html = run_program(ORVVIEW_BIN, {"--html", c.bulletin}, opt);
    ASSERT_EQ(0, terminal.status);
    ASSERT_EQ(0, html.status);

    Runs expected = TerminalRuns(terminal.out);
    Runs shown = BrowserRuns(board.dir, html.out);
    ASSERT_GT(expected.size(), 10u) << c.type;
    ASSERT_EQ(expected.size(), shown.size()) << c.type << " " << c.bulletin;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(expected[i].first, shown[i].first)
          << c.type << " run " << i << ": " << expected[i].second;
      EXPECT_EQ(expected[i].second, shown[i].second) << c.type << " run " << i;
    }
  }
}

}  // namespace
