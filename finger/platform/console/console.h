// The console: where the programs' messages go and in which form (terminal, file or
// pipe, system log, systemd journal); the text forms are in consoletext.h.
#pragma once

#include <string_view>

// Decides once, per standard stream, how console text is written: to a terminal
// with code page 437 bytes in the terminal's character set (UTF-8 when the locale's
// set is UTF-8 or the locale names none, such as C or POSIX; else as the C library
// converts them, with a plain ASCII stand-in for what the set lacks); to the
// systemd journal (the stream JOURNAL_STREAM names) as plain UTF-8 lines, each with
// its priority; raw to anything else; or, when `syslog_ident` is given and the
// stream is a network socket (tapperdi under a classic inetd, where the streams are
// the caller's connection), to the system log (facility daemon) instead of the
// stream. Status lines are logged at debug priority, warnings at warning, errors at
// err. A terminal written in colour gets its colours reset ("\033[0m", once for
// each terminal) when the process ends through exit or by SIGINT, SIGTERM or SIGQUIT
// (unless the program takes them itself); nothing is added to other streams.
void console_setup(const char* syslog_ident);

// Writes a message (status line, warning, error) to standard output (stream 1) or
// standard error (stream 2): `cp437`, the program's own text whose bytes 0x80-0xFF
// are code page 437 marks (in the terminal's set on a terminal), then `text` as it
// stands (it may hold a file name or an argument, the user's own bytes). For a
// stream routed to the system log, each line becomes one entry, without ANSI
// sequences or code page 437 marks.
void console_write(int stream, std::string_view cp437, std::string_view text);
inline void console_write(int stream, std::string_view text) { console_write(stream, {}, text); }

// Writes a screen (banner, usage: the program's own text, code page 437) to standard
// output; dropped when standard output goes to the system log or the journal.
void console_screen(std::string_view text);

// Prints "label: <system error text for errno>\n" on standard error, as perror does.
void console_system_error(const char* label);

// The status line: green, the filled square 0xFE, then `text` (which begins with
// "\033[0;37m "). Printed to standard output.
void print_status(const char* text);

// Hints: a line of their own after the message of a failure a sysop meets on the
// first run, saying what to do about it.
// After tapperdi's failed receive on `fd`: when `fd` is no socket (the program run
// by hand), how the program is meant to be started.
void hint_if_not_a_connection(int fd);
// After tapperd's failed bind of `port` with error `err`: a port below 1024 refused
// for want of the right names the right.
void hint_if_port_needs_right(int err, unsigned port);
