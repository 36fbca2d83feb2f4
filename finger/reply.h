// The reply to one query, made from its information file as far as there is room for
// it, so that a reply of any size (a long file, a command's output) is made while it
// drains and holds at most a bounded number of bytes. Both builds make their replies
// here: tapperdi sends each piece before it makes the next, tapperd's waiting room
// sends them side by side as each caller takes them.
//
//   lines ──(a ~X line)──► command_due ──(start_command)──► command ──(its shell ended,
//     ▲                                                       │        its output taken)
//     └───────────────────────────────────────────────────────┘
//   lines ──(end of the file)──► made          any state ──(cut)──► made
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "infotext.h"
#include "platform/clock.h"
#include "platform/command.h"
#include "template.h"

class info_cache;
struct server_options;
struct peer_info;
class query_log;

// Bytes of a reply made but not yet taken by the caller's socket: appended at the
// back, taken from the front.
class held_bytes {
 public:
  std::size_t size() const { return data_.size() - head_; }
  bool empty() const { return size() == 0; }
  const char* data() const { return data_.data() + head_; }
  void append(const char* p, std::size_t n) { data_.append(p, n); }
  // The socket took the first `n` bytes.
  void consume(std::size_t n);
  void clear();
  // Room for `n` bytes more made at once, rather than as they come.
  void plan(std::size_t n) { data_.reserve(data_.size() + n); }
  // Room for `n` more bytes at the back (to read into), then given back with
  // commit(actual).
  char* reserve(std::size_t n);
  void commit(std::size_t actual);

 private:
  std::string data_;
  std::size_t head_ = 0;
  std::size_t reserved_ = 0;  // bytes at the back given out by reserve()
};

// Bytes a reply may hold before more of it is made: a piece of the file or of a
// command's output is made only while less than this is held, so a caller that does
// not read holds at most this and one piece (one line as its directives grew it, or
// one read of a command's output, at most 32768 bytes).
constexpr std::size_t kReplyHold = 32768;

class reply_maker {
 public:
  enum class state {
    lines,        // the file's lines are made as far as there is room
    command_due,  // the next line is a command: it runs once start_command() is called
    command,      // the command runs: its output is taken as far as there is room
    made,         // the reply is whole, or was cut short: nothing more comes
  };

  // The start of the reply to the query `bytes` from `peer`: the query name, the
  // query line in `log`, the file (the name's own, else unknown.usr, in the .USR
  // directory of tapperdi's -u), found and read through `cache` where there is one
  // (tapperd's), else by the same rule with nothing kept. With no file to answer
  // from, the reply is made at once, empty, with a warning on the console.
  reply_maker(const server_options& options, const peer_info& peer, query_log& log,
              const char* bytes, long length, info_cache* cache = nullptr);
  ~reply_maker();
  reply_maker(const reply_maker&) = delete;
  reply_maker& operator=(const reply_maker&) = delete;

  const std::string& name() const { return name_; }            // the query name
  const std::string& file_name() const { return file_name_; }  // the name followed by ".USR"
  state current() const { return state_; }

  // Makes bytes into `out` until it holds `room` bytes or more, the reply must wait (a
  // command is due, or its output is not there yet) or the reply is made.
  state make(held_bytes& out, std::size_t room);
  // Starts the command that is due and logs it. A command that cannot be started
  // gives "Error opening pipe!" on the console and in the log, and the reply goes on
  // with the next line.
  void start_command();
  // While a command runs: readable when its output is there, and once it has ended
  // (-1 where there is no such descriptor: then look again every 100 ms or so).
  int command_output_fd() const;
  int command_end_fd() const;
  // Ends the reply where it is: a command still running is stopped.
  void cut();

 private:
  void make_lines(held_bytes& out, std::size_t room);
  void make_template(held_bytes& out, std::string_view line, const template_part* parts,
                     std::size_t n);
  void take_output(held_bytes& out, std::size_t room);
  void finish_command();

  query_log& log_;
  std::string name_, file_name_;
  state state_ = state::lines;
  std::unique_ptr<text_reader> reader_;  // the file's text, kept or read as it goes,
  std::size_t piece_ = 0, at_ = 0;       // where the next byte is the at_-th, in the
                                         // piece_-th piece of the reader's stretch
  directive_values values_;
  local_clock clock_;  // one per query: the time zone is read again for each
  char command_[text_reader::kLineMax + 1] = {};  // the command that is due
  std::unique_ptr<command_run> running_;          // the command that runs
  bool output_ended_ = false;                     // its output has ended; it may still run
};
