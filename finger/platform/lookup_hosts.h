// The hosts file as the C library's "files" lookup reads it for an address: the
// first line whose address is `a` gives its first name. Lines are an address and
// one or more names, separated by blanks; "#" begins a comment. An IPv4 lookup
// also matches a line with the v4-mapped form of the address.
#pragma once

#include <string>

#include "platform/socket.h"

// Reads `path` (nullptr: /etc/hosts) afresh. True with `*name` when a line names
// `a`; false when none does, the file cannot be read, or the name is as long as
// NI_MAXHOST or longer (getnameinfo's buffer would not hold it).
bool hosts_file_name(const char* path, const net_address& a, std::string* name);
