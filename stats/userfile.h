// The BBS user file: fixed 1266-byte records, little-endian and packed. A record is
// taken into the program-wide record `user`: getauser reads one record with a read
// of its own; the scan (scan.h) reads runs of records and takes each from its run.
//
// Layout facts: no header; record n (from 1) starts at byte (n - 1) * 1266; a trailing
// piece shorter than 1266 bytes is not a record. Text fields are zero-terminated within
// their width. Multi-byte numbers are stored least significant byte first and several
// start at odd offsets, so every number is held as its stored bytes and decoded by
// shifts (the le* types below): the record is the file's bytes, whatever the host.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kUserRecordSize = 1266;
constexpr int32_t kTwitAttrib = 0x1000;  // bit 12 of attribs

// Stored little-endian integers; each reads as its native value.
struct le16u {
  unsigned char b[2];
  operator uint16_t() const { return uint16_t(b[0] | b[1] << 8); }
};
struct le16s {
  unsigned char b[2];
  operator int16_t() const { return int16_t(uint16_t(b[0] | b[1] << 8)); }
};
struct le32u {
  unsigned char b[4];
  operator uint32_t() const {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
};
struct le32s {
  unsigned char b[4];
  operator int32_t() const { return int32_t(uint32_t(le32u{{b[0], b[1], b[2], b[3]}})); }
};

// One user record (struct tag _OrvexBBS_User_Info), every field at its file offset.
typedef struct _OrvexBBS_User_Info {
  char name[36];                // 0x000 user name
  char handle[36];              // 0x024
  char address[60];             // 0x048
  char address1[60];            // 0x084
  char address2[60];            // 0x0C0
  char city[20];                // 0x0FC
  char state[5];                // 0x110
  char zipcode[10];             // 0x115
  char home_phone[21];          // 0x11F
  char data_phone[21];          // 0x134
  char fax_phone[21];           // 0x149
  char bus_phone[21];           // 0x15E
  char interests[78];           // 0x173
  char SysOpComment[78];        // 0x1C1
  le16u banktime;               // 0x20F
  le16u computer_type;          // 0x211 computer type number, 1 = first name of Computer.
  le32s userid;                 // 0x213
  le16s pointid;                // 0x217
  le32s initial_logon;          // 0x219
  le32s expires;                // 0x21D
  le32s last_logon;             // 0x221 seconds since 1970-01-01 00:00 UTC
  le32s logon_today;            // 0x225
  le16s birthyear;              // 0x229 the year in full
  signed char birthmonth;       // 0x22B 1..12
  signed char birthday;         // 0x22C day of the month
  signed char gender;           // 0x22D 'M' or 'F'
  le32s credit;                 // 0x22E
  le32s minlimit;               // 0x232
  le32s group;                  // 0x236 security group number
  le32s currlastread;           // 0x23A
  le32s time_today;             // 0x23E
  le32s time_per_day;           // 0x242
  le32s time_per_call;          // 0x246
  le32s numcalls;               // 0x24A
  le32s ulnum;                  // 0x24E
  le32s dlnum;                  // 0x252
  le32s ulk;                    // 0x256
  le32s dlk;                    // 0x25A
  le32s uktoday;                // 0x25E
  le32s dktoday;                // 0x262
  le32s ukperday;               // 0x266
  le32s dkperday;               // 0x26A
  le32s numposts;               // 0x26E
  le32s security1;              // 0x272
  le32s security2;              // 0x276
  le32s flags1;                 // 0x27A
  le32s flags2;                 // 0x27E
  le32s attribs;                // 0x282 kTwitAttrib: the user is a twit
  le32s attribs2;               // 0x286
  le16s length;                 // 0x28A
  le16s width;                  // 0x28C
  le16s lastmsgarea;            // 0x28E
  le16s lastfilearea;           // 0x290
  signed char lastprotocol;     // 0x292
  signed char lastarchiver;     // 0x293
  le32s forsysop;               // 0x294
  signed char interface;        // 0x298
  signed char exp;              // 0x299
  le16s leech_percent;          // 0x29A
  le16s maxbanktime;            // 0x29C
  le16s timecredit;             // 0x29E
  le16s callstoday;             // 0x2A0
  le32s totalminsever;          // 0x2A2 minutes on line in all
  le32s netmaildebits;          // 0x2A6
  le32s lastpwchange;           // 0x2AA
  le32s lastlistednewfile;      // 0x2AE
  le32u filekcredit;            // 0x2B2
  char unixid[8];               // 0x2B6
  unsigned char _unused[94];    // 0x2BE
  unsigned char mailtags[128];  // 0x31C
  unsigned char usermsg[128];   // 0x39C
  unsigned char userfile[128];  // 0x41C
  le32u passwordcrc;            // 0x49C
  le32u passwordcrc2;           // 0x4A0
  le16u max_mail_pkt;           // 0x4A4
  signed char reasked;          // 0x4A6
  unsigned char reserved[75];   // 0x4A7
} ORVEXUSER;

extern ORVEXUSER user;    // the record read last by getauser
extern int users;         // the open user file (descriptor), set by premain
extern int32_t NumUsers;  // whole records in the user file, set by premain

// Reads record n (counted from 1) of the user file into `user` with one positioned
// read: all 1266 bytes are zeroed first, so a record past the end reads as zeros,
// and a name with no terminator in its 36 bytes is cut to 35 characters. A read that
// fails (an I/O error, which is no end of the file) ends the run abnormally after
// "Cannot read user file." and the path on standard error.
void getauser(int32_t n);

// Reads up to `len` bytes of the user file into `bytes`, from the first byte of
// record n (counted from 1) on, with one positioned read. Returns the bytes read:
// fewer at the end of the file, 0 past it. A read that fails ends the run as in
// getauser.
std::size_t read_user_records(int32_t n, unsigned char* bytes, std::size_t len);

// Makes `user` the record whose first `have` bytes are at `bytes`, as getauser
// would read it: the bytes not there (at the end of the file) read as zeros, and a
// name with no terminator in its 36 bytes is cut to 35 characters.
void take_user(const unsigned char* bytes, std::size_t have);
