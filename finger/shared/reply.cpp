// Making a reply: the file chosen, its lines made by kind, its commands run.
#include "shared/reply.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/files/infofile.h"
#include "platform/files/spool.h"
#include "shared/infocache.h"
#include "shared/options.h"
#include "shared/query.h"
#include "shared/querylog.h"

void held_bytes::heap_changed(std::size_t before) {
  if (budget_) budget_->in_memory += on_heap() - before;  // wraps as it should for a fall
}

void held_bytes::consume(std::size_t n) {
  const std::size_t before = on_heap();
  head_ += n;
  if (head_ == data_.size()) {
    data_.clear();
    head_ = 0;
  } else if (head_ >= kReplyHold && head_ * 2 >= data_.size()) {
    data_.erase(0, head_);  // the taken front goes once it outweighs the rest
    head_ = 0;
  }
  heap_changed(before);
  // The spool comes onto the heap once the heap has drained, or once all of it fits
  // beside what is left there: so whatever is spooled, more than the hold waits, and
  // a reply's lines (made only while less waits) are never made before it.
  if (spooled_ > 0 && (on_heap() == 0 || on_heap() + spooled_ <= hold_)) unspool();
}

void held_bytes::unspool() {
  const std::size_t before = on_heap();
  std::size_t n = spooled_ < hold_ ? spooled_ : hold_;
  data_.resize(data_.size() + n);
  long got = spool_read(spool_, spool_head_, data_.data() + data_.size() - n, n);
  if (got != static_cast<long>(n)) {
    // A spool that cannot be read back: the reply goes out as far as it came whole.
    data_.resize(data_.size() - n);
    lost_ = true;
    n = spooled_;
  }
  heap_changed(before);
  spool_head_ += static_cast<long long>(n);
  spooled_ -= n;
  if (budget_) budget_->spooled -= n;
  if (spooled_ == 0) {  // empty: its pages go back, its descriptor stays for the next
    spool_empty(spool_);
    spool_head_ = 0;
  }
}

void held_bytes::clear() {
  const std::size_t before = on_heap();
  data_.clear();
  head_ = 0;
  heap_changed(before);
  if (budget_) budget_->spooled -= spooled_;
  spooled_ = 0;
  spool_head_ = 0;
  if (spool_ >= 0) spool_close(spool_);
  spool_ = -1;
  lost_ = false;
}

void held_bytes::append(const char* p, std::size_t n) {
  if (lost_) return;
  if (spooled_ > 0) {  // behind the spooled bytes (their order is kept in any case)
    if (spool_write(spool_, spool_head_ + static_cast<long long>(spooled_), p, n)) {
      spooled_ += n;
      if (budget_) budget_->spooled += n;
    } else {
      lost_ = true;
    }
    return;
  }
  const std::size_t before = on_heap();
  data_.append(p, n);
  heap_changed(before);
}

char* held_bytes::reserve(std::size_t n) {
  while (spooled_ > 0 && !lost_) unspool();  // the order kept (lines wait for the spool)
  reserved_ = n;
  data_.resize(data_.size() + n);
  return data_.data() + data_.size() - n;
}

void held_bytes::commit(std::size_t actual) {
  const std::size_t before = on_heap() - reserved_;
  data_.resize(data_.size() - reserved_ + actual);
  reserved_ = 0;
  heap_changed(before);
}

std::size_t held_bytes::spool_room() const {
  if (!budget_) return 0;
  std::size_t mine = budget_->spool_per_reply > spooled_ ? budget_->spool_per_reply - spooled_ : 0;
  std::size_t all =
      budget_->spool_total > budget_->spooled ? budget_->spool_total - budget_->spooled : 0;
  return mine < all ? mine : all;
}

std::size_t held_bytes::keep(const char* p, std::size_t n, std::size_t on_heap_max) {
  if (lost_) return 0;
  hold_ = on_heap_max;
  std::size_t kept = 0;
  if (spooled_ == 0) {
    kept = !budget_ ? n : on_heap() < on_heap_max ? on_heap_max - on_heap() : 0;
    if (kept > n) kept = n;
    append(p, kept);
  }
  std::size_t rest = n - kept, room = spool_room();
  if (rest == 0 || room == 0) return kept;
  if (rest > room) rest = room;
  if (spool_ < 0 && (spool_ = spool_open()) < 0) return kept;
  if (!spool_write(spool_, spool_head_ + static_cast<long long>(spooled_), p + kept, rest))
    return kept;
  spooled_ += rest;
  budget_->spooled += rest;
  return kept + rest;
}

namespace {

bool names_a_file_here(const std::string& name) {
  return name.find_first_of("\\/:") == std::string::npos;
}

// Pieces of command output read at most at once: the pipe's chunk.
constexpr std::size_t kOutputChunk = 32768;

}  // namespace

reply_maker::reply_maker(const server_options& options, const peer_info& peer, query_log& log,
                         const char* bytes, long length, info_cache* cache)
    : log_(log), name_(query_name(bytes, length)), file_name_(name_ + ".USR") {
  if (log_.on())
    log_.write_line(query_line(clock_.now_text(),
                               peer.has_host_name ? peer.host_name.c_str() : nullptr,
                               peer.address_text, name_));
  state_ = state::made;
  // Files found anywhere else would be the wrong ones, and their commands would run in
  // the wrong place: a .USR directory that cannot be entered answers nothing.
  if (!options.usr_path.empty() && !change_directory(options.usr_path.c_str())) {
    console_write(2, "Warning: Cannot change to .USR path " + options.usr_path + "!\n");
    return;
  }
  info_cache uncached(info_cache::bounds::nothing());
  info_cache& files = cache ? *cache : uncached;
  if (names_a_file_here(name_)) reader_ = files.open(file_name_);
  if (!reader_) reader_ = files.open("unknown.usr");
  if (!reader_) {
    console_write(2, "Warning: Cannot open unknown.usr!\n");
    return;
  }
  values_.query_name = name_;
  values_.host_name = peer.has_host_name ? std::string_view(peer.host_name) : "-Unknown-";
  values_.address_text = peer.address_text;
  state_ = state::lines;
}

reply_maker::~reply_maker() = default;

reply_maker::state reply_maker::make(held_bytes& out, std::size_t room) {
  while (out.size() < room) {
    if (state_ == state::lines)
      make_lines(out, room);
    else if (state_ == state::command)
      take_output(out, room, false);
    if (state_ != state::lines || out.size() >= room) break;
  }
  return state_;
}

// The text's pieces as far as there is room: a plain piece (lines in a row) as far
// as it goes, a template piece expanded, a command piece made due. The end of the
// text is seen as soon as its last piece is made, so the reply is made then, not
// in the next call.
void reply_maker::make_lines(held_bytes& out, std::size_t room) {
  for (;;) {
    if (piece_ == reader_->pieces().size()) {
      if (!reader_->next()) {
        reader_.reset();
        state_ = state::made;
        return;
      }
      piece_ = at_ = 0;
      const std::vector<text_piece>& pieces = reader_->pieces();
      if (out.empty())
        out.plan(std::min<std::size_t>(room, pieces.back().end - pieces.front().begin + 256));
    }
    if (out.size() >= room) return;
    const text_piece& p = reader_->pieces()[piece_];
    const char* bytes = reader_->bytes();
    if (p.what == line_kind::plain) {
      at_ = std::max<std::size_t>(at_, p.begin);
      std::size_t n = std::min<std::size_t>(p.end - at_, room - out.size());
      out.append(bytes + at_, n);
      at_ += n;
      if (at_ == p.end) ++piece_;
      continue;
    }
    ++piece_;
    if (p.what == line_kind::templated) {
      make_template(out, std::string_view(bytes + p.begin, p.end - p.begin),
                    reader_->parts().data() + p.first_part, p.end_part - p.first_part);
      continue;
    }
    std::size_t len = p.end - p.begin;
    if (bytes[p.end - 1] == '\n') --len;  // only a line end is cut
    std::memcpy(command_, bytes + p.begin + 2, len - 2);
    command_[len - 2] = '\0';
    state_ = state::command_due;
    return;
  }
}

// A template line's reply from its parts. A value is made only for a line whose
// parts ask for it.
void reply_maker::make_template(held_bytes& out, std::string_view line, const template_part* parts,
                                std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (parts[i].directive == 'T') values_.time_text = clock_.now_text();
    if (parts[i].directive == 'U') values_.uptime = uptime_text(milliseconds_since_boot());
  }
  expand_parts(line, parts, n, values_, out);
}

void reply_maker::start_command() {
  if (state_ != state::command_due) return;
  log_.write_executing(command_);
  running_ = std::make_unique<command_run>();
  if (running_->start(command_)) {
    state_ = state::command;
    return;
  }
  running_.reset();
  console_write(2, "Error opening pipe!\n");
  log_.write_line("Error opening pipe!");
  state_ = state::lines;
}

// Takes the command's output: as far as `room` (tapperdi), or `all` that is there now
// (tapperd: kept, `room` of it on the heap). Its part of the reply ends once its shell
// has ended and what was in the pipe then is taken (a process it left behind that
// still holds the pipe holds nothing up); a command that closes its output early is
// still waited for, as the next line waits for the command.
void reply_maker::take_output(held_bytes& out, std::size_t room, bool all) {
  char piece[kOutputChunk];
  for (;;) {
    bool ended = running_->ended();  // before the read: what is there then is all
    if (output_ended_) {
      if (ended) finish_command();
      return;
    }
    std::size_t want = kOutputChunk;
    if (!all) {
      if (out.size() >= room) return;
      if (want > room - out.size()) want = room - out.size();
    }
    long n = running_->read(piece, want);
    if (n > 0) {
      // Past a bound of what is kept, the output is read and dropped to its end.
      if (!dropping_ &&
          out.keep(piece, static_cast<std::size_t>(n), room) < static_cast<std::size_t>(n))
        dropping_ = true;
      continue;
    }
    if (n == 0) {
      output_ended_ = true;
      if (running_->ended()) finish_command();
    } else if (ended || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      finish_command();
    }
    return;
  }
}

reply_maker::state reply_maker::keep_output(held_bytes& out, std::size_t on_heap) {
  if (state_ == state::command) take_output(out, on_heap, true);
  return state_;
}

void reply_maker::finish_command() {
  running_.reset();  // stopped if still there: nothing it started is left running
  output_ended_ = false;
  state_ = state::lines;
  if (dropping_) {  // cut at a bound, or its caller takes nothing more: the reply ends
    reader_.reset();
    state_ = state::made;
  }
}

void reply_maker::drop_rest() {
  dropping_ = true;
  reader_.reset();
  if (state_ != state::command) state_ = state::made;
}

int reply_maker::command_output_fd() const {
  return state_ == state::command && !output_ended_ ? running_->output_fd() : -1;
}

int reply_maker::command_end_fd() const {
  return state_ == state::command ? running_->end_fd() : -1;
}

void reply_maker::cut() {
  running_.reset();  // a command still running is stopped
  reader_.reset();
  state_ = state::made;
}
