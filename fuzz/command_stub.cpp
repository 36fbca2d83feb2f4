// A command runner for the fuzz targets, linked in place of the real one: no
// process is ever started. Its "output" comes from the command text, so the fuzzer
// still drives the command-line path of a reply: a command beginning with "big"
// gives three full 32768-byte chunks, one beginning with "!" fails as a pipe that
// cannot be made, any other echoes its text.
#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/command.h"

bool run_command(const char* command, const output_sink& sink, long long /*deadline*/) {
  if (command[0] == '!') {
    errno = EMFILE;
    return false;
  }
  if (std::strncmp(command, "big", 3) == 0) {
    static const std::string chunk(32768, 'x');
    for (int i = 0; i < 3; ++i) sink(chunk.data(), chunk.size());
    return true;
  }
  std::string out = "ran: ";
  out += command;
  out += '\n';
  sink(out.data(), out.size());
  return true;
}

// The stub must take the real runner's place, never stand beside it as another
// overload (the real one would then be linked, and the fuzzer's inputs would run as
// shell commands): a change of the runner's signature stops this file compiling.
static_assert(std::is_same_v<decltype(run_command),
                             bool(const char*, const output_sink&, long long)>);
