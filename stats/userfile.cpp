// The user file reader. The record is the file's bytes (the le* fields decode
// themselves), so taking a record is a copy of its bytes into `user`: from one
// positioned read of its own (getauser) or from the run a scan read ahead (scan.cpp).
#include "userfile.h"

#include <algorithm>
#include <cstring>

#include "config/config.h"
#include "platform/console.h"
#include "platform/dosfs.h"

// The layout of the BBS's user record, proved against the format's offsets.
static_assert(sizeof(ORVEXUSER) == kUserRecordSize);
// Alignment 1 holds because the fields are chars, byte arrays and the le* types, which wrap byte
// arrays. A plain int32_t member would raise it and could bring in padding.
static_assert(alignof(ORVEXUSER) == 1);
// Checked by field name, so a swap that the size check would miss still stops the build:
// exchanging ulk and dlk keeps 1266 bytes but breaks both offsets.
static_assert(offsetof(ORVEXUSER, name) == 0);
static_assert(offsetof(ORVEXUSER, handle) == 36);
static_assert(offsetof(ORVEXUSER, address) == 72);
static_assert(offsetof(ORVEXUSER, address1) == 132);
static_assert(offsetof(ORVEXUSER, address2) == 192);
static_assert(offsetof(ORVEXUSER, city) == 252);
static_assert(offsetof(ORVEXUSER, state) == 272);
static_assert(offsetof(ORVEXUSER, zipcode) == 277);
static_assert(offsetof(ORVEXUSER, home_phone) == 287);
static_assert(offsetof(ORVEXUSER, data_phone) == 308);
static_assert(offsetof(ORVEXUSER, fax_phone) == 329);
static_assert(offsetof(ORVEXUSER, bus_phone) == 350);
static_assert(offsetof(ORVEXUSER, interests) == 371);
static_assert(offsetof(ORVEXUSER, SysOpComment) == 449);
static_assert(offsetof(ORVEXUSER, banktime) == 527);
static_assert(offsetof(ORVEXUSER, computer_type) == 529);
static_assert(offsetof(ORVEXUSER, userid) == 531);
static_assert(offsetof(ORVEXUSER, pointid) == 535);
static_assert(offsetof(ORVEXUSER, initial_logon) == 537);
static_assert(offsetof(ORVEXUSER, expires) == 541);
static_assert(offsetof(ORVEXUSER, last_logon) == 545);
static_assert(offsetof(ORVEXUSER, logon_today) == 549);
static_assert(offsetof(ORVEXUSER, birthyear) == 553);
static_assert(offsetof(ORVEXUSER, birthmonth) == 555);
static_assert(offsetof(ORVEXUSER, birthday) == 556);
static_assert(offsetof(ORVEXUSER, gender) == 557);
static_assert(offsetof(ORVEXUSER, credit) == 558);
static_assert(offsetof(ORVEXUSER, minlimit) == 562);
static_assert(offsetof(ORVEXUSER, group) == 566);
static_assert(offsetof(ORVEXUSER, currlastread) == 570);
static_assert(offsetof(ORVEXUSER, time_today) == 574);
static_assert(offsetof(ORVEXUSER, time_per_day) == 578);
static_assert(offsetof(ORVEXUSER, time_per_call) == 582);
static_assert(offsetof(ORVEXUSER, numcalls) == 586);
static_assert(offsetof(ORVEXUSER, ulnum) == 590);
static_assert(offsetof(ORVEXUSER, dlnum) == 594);
static_assert(offsetof(ORVEXUSER, ulk) == 598);
static_assert(offsetof(ORVEXUSER, dlk) == 602);
static_assert(offsetof(ORVEXUSER, uktoday) == 606);
static_assert(offsetof(ORVEXUSER, dktoday) == 610);
static_assert(offsetof(ORVEXUSER, ukperday) == 614);
static_assert(offsetof(ORVEXUSER, dkperday) == 618);
static_assert(offsetof(ORVEXUSER, numposts) == 622);
static_assert(offsetof(ORVEXUSER, security1) == 626);
static_assert(offsetof(ORVEXUSER, security2) == 630);
static_assert(offsetof(ORVEXUSER, flags1) == 634);
static_assert(offsetof(ORVEXUSER, flags2) == 638);
static_assert(offsetof(ORVEXUSER, attribs) == 642);
static_assert(offsetof(ORVEXUSER, attribs2) == 646);
static_assert(offsetof(ORVEXUSER, length) == 650);
static_assert(offsetof(ORVEXUSER, width) == 652);
static_assert(offsetof(ORVEXUSER, lastmsgarea) == 654);
static_assert(offsetof(ORVEXUSER, lastfilearea) == 656);
static_assert(offsetof(ORVEXUSER, lastprotocol) == 658);
static_assert(offsetof(ORVEXUSER, lastarchiver) == 659);
static_assert(offsetof(ORVEXUSER, forsysop) == 660);
static_assert(offsetof(ORVEXUSER, interface) == 664);
static_assert(offsetof(ORVEXUSER, exp) == 665);
static_assert(offsetof(ORVEXUSER, leech_percent) == 666);
static_assert(offsetof(ORVEXUSER, maxbanktime) == 668);
static_assert(offsetof(ORVEXUSER, timecredit) == 670);
static_assert(offsetof(ORVEXUSER, callstoday) == 672);
static_assert(offsetof(ORVEXUSER, totalminsever) == 674);
static_assert(offsetof(ORVEXUSER, netmaildebits) == 678);
static_assert(offsetof(ORVEXUSER, lastpwchange) == 682);
static_assert(offsetof(ORVEXUSER, lastlistednewfile) == 686);
static_assert(offsetof(ORVEXUSER, filekcredit) == 690);
static_assert(offsetof(ORVEXUSER, unixid) == 694);
static_assert(offsetof(ORVEXUSER, _unused) == 702);
static_assert(offsetof(ORVEXUSER, mailtags) == 796);
static_assert(offsetof(ORVEXUSER, usermsg) == 924);
static_assert(offsetof(ORVEXUSER, userfile) == 1052);
static_assert(offsetof(ORVEXUSER, passwordcrc) == 1180);
static_assert(offsetof(ORVEXUSER, passwordcrc2) == 1184);
static_assert(offsetof(ORVEXUSER, max_mail_pkt) == 1188);
static_assert(offsetof(ORVEXUSER, reasked) == 1190);
// The last field closes the record: 1191 + 75 = 1266, which leaves no room for tail padding.
static_assert(offsetof(ORVEXUSER, reserved) == 1191);

// Each take overwrites this one record, so a report that needs a value after its process() call
// returns has to copy it, as rank does with the name.
ORVEXUSER user;
int users = -1;
// While this is 0, for_each_user processes nothing, so premain has to set it before a report runs.
int32_t NumUsers = 0;

namespace {

// Where record n (counted from 1) starts: 64-bit, as record numbers run to the
// 32-bit limit.
int64_t record_offset(int32_t n) { return (int64_t(n) - 1) * kUserRecordSize; }

}  // namespace

// n must be at least 1, since 0 would give the offset -1266. Bytes of the buffer past the returned
// count are not filled.
std::size_t read_user_records(int32_t n, unsigned char* bytes, std::size_t len) {
  long got = dos_read_at(users, bytes, len, record_offset(n));
  // Tested before the cast below: -1 as a size_t would be a huge count, and take_user would copy a
  // full record from a buffer the read never filled.
  if (got < 0) {
    // Not the end of the file: the figures would leave out the records not read.
    console_err("Cannot read user file.\n >> %s/users. <<\n", config.apath);
    abnormal_end();
  }
  return std::size_t(got);
}

void take_user(const unsigned char* bytes, std::size_t have) {
  // A whole record overwrites all of user, so only a short one needs clearing first. With have =
  // 500, bytes 500 to 1265 would otherwise still hold the record taken before.
  if (have < sizeof user) std::memset(&user, 0, sizeof user);
  // The cap serves the scan, which passes all that is left of its run: up to 103 * 1266 = 130398
  // bytes, of which 1266 belong to this record.
  std::memcpy(&user, bytes, std::min(have, sizeof user));
  // is_sysop and rank take the name as a C string; without this zero, a name filling all 36 bytes
  // would run on into handle.
  user.name[sizeof user.name - 1] = '\0';
}

void getauser(int32_t n) {
  unsigned char record[kUserRecordSize];
  // The read is an argument, so it finishes before take_user changes user, and its count keeps the
  // unset rest of the local buffer from being copied.
  take_user(record, read_user_records(n, record, sizeof record));
}
