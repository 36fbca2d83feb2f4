// The information-file reader: text mode, then the cut into pieces.
//
// A stretch is cut without looking at every line: between a "$" and the next "~"
// every piece is plain, whatever its line ends, so only the piece around each "$" or
// "~" is looked at (where it begins and ends, and its kind); memchr finds those bytes
// and the line ends around them.
#include "shared/infotext.h"

#include <algorithm>
#include <cstring>

#include "platform/files/infofile.h"

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr std::size_t kLineMax = text_reader::kLineMax;
constexpr std::size_t kBuffer = text_reader::kStretch + kLineMax + 1;

// The first `c` in [from, to) of `b`; `to` when there is none.
std::size_t find(const char* b, std::size_t from, std::size_t to, char c) {
  const void* at = std::memchr(b + from, c, to - from);
  return at ? static_cast<std::size_t>(static_cast<const char*>(at) - b) : to;
}

// Where the piece that holds byte `p` begins, `pos` (<= p) being where one begins:
// at a line start, and every kLineMax bytes after it.
std::size_t piece_start(const char* b, std::size_t pos, std::size_t p) {
  std::size_t nl = std::string_view(b + pos, p - pos).rfind('\n');
  std::size_t line = nl == std::string_view::npos ? pos : pos + nl + 1;
  return line + (p - line) / kLineMax * kLineMax;
}

// Where the piece that begins at `start` ends, within [start, to): after its line
// feed, or kLineMax bytes on. kNone when neither is there yet, unless the file ends
// at `to`.
std::size_t piece_end(const char* b, std::size_t start, std::size_t to, bool at_end) {
  std::size_t limit = std::min(start + kLineMax, to);
  std::size_t nl = find(b, start, limit, '\n');
  if (nl < limit) return nl + 1;
  if (start + kLineMax <= to) return start + kLineMax;
  return at_end ? to : kNone;
}

}  // namespace

text_reader::text_reader(int fd, long long size)
    : fd_(fd), left_(size > 0 ? size : -1), buf_(new char[kBuffer]) {}

text_reader::text_reader(std::string_view file)
    : memory_(file), left_(static_cast<long long>(file.size())), buf_(new char[kBuffer]) {
  ended_ = file.empty();
}

text_reader::text_reader(std::shared_ptr<const info_text> kept) : kept_(std::move(kept)) {}

text_reader::~text_reader() {
  if (fd_ >= 0) close_file(fd_);
}

bool text_reader::next() {
  if (kept_) {
    kept_stretch_ = kept_stretch_ == 0 && !kept_->pieces.empty() ? 1 : 2;
    return on_kept();
  }
  pieces_.clear();
  parts_.clear();
  cut();  // what was read beyond the last stretch, where it holds whole pieces
  if (!pieces_.empty()) return true;
  // Only the start of a piece is left: it moves to the front, and more is read.
  std::memmove(buf_.get(), buf_.get() + whole_, size_ - whole_);
  converted_ -= whole_;
  size_ -= whole_;
  whole_ = 0;
  while (pieces_.empty()) {
    if (ended_ && whole_ == size_) return false;
    if (!ended_) read_once();
    convert();
    cut();
  }
  return true;
}

// Reads once into the buffer, after what is there: a stretch and the start of a
// piece at most. A Ctrl-Z among the bytes read ends the file there. Once the file has
// ended, its descriptor goes at once.
void text_reader::read_once() {
  std::size_t want = kBuffer - size_;
  if (left_ >= 0 && static_cast<unsigned long long>(left_) < want)
    want = static_cast<std::size_t>(left_);
  char* at = buf_.get() + size_;
  long n = static_cast<long>(want);
  if (fd_ >= 0)
    n = read_file(fd_, at, want);
  else
    std::memcpy(at, memory_.data() + memory_.size() - left_, want);
  if (n > 0) {
    if (left_ > 0) left_ -= n;
    ended_ = left_ == 0;
    if (const void* z = std::memchr(at, '\x1a', static_cast<std::size_t>(n))) {
      n = static_cast<const char*>(z) - at;
      ended_ = true;
    }
    size_ += static_cast<std::size_t>(n);
  } else {
    ended_ = true;
    failed_ = n < 0;
  }
  if (ended_ && fd_ >= 0) {
    close_file(fd_);
    fd_ = -1;
  }
}

// Puts [converted_, size_) into text mode in place: each carriage return right before
// a line feed goes. A carriage return that is the last byte read waits for the next
// byte, unless the file has ended.
void text_reader::convert() {
  char* b = buf_.get();
  std::size_t r = converted_, w = converted_;
  while (r < size_) {
    std::size_t cr = find(b, r, size_, '\r');
    if (w != r) std::memmove(b + w, b + r, cr - r);
    w += cr - r;
    r = cr;
    if (r == size_) break;
    if (r + 1 == size_ && !ended_) {  // held back: its next byte decides
      b[w] = '\r';
      converted_ = w;
      size_ = w + 1;
      return;
    }
    if (r + 1 < size_ && b[r + 1] == '\n') {
      ++r;  // dropped; the line feed is copied next
    } else {
      b[w++] = '\r';
      ++r;
    }
  }
  converted_ = size_ = w;
}

// Cuts [whole_, converted_) into pieces, as far as whole pieces go and the stretch's
// bounds allow.
void text_reader::cut() {
  const char* b = buf_.get();
  const std::size_t to = converted_;
  const bool at_end = ended_ && converted_ == size_;
  std::size_t pos = whole_;  // a piece begins here; what is before it is cut
  std::size_t run = whole_;  // the plain run not yet added begins here
  std::size_t dollar = find(b, pos, to, '$'), tilde = find(b, pos, to, '~');
  for (;;) {
    std::size_t p = std::min(dollar, tilde);
    if (p == to) {  // plain to the end; the last piece waits unless it is whole
      std::size_t end = at_end ? to : piece_start(b, pos, to);
      add_plain(run, end);
      whole_ = end;
      return;
    }
    std::size_t start = piece_start(b, pos, p);
    std::size_t end = piece_end(b, start, to, at_end);
    bool full = pieces_.size() >= kStretchPieces || parts_.size() >= kStretchParts;
    if (end == kNone || full) {
      add_plain(run, start);
      whole_ = start;
      return;
    }
    line_kind k = kind_of_line(b + start, end - start);
    if (k != line_kind::plain) {  // else a "~" that begins no command: plain on
      add_plain(run, start);
      add_piece(k, start, end);
      run = end;
    }
    pos = end;
    if (dollar < pos) dollar = find(b, pos, to, '$');
    if (tilde < pos) tilde = find(b, pos, to, '~');
  }
}

void text_reader::add_plain(std::size_t begin, std::size_t end) {
  if (begin == end) return;
  if (!pieces_.empty() && pieces_.back().what == line_kind::plain && pieces_.back().end == begin) {
    pieces_.back().end = static_cast<uint32_t>(end);
    return;
  }
  auto part = static_cast<uint32_t>(parts_.size());
  pieces_.push_back(
      {line_kind::plain, static_cast<uint32_t>(begin), static_cast<uint32_t>(end), part, part});
}

void text_reader::add_piece(line_kind what, std::size_t begin, std::size_t end) {
  auto first = static_cast<uint32_t>(parts_.size());
  if (what == line_kind::templated)
    split_template(std::string_view(buf_.get() + begin, end - begin), &parts_);
  pieces_.push_back({what, static_cast<uint32_t>(begin), static_cast<uint32_t>(end), first,
                     static_cast<uint32_t>(parts_.size())});
}

std::shared_ptr<info_text> read_whole_text(text_reader& reader, std::size_t size) {
  auto t = std::make_shared<info_text>();
  t->bytes.reserve(size);
  while (reader.next()) {
    const std::vector<text_piece>& pieces = reader.pieces();
    const uint32_t base = pieces.front().begin;
    const auto at = static_cast<uint32_t>(t->bytes.size());
    const auto part_at = static_cast<uint32_t>(t->parts.size());
    t->bytes.append(reader.bytes() + base, pieces.back().end - base);
    t->parts.insert(t->parts.end(), reader.parts().begin(), reader.parts().end());
    for (text_piece p : pieces) {
      p.begin = p.begin - base + at;
      p.end = p.end - base + at;
      p.first_part += part_at;
      p.end_part += part_at;
      if (p.what == line_kind::plain && !t->pieces.empty() &&
          t->pieces.back().what == line_kind::plain && t->pieces.back().end == p.begin) {
        t->pieces.back().end = p.end;  // a plain run that went on past the stretch
        continue;
      }
      t->pieces.push_back(p);
    }
  }
  t->bytes.shrink_to_fit();
  t->pieces.shrink_to_fit();
  t->parts.shrink_to_fit();
  return t;
}
