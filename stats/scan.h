// The one scan over the user file that every report makes: records 1..NumUsers in
// order, each taken into `user` as getauser would read it, with the sysop skip. When
// the record just read bears the configured sysop's name (any case), the following
// record is processed in its place without its own name being tested, and the scan
// goes on after it; when the sysop's record is the last, nothing is processed in its
// place.
#pragma once

#include <functional>

// The records the scan reads with one positioned read: runs of kRunRecords records
// (128 KiB), not one read per record. A run lives only as long as its scan, so
// every scan, and so every report, reads the file afresh from its first record.
constexpr int kRunRecords = 103;

// True when `name` equals config.sysop, ignoring ASCII case.
bool is_sysop(const char* name);

// Calls process() once per processed record, with that record in `user`. A read of
// the user file that fails ends the run abnormally (getauser), so no report is made
// from part of the file.
void for_each_user(const std::function<void()>& process);
