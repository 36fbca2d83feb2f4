// The information-file cache: the lookups, the stamps compared, the entries kept.
#include "infocache.h"

#include <cerrno>
#include <cstring>

#include "query.h"

namespace {

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string fold(const std::string& name) {
  std::string f = name;
  for (char& c : f) c = folded(c);
  return f;
}

// A name a query can ask for: the query name (at most kQueryNameMax characters)
// followed by ".USR", or "unknown.usr", all ignoring case.
bool askable(const char* name) {
  std::size_t n = std::strlen(name);
  if (n < 4 || n > kQueryNameMax + 4) return false;
  const char* tail = name + n - 4;
  return tail[0] == '.' && folded(tail[1]) == 'u' && folded(tail[2]) == 's' &&
         folded(tail[3]) == 'r';
}

}  // namespace

info_text::kind kind_of_line(const char* line, std::size_t len) {
  if (len >= 2 && line[0] == '~' && line[1] == 'X') return info_text::kind::command;
  return std::memchr(line, '$', len) ? info_text::kind::templated : info_text::kind::plain;
}

std::shared_ptr<info_text> make_info_text(const std::string& raw) {
  auto t = std::make_shared<info_text>();
  t->bytes.reserve(raw.size());
  text_reader reader(raw.data(), raw.size());
  char line[text_reader::kLineMax + 1];
  while (std::size_t len = reader.read_line(line)) {
    info_text::kind k = kind_of_line(line, len);
    auto at = static_cast<uint32_t>(t->bytes.size());
    t->bytes.append(line, len);
    auto end = static_cast<uint32_t>(t->bytes.size());
    if (k == info_text::kind::plain && !t->pieces.empty() && t->pieces.back().what == k) {
      t->pieces.back().end = end;
      continue;
    }
    auto first_part = static_cast<uint32_t>(t->parts.size());
    if (k == info_text::kind::templated) split_template(std::string_view(line, len), &t->parts);
    t->pieces.push_back({k, at, end, first_part, static_cast<uint32_t>(t->parts.size())});
  }
  t->pieces.shrink_to_fit();
  t->parts.shrink_to_fit();
  return t;
}

info_cache::found info_cache::find(const std::string& name) {
  ++queries_;
  const long long now = file_clock_ns();  // before the look: a change after it is seen
  file_stamp stamp;
  int err = stamp_of(name.c_str(), &stamp);
  if (err == 0) return take(name, stamp, now);
  if (err != ENOENT) return {};
  std::string other = name_ignoring_case(name, now);
  if (other.empty() || other == name || stamp_of(other.c_str(), &stamp) != 0) return {};
  return take(other, stamp, now);
}

// The file `name`, whose stamp is `stamp`: the kept text while the stamp is the
// one it was read with and it had settled then, else the file read again.
info_cache::found info_cache::take(const std::string& name, const file_stamp& stamp,
                                   long long now) {
  entry* e = entry_of(name);
  found f;
  f.name = name;
  if (!stamp.regular) {
    if (e) drop(*e);
    return {};
  }
  if (e && e->settled && e->stamp == stamp) {
    e->used = queries_;
    f.is = found::what::text;
    f.text = e->text;
    return f;
  }
  if (e) drop(*e);
  if (static_cast<unsigned long long>(stamp.size) > kFileMax) {
    f.is = found::what::too_large;
    return f;
  }
  std::string raw;
  file_stamp read_stamp;
  whole_file got = read_whole_file(name.c_str(), kFileMax, &raw, &read_stamp);
  if (got == whole_file::too_large) {
    f.is = found::what::too_large;
    return f;
  }
  if (got != whole_file::read && got != whole_file::cut_short) return {};
  f.is = found::what::text;
  f.text = make_info_text(raw);
  // A read that failed gives this reply what came before it, as the end of the file
  // would; it is not kept, so the next query reads the file again.
  if (got == whole_file::read) store(name, read_stamp, now, f.text);
  return f;
}

// The first name in the directory that equals `name` ignoring case; "" for none.
std::string info_cache::name_ignoring_case(const std::string& name, long long now) {
  const std::string want = fold(name);
  file_stamp here;
  bool looked = stamp_of(".", &here) == 0;
  if (!(looked && names_.read && names_.settled && names_.stamp == here)) {
    names_.by_folded.clear();
    bool past_the_cap = false;
    bool listed = each_name_here([&](const char* n) {
      if (!askable(n)) return true;
      if (names_.by_folded.size() == kNamesMax) {
        past_the_cap = true;  // stopped: the names kept would miss the rest
        return false;
      }
      names_.by_folded.emplace(fold(n), n);  // the first of a folded name stays
      return true;
    });
    names_.complete = listed && !past_the_cap;
    if (!names_.complete) names_.by_folded.clear();
    // Read for this stamp either way: a directory of too many names is not listed
    // again into the table on each query, only searched.
    names_.read = looked;
    names_.settled = now - here.changed_ns > settle_ns_;
    names_.stamp = here;
  }
  if (!names_.complete) {  // too many to keep: this query reads the directory itself
    std::string first;
    each_name_here([&](const char* n) {
      if (fold(n) != want) return true;
      first = n;
      return false;
    });
    return first;
  }
  auto it = names_.by_folded.find(want);
  return it == names_.by_folded.end() ? std::string() : it->second;
}

info_cache::entry* info_cache::entry_of(const std::string& name) {
  for (entry& e : entries_)
    if (!e.name.empty() && e.name == name) return &e;
  return nullptr;
}

void info_cache::drop(entry& e) {
  bytes_ -= e.cost;
  --used_;
  e = entry{};
}

void info_cache::store(const std::string& name, const file_stamp& stamp, long long now,
                       std::shared_ptr<const info_text> text) {
  const std::size_t cost = text->bytes.size() + text->pieces.size() * sizeof(info_text::piece) +
                           text->parts.size() * sizeof(template_part);
  if (cost > kTotalBytes) return;
  // Room: the entries used longest ago go until the file fits.
  while (used_ == kFiles || bytes_ + cost > kTotalBytes) {
    entry* oldest = nullptr;
    for (entry& e : entries_)
      if (!e.name.empty() && (!oldest || e.used < oldest->used)) oldest = &e;
    drop(*oldest);
  }
  for (entry& e : entries_) {
    if (!e.name.empty()) continue;
    e.name = name;
    e.stamp = stamp;
    e.settled = now - stamp.changed_ns > settle_ns_;
    e.text = std::move(text);
    e.cost = cost;
    e.used = queries_;
    ++used_;
    bytes_ += cost;
    return;
  }
}
