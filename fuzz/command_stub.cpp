// A command runner for the fuzz targets, linked in place of the real one: no
// process is ever started and no descriptor made. Its "output" comes from the
// command text, so the fuzzer still drives the command-line path of a reply: a
// command beginning with "big" gives three full 32768-byte chunks, one beginning
// with "!" fails as a pipe that cannot be made, any other echoes its text. Every
// read has output or the end (never EAGAIN), so the reply never waits on the
// runner's descriptors, which are -1.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>

// The real runner's members (its process, its pipe) are of no use to the stub.
#pragma clang diagnostic ignored "-Wunused-private-field"
#include "platform/commands/command.h"

namespace {

std::string g_output;     // what the command in progress "writes"
std::size_t g_taken = 0;  // how much of it has been read

}  // namespace

command_run::~command_run() = default;

bool command_run::start(const char* command, long long /*grace_ms*/) {
  if (command[0] == '!') {
    errno = EMFILE;
    return false;
  }
  g_taken = 0;
  if (std::strncmp(command, "big", 3) == 0) {
    g_output.assign(3 * 32768, 'x');
  } else {
    g_output = "ran: ";
    g_output += command;
    g_output += '\n';
  }
  return true;
}

long command_run::read(char* buf, std::size_t cap) {
  std::size_t n = std::min(cap, g_output.size() - g_taken);
  std::memcpy(buf, g_output.data() + g_taken, n);
  g_taken += n;
  return static_cast<long>(n);
}

bool command_run::ended() { return true; }

void command_run::stop() {}

// The stub must take the real runner's place, never stand beside it: should the real
// runner's object be linked as well (say, for a member this file lacks), the
// fuzzer's inputs would run as shell commands; the link then fails on the members
// defined twice, and a change of a member's signature stops this file compiling.
static_assert(
    std::is_same_v<decltype(&command_run::start), bool (command_run::*)(const char*, long long)>);
static_assert(
    std::is_same_v<decltype(&command_run::read), long (command_run::*)(char*, std::size_t)>);
static_assert(std::is_same_v<decltype(&command_run::ended), bool (command_run::*)()>);
static_assert(std::is_same_v<decltype(&command_run::stop), void (command_run::*)()>);
