// The console of orvstats: standard output and standard error. The program's own
// text holds code page 437 bytes. On the systemd journal (the stream JOURNAL_STREAM
// names) its bytes 0x80-0xFF are written as their UTF-8 equivalents; on a terminal
// too, when the locale's character set is UTF-8 or the locale names none (C,
// POSIX); on a terminal of another character set, as the C library converts them
// into it, with a plain ASCII stand-in for what the set lacks; on anything else
// (a file, a pipe) the bytes are written unchanged. What a message quotes from the
// user (a file name, a flag letter) is written as given either way. Console text is
// written at once (never held in a buffer), so an abnormal end loses none of it;
// the one exception is standard error while it is held (console_hold_err), which
// the run uses to show the configuration's messages below the banner.
#pragma once

// Clears the screen ("\033[2J\033[H") when standard output is a terminal.
void console_clear();

// Formatted text on standard output / standard error. The format is the program's
// own text; what %s and %c put in is written as given.
void console_out(const char* format, ...) __attribute__((format(printf, 1, 2)));
void console_err(const char* format, ...) __attribute__((format(printf, 1, 2)));

// From console_hold_err on, what console_err writes is kept, in the form standard
// error takes, until console_release_err writes it all and ends the hold; so
// messages made before the banner can be shown after it, where a terminal's screen
// clear does not wipe them. An end of the run (normal or abnormal) releases the
// hold first.
void console_hold_err();
void console_release_err();

// The program's own text `text` on standard output, code page 437 marks included
// (for text built at run time, such as the banner's rule).
void console_text(const char* text);

// Ends the run abnormally: "Abnormal program termination\r\n" on standard error,
// exit status 3. The report being made is dropped (its temporary file removed, its
// bulletin left as it was) and nothing still buffered is written.
[[noreturn]] void abnormal_end();

// Ends the run normally with `status`, flushing the console.
[[noreturn]] void normal_end(int status);
