// Report files: created or truncated for writing as DOS text, so every "\n" is
// stored as "\r\n" and no other byte is changed. Bytes are buffered in the process
// and reach the file only when the buffer fills or the file is closed, so an
// abnormal end (console.h) drops what is still buffered. One report file is open at
// a time; its buffer is fixed.
#pragma once

#include <cstddef>

struct ReportFile;

// Creates or truncates `name` (a '\\' in it is taken as '/'). Returns nullptr with
// errno set when the file cannot be created, is the protected user file, or when a
// report file is already open.
ReportFile* report_create(const char* name);

// Names a file of the board that this run reads (the user file, the configuration,
// the name files), which no report may replace: a report file name that leads to
// the same file (a slip in the configuration) is refused like one that cannot be
// created, and the file is left as it is. `fd` is open on it; it may be closed after.
void report_protect(int fd);

// Appends formatted text, as printf would format it.
void report_printf(ReportFile* out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Appends `len` raw bytes.
void report_write(ReportFile* out, const char* data, std::size_t len);

// Writes what is buffered and closes the file. Returns false when any byte of the
// file could not be written (a full disk, say) or closing failed, so that a short
// bulletin is never taken for a whole one.
bool report_close(ReportFile* out);
