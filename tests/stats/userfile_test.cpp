// Reading user records: field offsets, little-endian decoding, the end of the file, a
// read that fails.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstring>
#include <string>

#include "config/config.h"
#include "platform/dosfs.h"
#include "support/tempdir.h"
#include "userfile.h"
#include "userrecord.h"

namespace {

class UserFileTest : public testing::Test {
 protected:
  void Open(const std::string& bytes) {
    dir_.write("users.", bytes);
    users = dos_open_read(dir_.path("users.").c_str());
    ASSERT_GE(users, 0);
  }
  void TearDown() override {
    dos_close(users);
    users = -1;
  }
  TempDir dir_;
};

TEST_F(UserFileTest, EveryReportFieldDecodesFromItsOffset) {
  UserRecord r;
  r.name("Ann Example")
      .computer_type(0xBEEF)
      .last_logon(-2)
      .birth(1971, 12, 31)
      .gender('F')
      .group(-70000)
      .numcalls(0x01020304)
      .ulnum(5)
      .dlnum(6)
      .ulk(7)
      .dlk(-2147483647 - 1)
      .numposts(9)
      .attribs(0x1000)
      .totalminsever(2147483647);
  Open(UserRecord().name("first").bytes() + r.bytes());
  getauser(2);
  EXPECT_STREQ("Ann Example", user.name);
  EXPECT_EQ(0xBEEF, user.computer_type);
  EXPECT_EQ(-2, user.last_logon);
  EXPECT_EQ(1971, user.birthyear);
  EXPECT_EQ(12, user.birthmonth);
  EXPECT_EQ(31, user.birthday);
  EXPECT_EQ('F', user.gender);
  EXPECT_EQ(-70000, user.group);
  EXPECT_EQ(0x01020304, user.numcalls);
  EXPECT_EQ(5, user.ulnum);
  EXPECT_EQ(6, user.dlnum);
  EXPECT_EQ(7, user.ulk);
  EXPECT_EQ(-2147483647 - 1, user.dlk);
  EXPECT_EQ(9, user.numposts);
  EXPECT_EQ(0x1000, user.attribs);
  EXPECT_EQ(2147483647, user.totalminsever);
}

TEST_F(UserFileTest, EachReadIsPositionedAtItsRecord) {
  Open(UserRecord().name("one").bytes() + UserRecord().name("two").bytes());
  getauser(2);
  EXPECT_STREQ("two", user.name);
  getauser(1);  // after the last record, the first again
  EXPECT_STREQ("one", user.name);
}

TEST_F(UserFileTest, RecordsPastTheEndReadAsZeros) {
  std::string partial = UserRecord().name("tail").numcalls(77).bytes().substr(0, 100);
  Open(UserRecord().name("one").numcalls(1).bytes() + partial);
  getauser(2);  // the trailing piece: its bytes, then zeros
  EXPECT_STREQ("tail", user.name);
  EXPECT_EQ(0, user.numcalls);
  getauser(3);
  EXPECT_STREQ("", user.name);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&user);
  for (int i = 0; i < kUserRecordSize; ++i) ASSERT_EQ(0, bytes[i]) << "byte " << i;
}

TEST_F(UserFileTest, NamesOfThirtyFiveCharactersAndUnterminatedNames) {
  std::string n35(35, 'N');
  std::string n36 = "U" + std::string(35, 'x');  // fills the field, no terminator
  Open(UserRecord().name(n35).handle("handle").bytes() +
       UserRecord().name(n36).handle("handle").bytes());
  getauser(1);
  EXPECT_EQ(n35, user.name);
  getauser(2);
  EXPECT_EQ(n36.substr(0, 35), user.name);
  EXPECT_STREQ("handle", user.handle);  // nothing outside the name is touched
}

// A read that fails (here the descriptor is a directory's) is no end of the file:
// it ends the run instead of giving a record of zeros.
TEST_F(UserFileTest, AReadThatFailsEndsTheRun) {
  dir_.mkdir("a directory");
  users = ::open(dir_.path("a directory").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(users, 0);
  EXPECT_EXIT(
      {
        std::strcpy(config.apath, "/srv/bbs");
        getauser(1);
      },
      testing::ExitedWithCode(3),
      "^Cannot read user file\\.\n >> /srv/bbs/users\\. <<\nAbnormal program termination\r\n$");
}

}  // namespace
