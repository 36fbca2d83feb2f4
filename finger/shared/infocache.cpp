// The information files: the lookup rule, the stamps compared, the texts kept, the
// directory index.
#include "shared/infocache.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "shared/query.h"

namespace {

// The one fold of the lookup ignoring case: ASCII letters to lower case.
unsigned char folded(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + 32) : u;
}

// <0, 0 or >0 as `a` sorts before, with or after `b` ignoring case.
int compare_folded(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (folded(a[i]) != folded(b[i])) return folded(a[i]) < folded(b[i]) ? -1 : 1;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// A name a query can ask for: the query name (at most kQueryNameMax characters)
// followed by ".USR", or "unknown.usr", all ignoring case.
bool askable(std::string_view name) {
  return name.size() >= 4 && name.size() <= kQueryNameMax + 4 &&
         compare_folded(name.substr(name.size() - 4), ".usr") == 0;
}

}  // namespace

info_cache::info_cache() : info_cache(bounds{}) {}

info_cache::info_cache(const bounds& b) : bounds_(b), entries_(static_cast<std::size_t>(b.files)) {}

std::unique_ptr<text_reader> info_cache::open(const std::string& name) {
  ++queries_;
  const long long now = file_clock_ns();  // before the look: a change after it is seen
  file_stamp stamp;
  int err = stamp_of(name.c_str(), &stamp);
  if (err == 0) return take(name, stamp, now);
  if (err != ENOENT) return nullptr;
  std::string other = name_ignoring_case(name, now);
  if (other.empty() || other == name || stamp_of(other.c_str(), &stamp) != 0) return nullptr;
  return take(other, stamp, now);
}

// The file `name`, whose stamp is `stamp`: the kept text while the stamp is the one
// it was read with, else the file, read again.
std::unique_ptr<text_reader> info_cache::take(const std::string& name, const file_stamp& stamp,
                                              long long now) {
  entry* e = entry_of(name);
  if (e && e->stamp == stamp && stamp.regular) {
    e->used = queries_;
    return std::make_unique<text_reader>(e->text);
  }
  if (e) drop(*e);
  if (!stamp.regular) return nullptr;
  file_stamp opened;
  int fd = open_info_file(name.c_str(), &opened);
  if (fd < 0) return nullptr;
  auto reader = std::make_unique<text_reader>(fd, opened.size);
  // Kept only once it has settled, and where it has a size (see the header).
  const auto size = static_cast<unsigned long long>(opened.size);
  if (bounds_.files == 0 || size == 0 || size > bounds_.file_max ||
      now - opened.changed_ns <= bounds_.settle_ns)
    return reader;
  std::shared_ptr<const info_text> text = read_whole_text(*reader, size);
  if (!reader->failed()) store(name, opened, text);
  return std::make_unique<text_reader>(std::move(text));
}

// The first name in the directory that equals `name` ignoring case; "" for none.
std::string info_cache::name_ignoring_case(const std::string& name, long long now) {
  file_stamp here;
  bool looked = stamp_of(".", &here) == 0;
  if (!(looked && index_.read && index_.stamp == here)) {
    index_.read = false;
    // Only a directory that has settled is worth an index: until then every such
    // query lists it anyway.
    if (looked && bounds_.names > 0 && now - here.changed_ns > bounds_.settle_ns) list_names(here);
  }
  if (index_.read) {
    auto at = std::lower_bound(index_.by_fold.begin(), index_.by_fold.end(), name,
                               [&](uint32_t n, const std::string& want) {
                                 return compare_folded(index_.names.c_str() + n, want) < 0;
                               });
    if (at != index_.by_fold.end() && compare_folded(index_.names.c_str() + *at, name) == 0)
      return index_.names.c_str() + *at;
    if (index_.complete) return {};
  }
  std::string first;  // not in the index: the directory itself, listed
  ++listings_;
  each_name_here([&](const char* n) {
    if (compare_folded(n, name) != 0) return true;
    first = n;
    return false;
  });
  return first;
}

// Lists the directory into the index: its askable names, up to the bound, sorted by
// folded name and, among the same folded name, in the directory's order.
void info_cache::list_names(const file_stamp& here) {
  index_.names.clear();
  index_.by_fold.clear();
  bool past_the_bound = false;
  ++listings_;
  index_.read = each_name_here([&](const char* n) {
    std::string_view name(n);
    if (!askable(name)) return true;
    if (index_.by_fold.size() == bounds_.names) {
      past_the_bound = true;
      return false;
    }
    index_.by_fold.push_back(static_cast<uint32_t>(index_.names.size()));
    index_.names.append(name).push_back('\0');
    return true;
  });
  index_.complete = index_.read && !past_the_bound;
  index_.stamp = here;
  index_.names.shrink_to_fit();
  index_.by_fold.shrink_to_fit();
  std::stable_sort(index_.by_fold.begin(), index_.by_fold.end(), [&](uint32_t a, uint32_t b) {
    return compare_folded(index_.names.c_str() + a, index_.names.c_str() + b) < 0;
  });
}

info_cache::entry* info_cache::entry_of(const std::string& name) {
  for (entry& e : entries_)
    if (!e.name.empty() && e.name == name) return &e;
  return nullptr;
}

void info_cache::drop(entry& e) {
  bytes_ -= e.text->cost();
  --used_;
  e = entry{};
}

void info_cache::store(const std::string& name, const file_stamp& stamp,
                       std::shared_ptr<const info_text> text) {
  const std::size_t cost = text->cost();
  if (cost > bounds_.total_bytes) return;
  // Room: the entries used longest ago go until the file fits.
  while (used_ == bounds_.files || bytes_ + cost > bounds_.total_bytes) {
    entry* oldest = nullptr;
    for (entry& e : entries_)
      if (!e.name.empty() && (!oldest || e.used < oldest->used)) oldest = &e;
    drop(*oldest);
  }
  for (entry& e : entries_) {
    if (!e.name.empty()) continue;
    e.name = name;
    e.stamp = stamp;
    e.text = std::move(text);
    e.used = queries_;
    ++used_;
    bytes_ += cost;
    return;
  }
}
