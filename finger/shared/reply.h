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

#include "platform/commands/command.h"
#include "platform/sockets/clock.h"
#include "shared/infotext.h"
#include "shared/template.h"

class info_cache;
struct server_options;
struct peer_info;
class query_log;

// Bytes a reply may hold before more of its file is made: a piece of the file is made
// only while less than this is held, so a caller that does not read holds at most this
// and one piece (one line as its directives grew it). It is also what a command's
// output keeps on the heap before the rest goes to the spool.
constexpr std::size_t kReplyHold = 32768;

// What the held bytes of all a server's replies come to, and the bounds on their
// spools. tapperd's waiting room keeps one for all its callers; held bytes without
// one (tapperdi's) keep everything on the heap.
struct hold_budget {
  std::size_t in_memory = 0;        // bytes held on the heap, in all
  std::size_t spooled = 0;          // bytes held in spools, in all
  std::size_t spool_per_reply = 0;  // one reply's spool holds at most this
  std::size_t spool_total = 0;      // and all of them together at most this
};

// Bytes of a reply made but not yet taken by the caller's socket, in the order they
// go out: appended at the back, taken from the front. The front is on the heap; once
// a command's output outruns its caller, the rest waits in a spool
// (platform/files/spool.h) and comes onto the heap as the front drains.
class held_bytes {
 public:
  held_bytes() = default;
  explicit held_bytes(hold_budget* budget) : budget_(budget) {}
  ~held_bytes() { clear(); }
  // What is held counts in `budget` from now on (call it while nothing is held).
  void count_in(hold_budget* budget) { budget_ = budget; }
  held_bytes(const held_bytes&) = delete;
  held_bytes& operator=(const held_bytes&) = delete;

  std::size_t size() const { return on_heap() + spooled_; }
  bool empty() const { return size() == 0; }
  std::size_t spooled() const { return spooled_; }
  // The bytes that go out next: front() of them at data().
  const char* data() const { return data_.data() + head_; }
  std::size_t front() const { return on_heap(); }
  // The socket took the first `n` bytes of the front.
  void consume(std::size_t n);
  // Drops everything held (and the spool).
  void clear();
  // `n` bytes behind everything held.
  void append(const char* p, std::size_t n);
  // Room for `n` bytes more made at once, rather than as they come.
  void plan(std::size_t n) { data_.reserve(data_.size() + n); }
  // Room for `n` more bytes at the back (to read into), then given back with
  // commit(actual).
  char* reserve(std::size_t n);
  void commit(std::size_t actual);
  // Keeps `n` bytes of a command's output behind everything held: on the heap while
  // it holds less than `on_heap` and nothing is spooled, the rest in the spool within
  // the budget's bounds. Returns how many were kept: fewer than `n` past a bound, or
  // when the spool cannot be made or written. Without a budget, all on the heap.
  std::size_t keep(const char* p, std::size_t n, std::size_t on_heap);

 private:
  std::size_t on_heap() const { return data_.size() - head_; }
  void heap_changed(std::size_t before);  // keeps the budget's count of the heap
  std::size_t spool_room() const;
  void unspool();

  std::string data_;
  std::size_t head_ = 0;
  std::size_t reserved_ = 0;       // bytes at the back given out by reserve()
  int spool_ = -1;                 // the spool's descriptor, once one was needed
  long long spool_head_ = 0;       // where its next byte to go out lies
  std::size_t spooled_ = 0;        // bytes waiting in it
  std::size_t hold_ = kReplyHold;  // what the heap holds before the rest is spooled
  bool lost_ = false;              // the spool failed to read back: nothing more is kept
  hold_budget* budget_ = nullptr;
};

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
  // command is due, or its output is not there yet) or the reply is made. A running
  // command's output is taken as far as `room` too: the command then goes at its
  // caller's pace (tapperdi's).
  state make(held_bytes& out, std::size_t room);
  // Starts the command that is due and logs it. A command that cannot be started
  // gives "Error opening pipe!" on the console and in the log, and the reply goes on
  // with the next line.
  void start_command();
  // While a command runs: takes all of its output that is there now, whatever the
  // caller has taken, into `out` (held_bytes::keep, `on_heap` of it on the heap), so
  // the command goes at its own pace (tapperd's). Past a bound of `out` the rest of
  // the output is read and dropped, and the reply ends with the command.
  state keep_output(held_bytes& out, std::size_t on_heap);
  // While a command runs: readable when its output is there, and once it has ended
  // (-1 where there is no such descriptor: then look again every 100 ms or so).
  int command_output_fd() const;
  int command_end_fd() const;
  // The caller takes nothing more (it has gone, or its time for sending is up): no
  // line is made any more, and a command that runs is left to run to its end, its
  // output read and dropped; the reply is made once it has ended.
  void drop_rest();
  // Ends the reply where it is: a command still running is stopped.
  void cut();

 private:
  void make_lines(held_bytes& out, std::size_t room);
  void make_template(held_bytes& out, std::string_view line, const template_part* parts,
                     std::size_t n);
  void take_output(held_bytes& out, std::size_t room, bool all);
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
  bool dropping_ = false;  // its output is read and dropped: the reply ends with it
};
