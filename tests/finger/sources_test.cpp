// The waiting room's sources: an IPv4 address each, an IPv6 /64 each, counted
// through a long churn of connections against a plain map.
#include "tapperd/sources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

net_address v4(unsigned char a, unsigned char b) {
  net_address n;
  n.family = 4;
  const unsigned char bytes[4] = {10, 0, a, b};
  std::memcpy(n.bytes, bytes, 4);
  return n;
}

net_address v6(unsigned char net, unsigned char host) {
  net_address n;
  n.family = 6;
  n.bytes[0] = 0x20;
  n.bytes[1] = 0x01;
  n.bytes[7] = net;    // the /64
  n.bytes[15] = host;  // the host in it
  return n;
}

TEST(Sources, AnIpv6SourceIsItsSlash64) {
  source_table t;
  int a = t.find_or_add(v6(1, 1));
  EXPECT_EQ(a, t.find_or_add(v6(1, 200)));
  EXPECT_NE(a, t.find_or_add(v6(2, 1)));
  EXPECT_NE(t.find_or_add(v4(0, 1)), t.find_or_add(v4(0, 2)));
}

int heaviest(const std::map<std::pair<int, int>, int>& model) {
  int most = 0;
  for (const auto& [key, n] : model) most = n > most ? n : most;
  return most;
}

// Random connections come and go; every count agrees with a plain map, and a source
// left with none is forgotten (so the table never fills with the dead).
TEST(Sources, CountsStayTrueThroughAChurn) {
  source_table t;
  std::map<std::pair<int, int>, int> model;               // (kind, n) -> connections
  std::vector<std::pair<std::pair<int, int>, int>> open;  // each connection: its key, source
  std::mt19937 rng(7);
  for (int step = 0; step < 200000; ++step) {
    bool add = open.size() < 500 && (open.empty() || rng() % 2 == 0);
    if (add) {
      int kind = static_cast<int>(rng() % 2), n = static_cast<int>(rng() % 700);
      net_address a =
          kind ? v6(static_cast<unsigned char>(n % 256), static_cast<unsigned char>(rng()))
               : v4(static_cast<unsigned char>(n / 256), static_cast<unsigned char>(n % 256));
      if (kind) n %= 256;
      int s = t.find_or_add(a);
      ASSERT_GE(s, 0);
      t.add_connection(s);
      ++model[{kind, n}];
      open.push_back({{kind, n}, s});
      ASSERT_EQ(model[std::make_pair(kind, n)], t.connections(s));
      ASSERT_EQ(heaviest(model), t.heaviest());
    } else {
      std::size_t k = rng() % open.size();
      auto [key, s] = open[k];
      open[k] = open.back();
      open.pop_back();
      t.drop_connection(s);
      if (--model[key] == 0)
        model.erase(key);
      else
        ASSERT_EQ(model[key], t.connections(s));
      ASSERT_EQ(heaviest(model), t.heaviest());
    }
    ASSERT_EQ(static_cast<int>(model.size()), t.live());
  }
}

// Making room for a newcomer: which candidate (its source, its age, whether its query
// has come) is closed, or gives up its name, with the sources holding so many.
TEST(MakingRoom, ClosesTheOldestOfTheHeaviestAndSparesLightSources) {
  struct candidate {
    const char* source;
    uint64_t order;  // lower has waited longer
    bool whole;      // its query has come (its name is given up, it is never closed)
  };
  // clang-format off
  const struct {
    const char* name;
    std::vector<candidate> candidates;
    std::map<std::string, int> connections;  // each source's, the newcomer's counted
    const char* newcomer;                    // its source; nullptr: room for a descriptor
    int per_source;
    int chosen;                              // the candidate; -1 none
  } cases[] = {
      {"NoCandidates",                {},                                          {{"n", 1}},                   "n",     16, -1},
      {"OldestOfTheHeaviestSource",   {{"a", 5, false}, {"b", 3, false}, {"b", 1, false}}, {{"a", 3}, {"b", 4}, {"n", 1}}, "n", 16, 2},
      {"TiesGoToTheOldest",           {{"a", 2, false}, {"b", 1, false}},          {{"a", 3}, {"b", 3}, {"n", 1}}, "n",     16,  1},
      {"OverItsCapFromItsOwn",        {{"a", 1, false}, {"b", 2, false}},          {{"a", 5}, {"b", 3}},         "b",      2,  1},
      {"LightSourcesAreSpared",       {{"a", 1, false}},                           {{"a", 1}, {"h", 5}, {"n", 1}}, "n",     16, -1},
      {"LightOnesWhenNoneIsHeavier",  {{"a", 1, false}, {"b", 2, false}},          {{"a", 2}, {"b", 1}, {"n", 1}}, "n",     16,  0},
      {"ClosingBeforeNaming",         {{"a", 1, true}, {"b", 2, false}},           {{"a", 5}, {"b", 3}, {"n", 1}}, "n",     16,  1},
      {"NameGivenUpWhenNoneIsComing", {{"a", 1, true}, {"b", 2, true}},            {{"a", 2}, {"b", 3}, {"n", 1}}, "n",     16,  1},
      {"LightSparedThenANameGivenUp", {{"a", 1, false}, {"b", 2, true}},           {{"a", 1}, {"b", 4}, {"n", 1}}, "n",     16,  1},
      {"OverItsCapItsOwnNameGivenUp", {{"a", 1, false}, {"b", 2, true}},           {{"a", 4}, {"b", 3}},         "b",      2,  1},
      {"ForADescriptorFromAnyone",    {{"a", 3, false}, {"b", 1, false}},          {{"a", 4}, {"b", 4}},         nullptr, 16,  1},
  };
  // clang-format on
  for (const auto& c : cases) {
    source_table t;
    std::map<std::string, int> index;
    for (const auto& [name, n] : c.connections) {
      int s = t.find_or_add(v4(1, static_cast<unsigned char>(name[0])));
      index[name] = s;
      for (int k = 0; k < n; ++k) t.add_connection(s);
    }
    std::vector<room_candidate> candidates;
    for (const candidate& k : c.candidates)
      candidates.push_back({index[k.source], k.order, k.whole});
    const int newcomer = c.newcomer ? index[c.newcomer] : -1;
    EXPECT_EQ(c.chosen, room_maker(candidates.data(), static_cast<int>(candidates.size()), t,
                                   newcomer, c.per_source))
        << c.name;
  }
}

// Command admission with 2 commands a source: who of the replies waiting for a place
// (in the order they began to wait, each by its source) gets the next free one.
TEST(CommandPlaces, GoToTheSourceRunningTheFewestThenTheLongestWaiting) {
  // clang-format off
  const struct {
    const char* name;
    std::vector<std::string> waiting;    // the sources of the waiting replies, in turn
    std::map<std::string, int> running;  // commands each source runs now (none: 0)
    int next;                            // the one that gets the place; -1 none
  } cases[] = {
      {"NoOneWaits",                {},                 {},                   -1},
      {"TheOnlyOne",                {"a"},              {},                    0},
      {"LongestWaitingAmongEquals", {"a", "b", "c"},    {},                    0},
      {"FewestRunningFirst",        {"a", "a", "b"},    {{"a", 1}},            2},
      {"FewestThenLongestWaiting",  {"a", "c", "b"},    {{"a", 1}},            1},
      {"AtItsShareItWaits",         {"a", "a"},         {{"a", 2}},           -1},
      {"PastTheShareTheOthers",     {"a", "b", "a"},    {{"a", 2}, {"b", 1}},  1},
      {"EveryoneAtItsShare",        {"a", "b"},         {{"a", 2}, {"b", 2}}, -1},
  };
  // clang-format on
  for (const auto& c : cases) {
    std::vector<int> running;
    for (const std::string& source : c.waiting) {
      auto r = c.running.find(source);
      running.push_back(r == c.running.end() ? 0 : r->second);
    }
    EXPECT_EQ(c.next, next_command_place(running.data(), static_cast<int>(running.size()), 2))
        << c.name;
  }
}

}  // namespace
