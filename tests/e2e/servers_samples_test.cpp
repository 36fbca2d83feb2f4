// The sample information files of examples/finger answer as their comments promise.
#include <gtest/gtest.h>

#include <regex>

#include "support/fingerclient.h"
#include "support/texts.h"

namespace {

// Puts one query at a time to tapperdi, with the sample directory given by "-u", and matches each
// reply against a pattern, since times, uptimes and logged-in users differ from run to run.
InetdResult ask(const std::string& query) {
  return inetd_exchange(TAPPERDI_BIN, {"-u", EXAMPLES_FINGER_DIR}, query);
}

TEST(Samples, EachFileAnswers) {
  // A std::string lets the patterns below be joined with +, which two C strings would not allow.
  const std::string t = kCtimeRe;
  const struct {
    const char* query;
    std::string pattern;
  } cases[] = {
      {"sysop\r\n",
       "Login: sysop {26}Board: OrvexBBS Sample Board\n"
       "Asked at " +
           t +
           " by -Unknown- \\(127\\.0\\.0\\.1\\)\n"
           "Machine up [0-9]+ Days? [0-9]+:[0-9]{2}\n"
           "~xThis line begins with a lower-case x, so it is sent as it stands\\.\n"
           "Plan:\n  Keep the board running and the bulletins fresh every hour\\.\n"
           "Who is on the machine right now:\n[^]*"},
      {"\r\n",
       "OrvexBBS Sample Board  \\+1 555 0100\nFinger server time: " + t +
           "   Up: [0-9]+ Days? [0-9]+:[0-9]{2}\nYou are -Unknown- \\(127\\.0\\.0\\.1\\)\\.\n\n"
           "Try \"finger sysop@\" this machine for the sysop's plan\\.\n"
           "Board clock \\(UTC\\): [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}\n"},
      {"carol\r\n",
       "There is no user \"carol\" on this board\\.\nFinger System@ this machine for the board "
       "itself\\.\n"},
      {"Quit\r\n", "Finger server shutting down at " + t + "\\.  Goodbye\\.\n"},
  };
  for (const auto& c : cases) {
    InetdResult r = ask(c.query);
    // regex_match needs the pattern to cover the entire reply, so stray text before or after it
    // fails. Only the sysop pattern is open-ended: its final [^]* accepts anything, newlines
    // included, because the list of users varies.
    EXPECT_TRUE(std::regex_match(r.reply, std::regex(c.pattern))) << c.query << r.reply;
    EXPECT_EQ(0, r.status);
  }
}

}  // namespace
