// serve_query: one finger query, from the receive to the last reply line.
#include "query.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "options.h"
#include "platform/beep.h"
#include "platform/clock.h"
#include "platform/command.h"
#include "platform/console.h"
#include "platform/infofile.h"
#include "platform/poll.h"
#include "querylog.h"
#include "template.h"

namespace {

// The query as received, cut at the CR LF that ends it, without RFC 1288's "/W".
std::string query_text(const char* buf, long got) {
  // The query is text: a NUL byte ends it, as it ends a file name.
  const void* nul = std::memchr(buf, '\0', static_cast<std::size_t>(got));
  std::string text(buf, nul ? static_cast<const char*>(nul) - buf : got);
  if (text.size() >= 2 && text[text.size() - 2] == '\r') text.resize(text.size() - 2);
  if (text.compare(0, 2, "/W") == 0 && (text.size() == 2 || text[2] == ' ' || text[2] == '\t')) {
    std::size_t rest = text.find_first_not_of(" \t", 2);
    text.erase(0, rest == std::string::npos ? text.size() : rest);
  }
  return text;
}

bool names_a_file_here(const std::string& name) {
  return name.find_first_of("\\/:") == std::string::npos;
}

// Sends the reply to the caller. Reply lines are gathered and go out together; a
// command's output goes as it arrives, after the lines before it. The caller gets
// the same bytes in the same order; one send per line would cost a system call and
// a loopback delivery each.
//
// A reply has two limits: the sends may wait 30 s in all for a caller that does not
// read, and the whole reply ends 60 s after it began. Past either, or once a send
// fails because the caller has gone, the rest is dropped with one "Send()" report.
class reply_sender {
 public:
  static constexpr std::size_t kGather = 32768;  // bytes held before they must go
  reply_sender(int socket, const query_limits& limits)
      : socket_(socket), send_limit_ms_(limits.caller_ms), end_(monotonic_ms() + limits.reply_ms) {
    held_.reserve(4096);
  }
  // A reply line: held until the next flush.
  void line(const char* data, std::size_t len) {
    if (dropped_) return;
    if (held_.size() + len > kGather) flush();
    if (len >= kGather)
      send(data, len);
    else
      held_.append(data, len);
  }
  // A chunk of command output: what is held goes first, then the chunk.
  void chunk(const char* data, std::size_t len) {
    flush();
    send(data, len);
  }
  void flush() {
    if (held_.empty()) return;
    send(held_.data(), held_.size());
    held_.clear();
  }
  // True once the rest of the reply is dropped. The reply's time and the stop
  // signals are looked at before each send and each command, not for every line.
  bool dropped() const { return dropped_; }
  // Drops the rest of the reply once its time is up or a stop signal has come;
  // true when it is dropped.
  bool out_of_time() {
    if (!dropped_ && (monotonic_ms() >= end_ || stop_requested())) drop_now();
    return dropped_;
  }
  long long end() const { return end_; }

 private:
  void drop_now() {
    dropped_ = true;
    held_.clear();
  }
  void send(const char* data, std::size_t len) {
    if (dropped_ || len == 0) return;
    long long start = monotonic_ms();
    if (start >= end_ || stop_requested()) return drop_now();
    long long deadline = start + (send_limit_ms_ - waited_ms_);
    if (deadline > end_) deadline = end_;
    bool sent = send_within(socket_, data, len, deadline);
    waited_ms_ += monotonic_ms() - start;
    if (!sent) {
      int e = errno;
      console_system_error("Send()");
      // A caller that has gone, or did not read in time, gets nothing more; after
      // another failure the next line is tried.
      if (is_caller_error(e) || e == EINTR) drop_now();
    }
  }
  int socket_;
  long long send_limit_ms_;   // what the sends may wait in all
  long long end_;             // monotonic ms at which the reply ends in any case
  long long waited_ms_ = 0;   // time spent in sends so far
  bool dropped_ = false;
  std::string held_;
};

// One chunk of command output on its way to the caller.
constexpr std::size_t kPipeChunk = 32768;
char g_pipe_buffer[kPipeChunk];

// Sends the command's output as it arrives, until the command has ended; a caller
// that has gone has it read and discarded. At the reply's end, or once a stop signal
// has come, the command is stopped and the reply goes on without waiting for it:
// its keeper ends it.
void run_command_line(const char* command, query_log& log, reply_sender& reply) {
  reply.flush();  // the lines before the command reach the caller before it runs
  if (reply.out_of_time()) return;
  log.write_executing(command);
  command_run run;
  if (!run.start(command)) {
    console_write(2, "Error opening pipe!\n");
    log.write_text("Error opening pipe!\n");
    return;
  }
  while (monotonic_ms() < reply.end() && !stop_requested()) {
    long n = run.read(g_pipe_buffer, kPipeChunk);
    if (n > 0) {
      reply.chunk(g_pipe_buffer, static_cast<std::size_t>(n));  // dropped: read and discarded
      continue;
    }
    bool output_over = n == 0 || errno != EAGAIN;
    if (output_over && run.ended()) return;
    poll_set ps;
    if (!output_over) ps.add(run.output_fd());
    if (run.end_fd() >= 0) ps.add(run.end_fd());
    long long until = reply.end();
    if (run.end_fd() < 0 && monotonic_ms() + 100 < until) until = monotonic_ms() + 100;
    ps.wait(until);
  }
}

void send_file(int file, long long size, const directive_values& base, local_clock& clock,
               query_log& log, reply_sender& reply) {
  text_reader reader(file, size);
  char line[text_reader::kLineMax + 1];
  while (!reply.dropped()) {
    std::size_t len = reader.read_line(line);
    if (len == 0) break;
    if (len >= 2 && line[0] == '~' && line[1] == 'X') {
      if (line[len - 1] == '\n') --len;  // only a line end is cut
      line[len] = '\0';
      run_command_line(line + 2, log, reply);
    } else if (std::memchr(line, '$', len)) {
      directive_values v = base;
      std::string_view text(line, len);
      // A value is made only for a line in which its directive letter appears.
      if (text.find('T') != std::string_view::npos) v.time_text = clock.now_text();
      if (text.find('U') != std::string_view::npos) v.uptime = uptime_text(milliseconds_since_boot());
      std::string out = expand_template(text, v);
      reply.line(out.data(), out.size());
    } else {
      reply.line(line, len);
    }
  }
  reply.flush();
}

// The log's start of the query line, with the time of the serving turn.
void open_log(const server_options& options, const peer_info& peer, local_clock& clock,
              query_log& log) {
  if (!options.logging) return;
  if (!log.open(options.log_file)) console_write(2, "Warning: Cannot write to log file!\n");
  log.begin_query_line(clock.now_text(), peer.has_host_name ? peer.host_name.c_str() : nullptr,
                       peer.address_text);
}

// From the query line on: the name, the log line, the file and the reply.
query_result answer(int socket, const server_options& options, const peer_info& peer,
                    local_clock& clock, query_log& log, const char* buf, long got,
                    const query_limits& limits) {
  query_result result;
  std::string name = query_text(buf, got);
  if (name.empty()) name = "System";
  if (name.size() > kQueryNameMax) name.resize(kQueryNameMax);
  log.write_query_line(name);
  result.file_name = name + ".USR";

  // Files found anywhere else would be the wrong ones, and their commands would run in
  // the wrong place: a .USR directory that cannot be entered answers nothing.
  if (!options.usr_path.empty() && !change_directory(options.usr_path.c_str())) {
    console_write(2, "Warning: Cannot change to .USR path " + options.usr_path + "!\n");
    return result;
  }
  long long size = 0;
  int file = names_a_file_here(name) ? open_ignoring_case(result.file_name.c_str(), &size) : -1;
  if (file < 0) file = open_ignoring_case("unknown.usr", &size);
  if (file < 0) {
    console_write(2, "Warning: Cannot open unknown.usr!\n");
    return result;
  }

  directive_values values;
  values.query_name = name;
  values.host_name = peer.has_host_name ? std::string_view(peer.host_name) : "-Unknown-";
  values.address_text = peer.address_text;
  reply_sender reply(socket, limits);
  send_file(file, size, values, clock, log, reply);
  close_file(file);
  return result;
}

}  // namespace

query_result serve_query(int socket, const server_options& options, peer_step_fn peer_step,
                         const query_limits& limits) {
  if (options.beep) beep_three_tones();

  peer_info peer;
  peer_step(socket, options.logging, &peer);
  local_clock clock;  // one per query: the time zone is read again for each
  query_log log;
  open_log(options, peer, clock, log);

  char buf[kQueryCap + 1] = {};
  long got = receive_query(socket, buf, kQueryCap, limits.caller_ms);
  if (got < 0) {
    int e = errno;
    console_system_error("Recv()");
    query_result result;
    result.outcome = is_caller_error(e) ? query_outcome::caller_failed : query_outcome::receive_failed;
    return result;
  }
  return answer(socket, options, peer, clock, log, buf, got, limits);
}

query_result serve_arrived_query(int socket, const server_options& options, const peer_info& peer,
                                 const char* query, long length, const query_limits& limits) {
  if (options.beep) beep_three_tones();
  local_clock clock;  // one per query: the time zone is read again for each
  query_log log;
  open_log(options, peer, clock, log);
  return answer(socket, options, peer, clock, log, query, length, limits);
}
