#include "CT/catalog/check_list.h"

#include <cassert>
#include <cstring>
#include <vector>

namespace ct {

namespace {

// The hash's seed differs from run to run (the address of a static moves with the program's
// load address), so that names chosen to collide in one run do not collide in the next.
uint64_t Seed() {
  static const char anchor = 0;
  return reinterpret_cast<uintptr_t>(&anchor) * 0x9E3779B97F4A7C15ull;
}

uint64_t Load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

uint32_t Load4(const char* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

uint64_t Mix(uint64_t h, uint64_t w) {
  h = (h ^ w) * 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 32);
}

// Reads whole words only: a name's last word overlaps the one before it rather than being
// gathered byte by byte, so a name of any length costs a few multiplications.
uint64_t HashName(std::string_view name) {
  static const uint64_t seed = Seed();
  const char* p = name.data();
  const size_t n = name.size();
  uint64_t h = seed ^ (n * 0xC2B2AE3D27D4EB4Full);
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) h = Mix(h, Load8(p + i));
    h = Mix(h, Load8(p + n - 8));
  } else if (n >= 4) {
    h = Mix(h, (static_cast<uint64_t>(Load4(p)) << 32) | Load4(p + n - 4));
  } else if (n > 0) {
    const uint64_t w = static_cast<unsigned char>(p[0]) |
                       static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
                       static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
    h = Mix(h, w);
  }
  h *= 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 29);
}

}  // namespace

// From each name to the first group before the sentinel that bears it, and the chain's sentinel.
// Open addressing with linear probing; a slot keeps its name's hash, so names are compared only
// when the hashes agree. The names are the groups' own, so a group's entry is taken out before
// its name changes and put back after.
class CheckLookup {
 public:
  CheckLookup() : slots_(64), mask_(63) {}

  Check* sentinel = nullptr;  // not owned

  Check* Find(std::string_view name) const {
    const uint64_t hash = HashName(name);
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.node == nullptr) return nullptr;
      if (s.hash == hash && s.node->Name == name) return s.node;
    }
  }

  // Makes `node` the group of its name unless an earlier one already is.
  void AddIfNew(Check* node) {
    if (2 * (used_ + 1) > slots_.size()) Grow();
    const uint64_t hash = HashName(node->Name);
    size_t i = hash & mask_;
    for (;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.node == nullptr) break;
      if (s.hash == hash && s.node->Name == node->Name) return;
    }
    slots_[i] = Slot{hash, node};
    ++used_;
  }

  // Makes `node` the group of its name in place of the one there, or adds it.
  void Put(Check* node) {
    if (2 * (used_ + 1) > slots_.size()) Grow();
    const uint64_t hash = HashName(node->Name);
    size_t i = hash & mask_;
    for (;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.node == nullptr) break;
      if (s.hash == hash && s.node->Name == node->Name) {
        s.node = node;
        return;
      }
    }
    slots_[i] = Slot{hash, node};
    ++used_;
  }

  void Remove(std::string_view name) {
    const uint64_t hash = HashName(name);
    size_t i = hash & mask_;
    for (;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.node == nullptr) return;
      if (s.hash == hash && s.node->Name == name) break;
    }
    // Backward shift: every later slot of the run that could have stood at `i` moves up, so a
    // probe never meets a hole before its own slot.
    for (size_t j = (i + 1) & mask_; slots_[j].node != nullptr; j = (j + 1) & mask_) {
      const size_t home = slots_[j].hash & mask_;
      const bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (between) continue;
      slots_[i] = slots_[j];
      i = j;
    }
    slots_[i] = Slot{};
    --used_;
  }

  void Clear() {
    slots_.assign(slots_.size(), Slot{});
    used_ = 0;
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    Check* node = nullptr;  // not owned; empty slot when null
  };

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(2 * old.size(), Slot{});
    mask_ = slots_.size() - 1;
    used_ = 0;
    for (const Slot& s : old) {
      if (s.node == nullptr) continue;
      size_t i = s.hash & mask_;
      while (slots_[i].node != nullptr) i = (i + 1) & mask_;
      slots_[i] = s;
      ++used_;
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t used_ = 0;
};

Check::Check() = default;
Check::~Check() = default;

namespace {

// The first group of the chain, from `from` on, whose name is empty; null when none is before
// the sentinel.
Check* NextUnnamed(Check* from) {
  for (Check* c = from; c->Next != nullptr; c = c->Next) {
    if (c->Name.empty()) return c;
  }
  return nullptr;
}

// Gives `node` a new name, keeping the lookup true: the lookup's entry for the old name moves to
// the next group of that name, and the new name's entry is `node` unless an earlier group has it.
void Rename(CheckList& list, Check* node, std::string_view name) {
  CheckLookup* lookup = list.First->Lookup.get();
  if (lookup == nullptr || node->Next == nullptr) {
    node->Name = name;
    return;
  }
  if (lookup->Find(node->Name) == node) {
    lookup->Remove(node->Name);
    // Names repeat among groups only where names were emptied (the writer's reset); the next
    // empty one then follows at once in the writer's order.
    if (node->Name.empty()) {
      if (Check* next = NextUnnamed(node->Next)) lookup->Put(next);
    } else {
      for (Check* c = node->Next; c->Next != nullptr; c = c->Next) {
        if (c->Name == node->Name) {
          lookup->Put(c);
          break;
        }
      }
    }
  }
  node->Name = name;
  Check* held = lookup->Find(node->Name);
  if (held == nullptr) {
    lookup->Put(node);
    return;
  }
  // Another group of that name: the lookup keeps whichever stands first.
  for (Check* c = list.First; c != held; c = c->Next) {
    if (c == node) {
      lookup->Put(node);
      return;
    }
  }
}

void BuildLookup(CheckList& list) {
  auto lookup = std::make_unique<CheckLookup>();
  Check* c = list.First;
  for (; c->Next != nullptr; c = c->Next) lookup->AddIfNew(c);
  lookup->sentinel = c;
  list.First->Lookup = std::move(lookup);
}

}  // namespace

void CheckListInit(CheckList& list, int32_t lookup_from) {
  list.First = new Check;
  list.Current = list.First;
  list.Count = 1;
  list.LookupFrom = lookup_from;
}

void CheckListAppend(CheckList& list, std::string_view name, int32_t id) {
  assert(list.Current != nullptr && list.Current->Next == nullptr);
  ++list.Count;
  Check* filled = list.Current;
  filled->Name = name;
  filled->Id = id;
  filled->Next = new Check;
  list.Current = filled->Next;
  if (CheckLookup* lookup = list.First->Lookup.get()) {
    lookup->AddIfNew(filled);
    lookup->sentinel = filled->Next;
  } else if (list.Count >= list.LookupFrom) {
    BuildLookup(list);
  }
}

int32_t CheckListFind(CheckList& list, std::string_view name, int32_t occurrence) {
  if (const CheckLookup* lookup = list.First->Lookup.get()) {
    Check* found = lookup->Find(name);
    list.Current = found != nullptr ? found : lookup->sentinel;
  } else {
    list.Current = list.First;
    // The loop never compares the sentinel's name, but the final test does: a search for the
    // sentinel's own name finds the sentinel.
    while (list.Current->Next != nullptr && list.Current->Name != name) {
      list.Current = list.Current->Next;
    }
  }
  const int32_t result = list.Current->Name == name ? list.Current->Id : NotFound;
  if (occurrence >= 0) IndexListAdd(list.Current->Indices, occurrence);
  return result;
}

void CheckListSet(CheckList& list, std::string_view name, int32_t id) {
  Check* target = nullptr;
  if (const CheckLookup* lookup = list.First->Lookup.get()) {
    target = lookup->Find("");
    if (target == nullptr) target = lookup->sentinel;
  } else {
    target = list.First;
    while (target->Next != nullptr && !target->Name.empty()) target = target->Next;
  }
  Rename(list, target, name);
  target->Id = id;
  list.Current = target;
}

void CheckListClearNames(CheckList& list) {
  for (Check* c = list.First; c->Next != nullptr; c = c->Next) c->Name.clear();
  if (CheckLookup* lookup = list.First->Lookup.get()) {
    lookup->Clear();
    if (list.First->Next != nullptr) lookup->Put(list.First);
  }
  list.Current = list.First;
}

void CheckListDispose(CheckList& list) {
  while (list.First != nullptr) {
    list.Current = list.First->Next;
    delete list.First;
    list.First = list.Current;
  }
  list.Current = nullptr;
}

}  // namespace ct
