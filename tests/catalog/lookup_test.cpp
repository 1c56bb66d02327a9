// The lookups kept beside the chains against the plain walks they stand in for: random runs of
// operations on a name-group list and random seeks in catalogues, each checked step by step
// against a walk written here, apart from the library.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "CT/catalog/check_list.h"
#include "CT/catalog/index_list.h"
#include "CT/catalog/tag_list.h"
#include "fakes/record_walks.h"

namespace {

using ct::Check;
using ct::CheckList;
using ct::TagList;
using ct::TagRecord;

// --- The reference: name-group lists built and searched by walking, node by node. ---

struct RefList {
  std::vector<std::unique_ptr<Check>> nodes;  // in chain order, the sentinel last
  size_t current = 0;

  RefList() { nodes.push_back(std::make_unique<Check>()); }
  Check& sentinel() { return *nodes.back(); }
  int32_t Find(const std::string& name, int32_t occurrence) {
    current = 0;
    while (current + 1 < nodes.size() && nodes[current]->Name != name) ++current;
    Check& c = *nodes[current];
    const int32_t result = c.Name == name ? c.Id : ct::NotFound;
    if (occurrence >= 0) ct::IndexListAdd(c.Indices, occurrence);
    return result;
  }
  void Append(const std::string& name, int32_t id) {
    nodes.back()->Name = name;
    nodes.back()->Id = id;
    nodes.push_back(std::make_unique<Check>());
    current = nodes.size() - 1;
  }
  void Set(const std::string& name, int32_t id) {
    current = 0;
    while (current + 1 < nodes.size() && !nodes[current]->Name.empty()) ++current;
    nodes[current]->Name = name;
    nodes[current]->Id = id;
  }
  void ClearNames() {
    for (size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i]->Name.clear();
    current = 0;
  }
};

// Where the library list's cursor stands, counted from First.
size_t Position(const CheckList& list) {
  size_t n = 0;
  for (const Check* c = list.First; c != list.Current; c = c->Next) {
    if (c == nullptr) return SIZE_MAX;
    ++n;
  }
  return n;
}

void ExpectSameChain(const CheckList& list, const RefList& ref) {
  size_t i = 0;
  for (const Check* c = list.First; c != nullptr; c = c->Next, ++i) {
    ASSERT_LT(i, ref.nodes.size());
    EXPECT_EQ(ref.nodes[i]->Name, c->Name) << "node " << i;
    EXPECT_EQ(ref.nodes[i]->Id, c->Id) << "node " << i;
    EXPECT_EQ(ref.nodes[i]->Indices, c->Indices) << "node " << i;
  }
  EXPECT_EQ(ref.nodes.size(), i);
}

// Names that repeat, differ only in case, are empty, or are the level's placeholder, and a
// long tail of distinct ones, so that lists grow past the length at which a lookup starts.
std::string RandomName(std::mt19937& random) {
  static const char* const kNames[] = {"", "Rock", "rock", "ROCK", "Pop", "dfhdfhdf", "Jazz", " "};
  const uint32_t pick = random() % 24;
  if (pick < 8) return kNames[pick];
  return "Name " + std::to_string(random() % 300);
}

TEST(CheckLookup, RandomRunsAgreeWithTheWalk) {
  for (int32_t lookup_from : {1, 2, ct::kCheckLookupFrom}) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE("lookup from " + std::to_string(lookup_from) + ", seed " + std::to_string(seed));
      std::mt19937 random(seed);
      CheckList list;
      ct::CheckListInit(list, lookup_from);
      RefList ref;
      // Half the runs start like a browse level: the first sentinel bears the placeholder.
      if (seed % 2 == 0) {
        list.First->Name = "dfhdfhdf";
        ref.sentinel().Name = "dfhdfhdf";
      }
      const int steps = 50 + static_cast<int>(random() % 800);
      for (int step = 0; step < steps; ++step) {
        const std::string name = RandomName(random);
        const uint32_t op = random() % 100;
        if (op < 70) {
          // Find-or-add, with an occurrence or (now and then) without.
          const int32_t occurrence = op < 60 ? step : -1;
          const int32_t got = ct::CheckListFind(list, name, occurrence);
          ASSERT_EQ(ref.Find(name, occurrence), got) << "find " << name << " at step " << step;
          ASSERT_EQ(ref.current, Position(list)) << "find " << name << " at step " << step;
          if (got == ct::NotFound) {
            ct::CheckListAppend(list, name, step);
            ref.Append(name, step);
          }
        } else if (op < 85) {
          ct::CheckListSet(list, name, 1000 + step);
          ref.Set(name, 1000 + step);
          ASSERT_EQ(ref.current, Position(list)) << "set " << name << " at step " << step;
        } else if (op < 88) {
          ct::CheckListClearNames(list);
          ref.ClearNames();
          ASSERT_EQ(0u, Position(list));
        } else {
          // The writer's second pass: a find without occurrence, then a set when it misses.
          if (ct::CheckListFind(list, name, -1) == ct::NotFound) {
            ref.Find(name, -1);
            ct::CheckListSet(list, name, 2000 + step);
            ref.Set(name, 2000 + step);
          } else {
            ref.Find(name, -1);
          }
          ASSERT_EQ(ref.current, Position(list)) << "second pass " << name << " at " << step;
        }
      }
      ExpectSameChain(list, ref);
      ct::CheckListDispose(list);
    }
  }
}

// --- The reference for records: fakes/record_walks.h. ---

using fakes::RefSeek;
using fakes::RefSeekFromFirst;

// `index` moved on by `steps`, wrapping from INT32_MAX to INT32_MIN as RecordCounter does.
int32_t Step(int32_t index, int64_t steps) {
  return static_cast<int32_t>(static_cast<uint32_t>(index) + static_cast<uint32_t>(steps));
}

TEST(RecordLookup, RandomSeeksAgreeWithTheWalk) {
  const int32_t counter_before = ct::RecordCounter;
  std::mt19937 random(7);
  for (int run = 0; run < 60; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // Lists from empty to a few blocks of records, numbered from various counters: some across
    // the counter's wrap (its last record, its first or one in the middle at INT32_MAX), some
    // from just after it.
    const int32_t records = run % 10 == 0 ? 0 : static_cast<int32_t>(random() % 9000);
    if (run % 6 == 1) {
      const int64_t before_wrap[] = {static_cast<int64_t>(random() % records), 0, records - 1};
      ct::RecordCounter = Step(INT32_MAX, -before_wrap[(run / 6) % 3]);
    } else if (run % 6 == 4) {
      ct::RecordCounter = Step(INT32_MIN, random() % 3);
    } else {
      ct::RecordCounter = run % 3 == 0 ? 0 : static_cast<int32_t>(random() % 100000);
    }
    TagList list;
    ct::InitTagList(list);
    for (int32_t i = 0; i < records; ++i) {
      ct::AppendFields(list, "/p", "", "", "", "", "", -1, -1);
    }
    const int32_t first = records > 0 ? list.First->Index : 0;
    // A scan's copy of the header appends; the seeks go through another copy.
    TagList walked = list;
    walked.Current = list.First;
    TagList looked = walked;
    for (int seek = 0; seek < 400; ++seek) {
      // Indices of the list, just outside it, far outside it, stale ones from elsewhere and
      // ones on either side of the wrap.
      int32_t index;
      switch (random() % 5) {
        case 0:
          index = Step(first, -1 - static_cast<int64_t>(random() % 3));
          break;
        case 1:
          index = Step(first, records + random() % 3);
          break;
        case 2:
          index = static_cast<int32_t>(random());
          break;
        case 3:
          index = random() % 2 == 0 ? Step(INT32_MIN, random() % 3)
                                    : Step(INT32_MAX, -static_cast<int64_t>(random() % 3));
          break;
        default:
          index = Step(first, records > 0 ? random() % records : 0);
      }
      const bool from_first = random() % 3 == 0;
      const bool want = from_first ? RefSeekFromFirst(walked, index) : RefSeek(walked, index);
      const bool got =
          from_first ? ct::SeekFromFirst(looked, index) : ct::SeekRecord(looked, index);
      ASSERT_EQ(want, got) << "index " << index;
      ASSERT_EQ(walked.Current, looked.Current) << "index " << index;
    }
    // A header without the store, whose records the library cannot find by position, is walked
    // by the library itself: the same again, record for record.
    for (int32_t index : {Step(first, -1), first, Step(first, records / 2), Step(first, records)}) {
      TagList a = looked, b = looked;
      b.Store = nullptr;
      EXPECT_EQ(RefSeek(a, index), ct::SeekRecord(b, index));
      EXPECT_EQ(a.Current, b.Current);
      EXPECT_EQ(RefSeekFromFirst(a, index), ct::SeekFromFirst(b, index));
      EXPECT_EQ(a.Current, b.Current);
    }
    ct::DisposeTagList(list);
  }
  ct::RecordCounter = counter_before;
}

TEST(RecordLookup, ReleasedAndAbsentListsFindNothing) {
  const int32_t counter_before = ct::RecordCounter;
  TagList absent;
  EXPECT_FALSE(ct::SeekRecord(absent, 0));
  EXPECT_FALSE(ct::SeekFromFirst(absent, 0));
  EXPECT_EQ(nullptr, absent.Current);

  TagList list;
  ct::InitTagList(list);
  ct::AppendFields(list, "/a", "", "", "", "", "", -1, -1);
  std::shared_ptr<ct::CatalogStore> store = list.Store;
  ct::DisposeTagList(list);
  EXPECT_TRUE(store->released());
  EXPECT_EQ(nullptr, store->RecordAt(0));
  ct::RecordCounter = counter_before;
}

}  // namespace
