// Report files, written as DOS text: every "\n" is stored as "\r\n" and no other
// byte is changed. Each report replaces its bulletin whole (bulletin.h). Bytes are
// buffered in the process and reach the file when the buffer fills or the report is
// closed. One report file is open at a time; its buffer is fixed.
#pragma once

#include <cstddef>

struct ReportFile;

// Starts the report that replaces bulletin `name`, as bulletin_open opens it (a '\\'
// in the name is taken as '/', a link leads to the file replaced). Returns nullptr
// with errno set when the bulletin cannot be replaced (bulletin_open) or when a
// report file is already open (EBUSY).
ReportFile* report_create(const char* name);

// Appends formatted text, as printf would format it.
void report_printf(ReportFile* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Appends `len` raw bytes.
void report_write(ReportFile* out, const char* data, std::size_t len);

// Writes what is buffered and installs the report as the bulletin (bulletin_install).
// Returns false when any byte could not be written (a full disk, say) or installing
// failed: the report is then removed and the bulletin keeps its previous content, so
// a short bulletin is never taken for a whole one.
bool report_close(ReportFile* out);

// Drops the report being made, if there is one, and forgets it; the bulletin keeps
// its previous content. For the abnormal end (console.h).
void report_discard();
