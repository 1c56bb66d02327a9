#include "CT/catalog/check_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "CT/catalog/index_list.h"

namespace {

using ct::Check;
using ct::CheckList;

// Frees the list's nodes at the end of a test, also when an assertion fails.
struct OwnedList {
  OwnedList() { ct::CheckListInit(list); }
  ~OwnedList() { ct::CheckListDispose(list); }
  CheckList list;
};

std::vector<int32_t> Entries(const ct::IndexList& indices) {
  std::vector<int32_t> out;
  for (size_t i = 0; i < ct::IndexListCount(indices); ++i) {
    out.push_back(ct::IndexListEntry(indices, i));
  }
  return out;
}

struct Group {
  std::string name;
  int32_t id;
  std::vector<int32_t> entries;
  bool operator==(const Group&) const = default;
};

void PrintTo(const Group& g, std::ostream* os) {
  *os << '"' << g.name << "\" id " << g.id << " [";
  for (int32_t e : g.entries) *os << ' ' << e;
  *os << " ]";
}

// The groups before the sentinel, in chain order.
std::vector<Group> Groups(const CheckList& list) {
  std::vector<Group> out;
  for (const Check* c = list.First; c->Next != nullptr; c = c->Next) {
    out.push_back({c->Name, c->Id, Entries(c->Indices)});
  }
  return out;
}

const Check* Sentinel(const CheckList& list) {
  const Check* c = list.First;
  while (c->Next != nullptr) c = c->Next;
  return c;
}

// Each step is the find-or-add idiom: CheckListFind with the name and the occurrence, and
// CheckListAppend with the name and the id when the find returned NotFound.
struct Step {
  std::string name;
  int32_t occurrence;
  int32_t id;
  int32_t want_find;
};

TEST(CheckList, FindOrAdd) {
  const struct {
    const char* label;
    std::vector<Step> steps;
    std::vector<Group> want_groups;
    std::vector<int32_t> want_sentinel;
    int32_t want_count;
  } kCases[] = {
      {"fresh list", {}, {}, {}, 1},
      {"Rock, Pop, Rock",
       {{"Rock", 0, 10, -1}, {"Pop", 1, 11, -1}, {"Rock", 2, 12, 10}},
       {{"Rock", 10, {0, 2}}, {"Pop", 11, {1}}},
       {},
       3},
      {"negative occurrences record nothing",
       {{"Rock", 0, 10, -1}, {"Rock", -1, 12, 10}, {"Pop", -1, 11, -1}, {"Jazz", -5, 13, -1}},
       {{"Rock", 10, {0}}, {"Pop", 11, {}}, {"Jazz", 13, {}}},
       {},
       4},
      {"case and length matter",
       {{"Rock", 0, 1, -1},
        {"rock", 1, 2, -1},
        {"ROCK", 2, 3, -1},
        {"Rock ", 3, 4, -1},
        {"Roc", 4, 5, -1},
        {"rock", 5, 6, 2}},
       {{"Rock", 1, {0}},
        {"rock", 2, {1, 5}},
        {"ROCK", 3, {2}},
        {"Rock ", 4, {3}},
        {"Roc", 5, {4}}},
       {},
       6},
      // The sentinel's empty name matches the empty name: its Id comes back instead of
      // NotFound, no group is added, and the occurrences wait in the sentinel until the next
      // new name turns it into that name's group.
      {"the sentinel's own name on a fresh list",
       {{"", 0, 10, 0}, {"", 1, 11, 0}, {"Pop", 2, 12, -1}},
       {{"Pop", 12, {0, 1, 2}}},
       {},
       2},
      {"the sentinel's own name after a group",
       {{"Rock", 0, 10, -1}, {"", 1, 11, 0}},
       {{"Rock", 10, {0}}},
       {1},
       2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    OwnedList owned;
    CheckList& list = owned.list;
    for (const Step& s : c.steps) {
      const int32_t found = ct::CheckListFind(list, s.name, s.occurrence);
      EXPECT_EQ(s.want_find, found) << "find \"" << s.name << "\"";
      if (found == ct::NotFound) {
        EXPECT_EQ(nullptr, list.Current->Next) << "the walk stops on the sentinel";
        ct::CheckListAppend(list, s.name, s.id);
      } else {
        EXPECT_EQ(s.name, list.Current->Name) << "the walk stops on the group found";
      }
    }
    EXPECT_EQ(c.want_groups, Groups(list));
    EXPECT_EQ(c.want_sentinel, Entries(Sentinel(list)->Indices));
    EXPECT_TRUE(Sentinel(list)->Name.empty());
    EXPECT_EQ(0, Sentinel(list)->Id);
    EXPECT_EQ(c.want_count, list.Count);
  }
}

TEST(CheckList, FindWithoutAppendLeavesTheOccurrenceInTheSentinel) {
  OwnedList owned;
  EXPECT_EQ(ct::NotFound, ct::CheckListFind(owned.list, "Rock", 5));
  EXPECT_EQ(owned.list.First, owned.list.Current);
  EXPECT_EQ((std::vector<int32_t>{5}), Entries(owned.list.First->Indices));
  EXPECT_EQ(1, owned.list.Count);
}

TEST(CheckList, SetNamesTheFirstUnnamedGroupOrTheSentinel) {
  OwnedList owned;
  CheckList& list = owned.list;
  for (const char* name : {"Rock", "Pop", "Jazz"}) {
    ct::CheckListFind(list, name, -1);
    ct::CheckListAppend(list, name, 0);
  }
  // Every group named: the sentinel takes the name and stays the last node.
  ct::CheckListSet(list, "Blues", 99);
  const Check* sentinel = Sentinel(list);
  EXPECT_EQ(sentinel, list.Current);
  EXPECT_EQ("Blues", sentinel->Name);
  EXPECT_EQ(99, sentinel->Id);
  EXPECT_EQ(4, list.Count);

  // With names emptied as the index writer does, each Set fills the first empty one in order.
  ct::CheckListClearNames(list);
  ct::CheckListSet(list, "Rock", 100);
  EXPECT_EQ(list.First, list.Current);
  ct::CheckListSet(list, "Pop", 160);
  EXPECT_EQ(list.First->Next, list.Current);
  EXPECT_EQ((std::vector<Group>{{"Rock", 100, {}}, {"Pop", 160, {}}, {"", 0, {}}}), Groups(list));
  EXPECT_EQ(4, list.Count);
}

TEST(CheckList, DisposeFreesEveryNodeAndKeepsTheCount) {
  for (int groups : {0, 3}) {
    SCOPED_TRACE(groups);
    CheckList list;
    ct::CheckListInit(list);
    for (int i = 0; i < groups; ++i) {
      ct::CheckListFind(list, std::to_string(i), i);
      ct::CheckListAppend(list, std::to_string(i), i);
    }
    ct::CheckListDispose(list);
    EXPECT_EQ(nullptr, list.First);
    EXPECT_EQ(nullptr, list.Current);
    EXPECT_EQ(1 + groups, list.Count);
  }
}

TEST(IndexList, BytesAndEntries) {
  const struct {
    const char* label;
    std::string bytes;
    std::vector<int32_t> want_entries;
  } kCases[] = {
      {"empty", "", {}},
      {"one byte", std::string(1, '\x07'), {}},
      {"three bytes", std::string("\x07\x00\x00", 3), {}},
      {"258 little-endian", std::string("\x02\x01\x00\x00", 4), {258}},
      {"a trailing partial entry is ignored", std::string("\x01\x00\x00\x00\xFF\xFF", 6), {1}},
      {"all bits set", std::string("\xFF\xFF\xFF\xFF", 4), {-1}},
      {"sign bit", std::string("\x00\x00\x00\x80", 4), {INT32_MIN}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.want_entries, Entries(c.bytes));
    // The counted form is the entry count, little-endian, then the bytes unchanged.
    const std::string counted = ct::IndexListWithCount(c.bytes);
    ASSERT_EQ(4 + c.bytes.size(), counted.size());
    EXPECT_EQ(Entries(std::string(counted.substr(0, 4))),
              (std::vector<int32_t>{static_cast<int32_t>(c.want_entries.size())}));
    EXPECT_EQ(c.bytes, counted.substr(4));
  }
  EXPECT_EQ(std::string(4, '\0'), ct::IndexListWithCount(""));
}

TEST(IndexList, AddAppendsLeastSignificantByteFirst) {
  ct::IndexList list;
  ct::IndexListAdd(list, 258);
  EXPECT_EQ(std::string("\x02\x01\x00\x00", 4), list);
  ct::IndexListAdd(list, -2);
  ct::IndexListAdd(list, 0x12345678);
  EXPECT_EQ(std::string("\x02\x01\x00\x00\xFE\xFF\xFF\xFF\x78\x56\x34\x12", 12), list);
  EXPECT_EQ((std::vector<int32_t>{258, -2, 0x12345678}), Entries(list));
}

}  // namespace
