#include "results/repeat_families.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "store/lazy_array.h"

namespace rovalta {

namespace {

// A pair, or the pieces of one pair chained: copies [a0, a1) and [b0, b1).
struct Chain {
  std::int32_t a0, a1, b0, b1;
  std::int32_t a_record, b_record;
  RepeatKind kind;
  bool in_no_family = false;  // its copies overlap
  std::int32_t next_open = -1;  // the next open chain in its bucket's list
};

bool is_inverted(RepeatKind kind) { return kind == RepeatKind::mirror || kind == RepeatKind::reverse_complement; }

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Along a forward pair second - first stays the same, along an inverted
// one the second copy's end + first: a pair may extend a chain when its
// line and the chain's ends lie at most two gaps apart.
std::int64_t line_of(const RepeatPair& q) {
  return is_inverted(q.kind) ? std::int64_t{q.second} + q.length + q.first : std::int64_t{q.second} - q.first;
}
std::int64_t line_of(const Chain& c) {
  return is_inverted(c.kind) ? std::int64_t{c.b0} + c.a1 : std::int64_t{c.b1} - c.a1;
}

// Whether `q`, which starts no earlier than every piece of `c`, goes on `c`.
bool extends(const Chain& c, const RepeatPair& q, std::int64_t gap) {
  const std::int64_t q_end = std::int64_t{q.first} + q.length;
  const std::int64_t gap_a = q.first - std::int64_t{c.a1};
  const std::int64_t gap_b =
      is_inverted(q.kind) ? c.b0 - (std::int64_t{q.second} + q.length) : q.second - std::int64_t{c.b1};
  return q.first > c.a0 && q_end > c.a1 && gap_a >= -gap && gap_a <= gap && gap_b >= -gap && gap_b <= gap;
}

void extend(Chain& c, const RepeatPair& q) {
  c.a1 = q.first + q.length;
  if (is_inverted(q.kind)) {
    c.b0 = std::min(c.b0, q.second);
  } else {
    c.b1 = std::max(c.b1, q.second + q.length);
  }
}

// The heads of the lists of open chains, by (group, bucket of lines): a
// table of open addressing that only grows, where an empty list is -1. Each
// pair adds one key at most, so twice the pairs never fill it.
class OpenChains {
  static constexpr std::int32_t kUnused = -2;
  struct Slot {
    std::uint64_t key = 0;
    std::int32_t head = kUnused;
  };

 public:
  explicit OpenChains(std::size_t pairs) : slots_(std::bit_ceil(std::max<std::size_t>(2 * pairs, 16))) {}

  // The list's head, added when it is not there.
  std::int32_t& head(std::uint64_t key) {
    Slot& slot = slot_of(key);
    if (slot.head == kUnused) slot = {key, -1};
    return slot.head;
  }
  // The list's head, or null when no chain was ever there.
  std::int32_t* find(std::uint64_t key) {
    Slot& slot = slot_of(key);
    return slot.head == kUnused ? nullptr : &slot.head;
  }

 private:
  // The key's slot, or the unused one where it would go.
  Slot& slot_of(std::uint64_t key) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = (key * 0x9E3779B97F4A7C15ull) >> 20 & mask;; i = (i + 1) & mask) {
      if (slots_[i].head == kUnused || slots_[i].key == key) return slots_[i];
    }
  }

  std::vector<Slot> slots_;
};

// Rule 1: the chains of the pairs, taken by kind, records and position,
// each pair going on the earliest chain it extends; and the chain each
// pair went to.
std::vector<Chain> chain_pairs(const std::vector<RepeatPair>& pairs, std::int32_t join_gap,
                               std::vector<std::int32_t>& chain_of_pair) {
  struct Sorted {
    std::uint64_t group;  // kind, then the records of the two copies
    std::int32_t first, second, pair;
    bool operator<(const Sorted& o) const {
      return group != o.group ? group < o.group : first != o.first ? first < o.first : second < o.second;
    }
  };
  std::vector<Sorted> order(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const RepeatPair& p = pairs[i];
    order[i] = {static_cast<std::uint64_t>(p.kind) << 62 | static_cast<std::uint64_t>(p.first_record) << 31 |
                    static_cast<std::uint64_t>(p.second_record),
                p.first, p.second, static_cast<std::int32_t>(i)};
  }
  std::sort(order.begin(), order.end());
  const std::int64_t gap = std::max(join_gap, 0);
  // Buckets of lines 2 gaps + 1 wide: a pair's chains lie in its own bucket
  // or the two beside it.
  const std::int64_t width = 2 * gap + 1;
  std::vector<Chain> chains;
  chains.reserve(pairs.size());
  chain_of_pair.assign(pairs.size(), 0);
  OpenChains open(pairs.size());
  std::uint64_t group = 0;  // the ordinal of the pair's group, in the keys of `open`
  const auto key = [&group](std::int64_t bucket) { return group << 32 | static_cast<std::uint32_t>(bucket); };
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && order[i].group != order[i - 1].group) ++group;
    const RepeatPair& q = pairs[static_cast<std::size_t>(order[i].pair)];
    const std::int64_t bucket = floor_div(line_of(q), width);
    std::int32_t earliest = -1;
    for (std::int64_t b = bucket - 1; b <= bucket + 1; ++b) {
      for (std::int32_t* link = open.find(key(b)); link && *link >= 0;) {
        Chain& c = chains[static_cast<std::size_t>(*link)];
        // Pairs come by their first copy's start: a chain that ends too far
        // back for this pair ends too far back for every later one.
        if (c.a1 + gap < q.first) {
          *link = c.next_open;
          continue;
        }
        if (extends(c, q, gap) && (earliest < 0 || *link < earliest)) earliest = *link;
        link = &c.next_open;
      }
    }
    const bool fresh = earliest < 0;
    std::int64_t was = 0;  // the bucket of the chain's line before this pair
    if (fresh) {
      earliest = static_cast<std::int32_t>(chains.size());
      chains.push_back({q.first, q.first + q.length, q.second, q.second + q.length, q.first_record, q.second_record,
                        q.kind});
    } else {
      was = floor_div(line_of(chains[static_cast<std::size_t>(earliest)]), width);
      extend(chains[static_cast<std::size_t>(earliest)], q);
    }
    Chain& c = chains[static_cast<std::size_t>(earliest)];
    const std::int64_t now = floor_div(line_of(c), width);
    // A new chain, or one whose line moved to another bucket, goes on the list of its bucket.
    if (fresh || was != now) {
      for (std::int32_t* link = fresh ? nullptr : open.find(key(was)); link && *link >= 0;
           link = &chains[static_cast<std::size_t>(*link)].next_open) {
        if (*link == earliest) {
          *link = c.next_open;
          break;
        }
      }
      std::int32_t& head = open.head(key(now));
      c.next_open = head;
      head = earliest;
    }
    chain_of_pair[static_cast<std::size_t>(order[i].pair)] = earliest;
  }
  // Rule 2.
  for (Chain& c : chains) c.in_no_family = c.a_record == c.b_record && c.a0 < c.b1 && c.b0 < c.a1;
  return chains;
}

// The largest end kept at each start, over prefixes of the starts.
class PrefixMaxEnd {
 public:
  explicit PrefixMaxEnd(std::size_t n) : size_(std::bit_ceil(std::max<std::size_t>(n, 1))), tree_(2 * size_, kNone) {}

  void keep(std::size_t start_index, std::int32_t copy, std::int32_t end) {
    const std::pair<std::int32_t, std::int32_t> kept{end, copy};
    for (std::size_t i = start_index + size_; i > 0 && tree_[i] < kept; i /= 2) tree_[i] = kept;
  }

  // The copy with the largest end among those kept at start indices below
  // `n`, of two with one end the later one: {end, copy}, or {-1, -1}.
  std::pair<std::int32_t, std::int32_t> farthest_below(std::size_t n) const {
    std::pair<std::int32_t, std::int32_t> best = kNone;
    for (std::size_t lo = size_, hi = n + size_; lo < hi; lo /= 2, hi /= 2) {
      if (lo & 1) best = std::max(best, tree_[lo++]);
      if (hi & 1) best = std::max(best, tree_[--hi]);
    }
    return best;
  }

 private:
  static constexpr std::pair<std::int32_t, std::int32_t> kNone{-1, -1};
  std::size_t size_;
  std::vector<std::pair<std::int32_t, std::int32_t>> tree_;
};

// A copy, in buffer positions.
struct Span {
  std::int32_t start, end;
  std::int32_t record;
};

// The copies that the chains' sides name, each once, by position; and the
// copy of each side: 2 * chain for its first copy, 2 * chain + 1 for its
// second, -1 for the sides of a chain in no family.
struct ChainCopies {
  std::vector<Span> copies;
  std::vector<std::int32_t> copy_of_side;
};

ChainCopies copies_of_chains(const std::vector<Chain>& chains) {
  struct Side {
    std::uint64_t place;  // start << 32 | end
    std::int32_t side, record;
    bool operator<(const Side& o) const { return place < o.place; }
  };
  std::vector<Side> sides;
  sides.reserve(2 * chains.size());
  for (std::size_t i = 0; i < chains.size(); ++i) {
    const Chain& chain = chains[i];
    if (chain.in_no_family) continue;
    const auto side = static_cast<std::int32_t>(2 * i);
    sides.push_back({static_cast<std::uint64_t>(chain.a0) << 32 | static_cast<std::uint32_t>(chain.a1), side,
                     chain.a_record});
    sides.push_back({static_cast<std::uint64_t>(chain.b0) << 32 | static_cast<std::uint32_t>(chain.b1), side + 1,
                     chain.b_record});
  }
  std::sort(sides.begin(), sides.end());
  ChainCopies found;
  found.copy_of_side.assign(2 * chains.size(), -1);
  for (std::size_t i = 0; i < sides.size(); ++i) {
    if (i == 0 || sides[i].place != sides[i - 1].place)
      found.copies.push_back({static_cast<std::int32_t>(sides[i].place >> 32),
                              static_cast<std::int32_t>(sides[i].place), sides[i].record});
    found.copy_of_side[static_cast<std::size_t>(sides[i].side)] = static_cast<std::int32_t>(found.copies.size()) - 1;
  }
  return found;
}

// Rule 3: for each copy, the kept copy it is (itself when kept).
std::vector<std::int32_t> keep_copies(const std::vector<Span>& copies) {
  // Longest first, and by position among copies of one length.
  std::vector<std::uint64_t> longest_first(copies.size());
  for (std::size_t i = 0; i < copies.size(); ++i)
    longest_first[i] = static_cast<std::uint64_t>(INT32_MAX - (copies[i].end - copies[i].start)) << 32 | i;
  std::sort(longest_first.begin(), longest_first.end());
  // The distinct starts, and the index of each copy's among them: copies are by position.
  std::vector<std::int32_t> starts;
  std::vector<std::uint32_t> start_index(copies.size());
  for (std::size_t i = 0; i < copies.size(); ++i) {
    if (starts.empty() || starts.back() != copies[i].start) starts.push_back(copies[i].start);
    start_index[i] = static_cast<std::uint32_t>(starts.size() - 1);
  }
  PrefixMaxEnd kept(starts.size());
  std::vector<std::int32_t> kept_as(copies.size());
  for (const std::uint64_t key : longest_first) {
    const auto i = static_cast<std::int32_t>(key & 0xffffffffu);
    const Span& c = copies[static_cast<std::size_t>(i)];
    const std::int64_t length = std::int64_t{c.end} - c.start;
    // Every copy kept so far is as long as this one: one that starts up to a
    // fifth of its length after it covers it enough, and of those that start
    // before, the one reaching farthest covers it most. The starts up to a
    // fifth on lie just past its own: galloped over from there.
    const std::int64_t last_start = c.start + length / 5;
    std::size_t low = start_index[static_cast<std::size_t>(i)], step = 1;
    while (low + step < starts.size() && starts[low + step] <= last_start) {
      low += step;
      step *= 2;
    }
    const std::size_t below = static_cast<std::size_t>(
        std::upper_bound(starts.begin() + static_cast<std::ptrdiff_t>(low),
                         starts.begin() + static_cast<std::ptrdiff_t>(std::min(low + step, starts.size())), last_start) -
        starts.begin());
    const auto [end, copy] = kept.farthest_below(below);
    if (copy >= 0) {
      const Span& k = copies[static_cast<std::size_t>(copy)];
      const std::int64_t covered = std::int64_t{std::min(k.end, c.end)} - std::max(k.start, c.start);
      if (5 * covered >= 4 * length) {
        kept_as[static_cast<std::size_t>(i)] = copy;
        continue;
      }
    }
    kept_as[static_cast<std::size_t>(i)] = i;
    kept.keep(start_index[static_cast<std::size_t>(i)], i, c.end);
  }
  return kept_as;
}

// Union-find with the parity of each element against its root: whether it
// lies on the other strand. Joined by size, paths compressed.
class StrandSets {
 public:
  explicit StrandSets(std::size_t n) : parent_(n), flipped_(n, 0), size_(n, 1) {
    std::iota(parent_.begin(), parent_.end(), 0);
  }

  std::pair<std::int32_t, bool> find(std::int32_t x) {
    std::uint8_t flipped = 0;
    std::int32_t root = x;
    while (parent_[at(root)] != root) {
      flipped ^= flipped_[at(root)];
      root = parent_[at(root)];
    }
    // Point every element on the way at the root, with its parity against it.
    for (std::uint8_t rest = flipped; x != root;) {
      const std::int32_t next = parent_[at(x)];
      const std::uint8_t own = flipped_[at(x)];
      parent_[at(x)] = root;
      flipped_[at(x)] = rest;
      rest ^= own;
      x = next;
    }
    return {root, flipped != 0};
  }

  // Joins x and y, y flipped against x or not; a pair that says otherwise
  // than the pairs before it changes nothing.
  void join(std::int32_t x, std::int32_t y, bool flipped) {
    auto [rx, fx] = find(x);
    auto [ry, fy] = find(y);
    if (rx == ry) return;
    if (size_[at(rx)] < size_[at(ry)]) std::swap(rx, ry);
    parent_[at(ry)] = rx;
    flipped_[at(ry)] = static_cast<std::uint8_t>(fx ^ fy ^ flipped);
    size_[at(rx)] += size_[at(ry)];
  }

 private:
  static std::size_t at(std::int32_t x) { return static_cast<std::size_t>(x); }

  std::vector<std::int32_t> parent_;
  std::vector<std::uint8_t> flipped_;
  std::vector<std::int32_t> size_;
};

// The lower median of the copies' lengths.
std::int32_t median_length(const std::vector<FamilyCopy>& copies) {
  std::vector<std::int32_t> lengths;
  for (const FamilyCopy& copy : copies) lengths.push_back(copy.end - copy.start);
  std::nth_element(lengths.begin(), lengths.begin() + (lengths.size() - 1) / 2, lengths.end());
  return lengths[(lengths.size() - 1) / 2];
}

// Rule 4: the families and strands that the chains join, families through
// every chain, strands only through direct and reverse-complement ones.
struct JoinedCopies {
  explicit JoinedCopies(std::size_t copies)
      : families(copies), strands(copies), oriented(copies, false), kinds_of(copies, 0) {}

  StrandSets families, strands;
  std::vector<bool> oriented;  // per copy: a strand set holds it
  // Per chain: the kept copy of its first copy, or -1 for a chain in no family.
  std::vector<std::int32_t> kept_copy_of_chain;
  // By family root: bit 1 << RepeatKind of each kind of chain that joins the family.
  std::vector<std::uint8_t> kinds_of;
};

JoinedCopies join_copies(const std::vector<Chain>& chains, const ChainCopies& sides,
                         const std::vector<std::int32_t>& kept_as) {
  JoinedCopies joined(sides.copies.size());
  joined.kept_copy_of_chain.assign(chains.size(), -1);
  for (std::size_t i = 0; i < chains.size(); ++i) {
    const Chain& chain = chains[i];
    if (chain.in_no_family) continue;
    const std::int32_t a = kept_as[static_cast<std::size_t>(sides.copy_of_side[2 * i])];
    const std::int32_t b = kept_as[static_cast<std::size_t>(sides.copy_of_side[2 * i + 1])];
    joined.kept_copy_of_chain[i] = a;
    joined.families.join(a, b, false);
    if (chain.kind == RepeatKind::direct || chain.kind == RepeatKind::reverse_complement) {
      joined.strands.join(a, b, chain.kind == RepeatKind::reverse_complement);
      joined.oriented[static_cast<std::size_t>(a)] = joined.oriented[static_cast<std::size_t>(b)] = true;
    }
  }
  for (std::size_t i = 0; i < chains.size(); ++i) {
    if (joined.kept_copy_of_chain[i] < 0) continue;
    joined.kinds_of[static_cast<std::size_t>(joined.families.find(joined.kept_copy_of_chain[i]).first)] |=
        static_cast<std::uint8_t>(1u << static_cast<int>(chains[i].kind));
  }
  return joined;
}

// A kept copy with the root of its family.
struct Member {
  std::int32_t root, copy;
  auto operator<=>(const Member&) const = default;
};

// The kept copies by family, then position: copy numbers follow positions.
std::vector<Member> kept_by_family(const std::vector<std::int32_t>& kept_as, StrandSets& families) {
  std::vector<Member> members;
  for (std::size_t i = 0; i < kept_as.size(); ++i) {
    if (kept_as[i] == static_cast<std::int32_t>(i))
      members.push_back({families.find(static_cast<std::int32_t>(i)).first, static_cast<std::int32_t>(i)});
  }
  std::sort(members.begin(), members.end());
  return members;
}

// Rule 5: the family of `members`, the kept copies of one root by position,
// whose copies that overlap or lie within `gap` letters in one record are
// merged into one. Each of its copies takes the strand of its first kept
// copy that a strand set holds, the family's first such copy of each set
// being '+'.
RepeatFamily merged_family(std::span<const Member> members, const std::vector<Span>& copies,
                           JoinedCopies& joined, std::int64_t gap) {
  RepeatFamily family;
  family.kinds = joined.kinds_of[static_cast<std::size_t>(members.front().root)];
  std::vector<std::int32_t> strand_copy;  // per locus: its first kept copy that a strand set holds, or -1
  for (const Member& member : members) {
    const Span& copy = copies[static_cast<std::size_t>(member.copy)];
    const std::int32_t with_strand = joined.oriented[static_cast<std::size_t>(member.copy)] ? member.copy : -1;
    FamilyCopy* last = family.copies.empty() ? nullptr : &family.copies.back();
    if (last && last->record == copy.record && copy.start <= last->end + gap) {
      last->end = std::max(last->end, copy.end);
      if (strand_copy.back() < 0) strand_copy.back() = with_strand;
    } else {
      family.copies.push_back({copy.start, copy.end, copy.record});
      strand_copy.push_back(with_strand);
    }
  }
  if (family.copies.size() < 2) return family;
  std::unordered_map<std::int32_t, bool> flipped_first;  // by strand set: whether its first copy is flipped
  for (std::size_t k = 0; k < family.copies.size(); ++k) {
    if (strand_copy[k] < 0) continue;
    const auto [set, flipped] = joined.strands.find(strand_copy[k]);
    const bool first_flipped = flipped_first.try_emplace(set, flipped).first->second;
    family.copies[k].strand = flipped == first_flipped ? '+' : '-';
  }
  family.median_length = median_length(family.copies);
  return family;
}

// Puts the families in the order of their ids, most copies first, then by
// the first copy's position, and gives each its id; returns the id of each
// family by its place before.
std::vector<std::int32_t> number_families(std::vector<RepeatFamily>& families) {
  std::vector<std::int32_t> by_size(families.size());
  std::iota(by_size.begin(), by_size.end(), 0);
  std::sort(by_size.begin(), by_size.end(), [&](std::int32_t x, std::int32_t y) {
    const RepeatFamily &a = families[static_cast<std::size_t>(x)], &b = families[static_cast<std::size_t>(y)];
    if (a.copies.size() != b.copies.size()) return a.copies.size() > b.copies.size();
    return a.copies.front().start < b.copies.front().start;
  });
  std::vector<std::int32_t> id_of(families.size());
  std::vector<RepeatFamily> sorted;
  sorted.reserve(families.size());
  for (const std::int32_t f : by_size) {
    id_of[static_cast<std::size_t>(f)] = static_cast<std::int32_t>(sorted.size()) + 1;
    sorted.push_back(std::move(families[static_cast<std::size_t>(f)]));
    sorted.back().id = static_cast<std::int32_t>(sorted.size());
  }
  families = std::move(sorted);
  return id_of;
}

}  // namespace

RepeatFamilies find_families(const std::vector<RepeatPair>& pairs, std::int32_t join_gap) {
  std::vector<std::int32_t> chain_of_pair;
  const std::vector<Chain> chains = chain_pairs(pairs, join_gap, chain_of_pair);
  const ChainCopies sides = copies_of_chains(chains);
  const std::vector<std::int32_t> kept_as = keep_copies(sides.copies);
  JoinedCopies joined = join_copies(chains, sides, kept_as);

  RepeatFamilies found;
  const std::vector<Member> members = kept_by_family(kept_as, joined.families);
  const std::int64_t gap = std::max(join_gap, 0);
  std::vector<std::int32_t> family_of_root(sides.copies.size(), -1);  // index into found.families
  for (std::size_t begin = 0, end; begin < members.size(); begin = end) {
    const std::int32_t root = members[begin].root;
    for (end = begin + 1; end < members.size() && members[end].root == root;) ++end;
    RepeatFamily family = merged_family(std::span(members).subspan(begin, end - begin), sides.copies, joined, gap);
    if (family.copies.size() < 2) continue;  // no family
    family_of_root[static_cast<std::size_t>(root)] = static_cast<std::int32_t>(found.families.size());
    found.families.push_back(std::move(family));
  }
  const std::vector<std::int32_t> id_of = number_families(found.families);

  found.family_of_pair.assign(pairs.size(), 0);
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    const std::int32_t kept = joined.kept_copy_of_chain[static_cast<std::size_t>(chain_of_pair[p])];
    if (kept < 0) continue;
    const std::int32_t f = family_of_root[static_cast<std::size_t>(joined.families.find(kept).first)];
    if (f >= 0) found.family_of_pair[p] = id_of[static_cast<std::size_t>(f)];
  }
  return found;
}

std::string repeat_kinds_text(std::uint8_t kinds) {
  std::string text;
  for (int k = 0; k < kRepeatKinds; ++k) {
    if (!(kinds >> k & 1)) continue;
    if (!text.empty()) text += ',';
    text += repeat_kind_name(static_cast<RepeatKind>(k));
  }
  return text;
}

bool RepeatPairs::add(const RepeatPair& pair) {
  if (pairs_.size() >= most_pairs_) return false;
  pairs_.push_back(pair);
  return true;
}

StatusOr<std::vector<RepeatPair>> pairs_of(const SearchResults& results, const std::vector<SequenceRecord>& records) {
  RepeatPairs kept(pairs_that_fit());
  if (!results.request() || results.request()->kind != SearchKind::tandem) return kept.take();
  TandemPairs tandem(*results.store(), records);
  tandem.begin_search(*results.request());
  Status failed;
  const auto keep = [&](const RepeatPair& pair) {
    if (!kept.add(pair) && failed.ok()) failed = too_many_pairs(kept.pairs().size());
  };
  results.for_each_slot([&](std::int64_t, const std::string& slot) {
    const Status converted = for_each_record(slot, [&](const RepeatRecord& record) { tandem.add(record, keep); });
    if (failed.ok()) failed = converted;
    return failed.ok();
  });
  if (!failed.ok()) return failed;
  return kept.take();
}

Status too_many_pairs(std::size_t kept) {
  return {Status::Code::too_much_work,
          "the search found more than " + std::to_string(kept) +
              " pairs of copies, more than the memory holds to find their families; a longer minimum length finds "
              "fewer"};
}

std::size_t pairs_that_fit() {
  // Finding the families takes about four times the pairs' own room.
  constexpr std::size_t kRoomPerPair = 4 * sizeof(RepeatPair);
  std::size_t memory = memory_available().value_or(std::size_t{8} << 30);
  if (const std::optional<std::size_t> left = address_space_left()) memory = std::min(memory, *left);
  return memory / 2 / kRoomPerPair;
}

namespace {

// The bits of word `word` that lie in [begin, end).
std::uint64_t bits_within(std::size_t word, std::int64_t begin, std::int64_t end) {
  const std::int64_t low = std::max<std::int64_t>(begin - static_cast<std::int64_t>(word) * 64, 0);
  const std::int64_t high = std::min<std::int64_t>(end - static_cast<std::int64_t>(word) * 64, 64);
  const std::uint64_t below_high = high == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << high) - 1;
  return below_high & ~((std::uint64_t{1} << low) - 1);
}

}  // namespace

Status write_families_file(const std::string& path, const RepeatFamilies& found,
                           const std::vector<SequenceRecord>& records) {
  AtomicFile out(path);
  out.write("#family\trecord\tstart\tend\tstrand\tlength\tcopies\tmedian_length\tkinds\n");
  for (const RepeatFamily& family : found.families) {
    const std::string about = std::to_string(family.copies.size()) + '\t' + std::to_string(family.median_length) +
                              '\t' + repeat_kinds_text(family.kinds) + '\n';
    for (const FamilyCopy& copy : family.copies) {
      const SequenceRecord& in = records[static_cast<std::size_t>(copy.record)];
      out.write(std::to_string(family.id) + '\t' + in.name + '\t' + std::to_string(copy.start - in.begin) + '\t' +
                std::to_string(copy.end - in.begin) + '\t' + copy.strand + '\t' +
                std::to_string(copy.end - copy.start) + '\t' + about);
    }
  }
  out.commit();
  return out.status();
}

Status write_families_bed(const std::string& path, const RepeatFamilies& found,
                          const std::vector<SequenceRecord>& records) {
  struct Line {
    FamilyCopy copy;
    std::int32_t family;
  };
  std::vector<Line> lines;
  for (const RepeatFamily& family : found.families)
    for (const FamilyCopy& copy : family.copies) lines.push_back({copy, family.id});
  // Buffer positions run through the records in the order they were loaded.
  std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    return std::tie(a.copy.start, a.copy.end, a.family) < std::tie(b.copy.start, b.copy.end, b.family);
  });
  AtomicFile out(path);
  for (const auto& [copy, family] : lines) {
    const SequenceRecord& in = records[static_cast<std::size_t>(copy.record)];
    out.write(in.name + '\t' + std::to_string(copy.start - in.begin) + '\t' + std::to_string(copy.end - in.begin) +
              "\tfamily" + std::to_string(family) + "\t0\t" + copy.strand + '\n');
  }
  out.commit();
  return out.status();
}

namespace {

// "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

}  // namespace

// `name` as a GFF3 sequence id: each byte outside a-z, A-Z, 0-9 and
// .:^*$@!+_?-| as %XX, which takes in spaces, control bytes, a leading '>'
// and bytes past ASCII.
std::string sequence_id_of(std::string_view name) {
  constexpr std::string_view kKept = ".:^*$@!+_?-|";
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string id;
  for (const char x : name) {
    const auto byte = static_cast<unsigned char>(x);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
        kKept.find(x) != std::string_view::npos) {
      id += x;
    } else {
      id += '%';
      id += kHex[byte >> 4];
      id += kHex[byte & 15];
    }
  }
  return id;
}

Status check_track_names(const std::vector<SequenceRecord>& records) {
  // The records by name, each name's records side by side in load order.
  std::vector<std::size_t> by_name(records.size());
  std::iota(by_name.begin(), by_name.end(), std::size_t{0});
  std::stable_sort(by_name.begin(), by_name.end(),
                   [&records](std::size_t a, std::size_t b) { return records[a].name < records[b].name; });
  std::size_t at_fault = 0, named_begin = 0, named_end = 0;  // the names at fault; the first one's holders in by_name
  for (std::size_t begin = 0, end; begin < by_name.size(); begin = end) {
    const std::string& name = records[by_name[begin]].name;
    for (end = begin + 1; end < by_name.size() && records[by_name[end]].name == name;) ++end;
    if (end - begin == 1 && !name.empty()) continue;
    if (at_fault++ == 0 || by_name[begin] < by_name[named_begin]) named_begin = begin, named_end = end;
  }
  if (at_fault == 0) return {};
  constexpr std::size_t kTold = 3;  // the records told one by one
  std::vector<std::string> numbers, places;
  for (std::size_t k = named_begin; k < std::min(named_end, named_begin + kTold); ++k) {
    const SequenceRecord& record = records[by_name[k]];
    numbers.push_back(std::to_string(by_name[k] + 1));
    places.push_back(std::to_string(record.begin) + '-' + std::to_string(record.end));
  }
  if (named_end - named_begin > kTold) {
    numbers.push_back(std::to_string(named_end - named_begin - kTold) + " more");
    places.push_back("...");
  }
  // Only an empty name is at fault with one record.
  const std::string& name = records[by_name[named_begin]].name;
  const bool one = named_end - named_begin == 1;
  const std::string fault = one ? " has no name" : name.empty() ? " have no name" : " are named \"" + name + '"';
  return Status::bad_value(
      (one ? "record " : "records ") + listed(numbers) + fault + " (buffer positions " + listed(places) +
      "): a track finds the record of each feature by its name, so each record needs a name of its own" +
      (at_fault == 2 ? "; 1 more name is shared or empty"
       : at_fault > 2 ? "; " + std::to_string(at_fault - 1) + " more names are shared or empty"
                      : ""));
}

Status write_repeat_track(const std::string& path, const std::vector<RepeatPair>& pairs,
                          const std::vector<std::int32_t>& family_of_pair,
                          const std::vector<SequenceRecord>& records) {
  if (Status named = check_track_names(records); !named.ok()) return named;
  std::vector<std::string> ids;
  ids.reserve(records.size());
  for (const SequenceRecord& record : records) ids.push_back(sequence_id_of(record.name));
  AtomicFile out(path);
  out.write("##gff-version 3\n");
  for (std::size_t r = 0; r < records.size(); ++r) {
    if (records[r].end > records[r].begin)
      out.write("##sequence-region " + ids[r] + " 1 " + std::to_string(records[r].end - records[r].begin) + '\n');
  }
  // Features by position, as genome browsers index them: buffer positions
  // follow the records. Each is (start << 1 | copy - 1) << 32 | pair.
  std::vector<std::uint64_t> features;
  features.reserve(2 * pairs.size());
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    features.push_back(static_cast<std::uint64_t>(pairs[p].first) << 33 | p);
    features.push_back((static_cast<std::uint64_t>(pairs[p].second) << 1 | 1) << 32 | p);
  }
  std::sort(features.begin(), features.end());
  // What no strand describes is ".": the complement without reversal, the reversal without complement.
  constexpr char kSecondStrand[kRepeatKinds] = {'+', '.', '.', '-'};
  for (const std::uint64_t feature : features) {
    const std::size_t p = feature & 0xffffffffu;
    const int copy = static_cast<int>(feature >> 32 & 1) + 1;
    const RepeatPair& pair = pairs[p];
    const std::string number = std::to_string(p + 1);
    const auto record = static_cast<std::size_t>(copy == 1 ? pair.first_record : pair.second_record);
    const std::int64_t start = (copy == 1 ? pair.first : pair.second) - std::int64_t{records[record].begin};
    const char strand = copy == 1 ? '+' : kSecondStrand[static_cast<int>(pair.kind)];
    out.write(ids[record] + "\trovalta\trepeat_region\t" + std::to_string(start + 1) + '\t' +
              std::to_string(start + pair.length) + "\t.\t" + strand + "\t.\tID=pair" + number + '.' +
              std::to_string(copy) + ";Name=pair" + number + ";kind=" + repeat_kind_name(pair.kind) +
              ";mismatches=" + std::to_string(pair.mismatches) +
              (family_of_pair[p] ? ";family=" + std::to_string(family_of_pair[p]) : "") + '\n');
  }
  out.commit();
  return out.status();
}

RepeatCoverage::RepeatCoverage(const std::vector<SequenceRecord>& records, std::int32_t letters)
    : records_(records), bits_((static_cast<std::size_t>(std::max(letters, 0)) + 63) / 64), counts_(records.size()) {}

void RepeatCoverage::cover(std::int32_t start, std::int32_t end) {
  if (start >= end) return;
  for (std::size_t word = static_cast<std::size_t>(start) / 64; word <= static_cast<std::size_t>(end - 1) / 64; ++word)
    bits_[word] |= bits_within(word, start, end);
}

void RepeatCoverage::add(const RepeatPair& pair) {
  cover(pair.first, pair.first + pair.length);
  cover(pair.second, pair.second + pair.length);
  const int kind = static_cast<int>(pair.kind);
  const auto count = [&](Row& row) {
    ++row.pairs[kind];
    row.longest = std::max(row.longest, pair.length);
  };
  count(total_);
  count(counts_[static_cast<std::size_t>(pair.first_record)]);
  if (pair.second_record != pair.first_record) count(counts_[static_cast<std::size_t>(pair.second_record)]);
}

double RepeatCoverage::Row::covered_percent() const {
  return letters > 0 ? 100.0 * static_cast<double>(covered) / static_cast<double>(letters) : 0;
}

std::vector<RepeatCoverage::Row> RepeatCoverage::rows() const {
  std::vector<Row> rows = counts_;
  Row total = total_;
  total.name = "total";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const SequenceRecord& record = records_[r];
    rows[r].name = record.name;
    rows[r].letters = record.end - record.begin;
    if (record.end > record.begin) {
      for (std::size_t word = static_cast<std::size_t>(record.begin) / 64;
           word <= static_cast<std::size_t>(record.end - 1) / 64; ++word)
        rows[r].covered += std::popcount(bits_[word] & bits_within(word, record.begin, record.end));
    }
    total.letters += rows[r].letters;
    total.covered += rows[r].covered;
  }
  rows.push_back(std::move(total));
  return rows;
}

Status write_coverage_file(const std::string& path, const RepeatCoverage& coverage) {
  AtomicFile out(path);
  out.write("#record\tletters\tcovered\tcovered_percent");
  for (int k = 0; k < kRepeatKinds; ++k) out.write(std::string("\t") + repeat_kind_name(static_cast<RepeatKind>(k)));
  out.write("\tlongest\n");
  for (const RepeatCoverage::Row& row : coverage.rows()) {
    out.write(row.name + '\t' + std::to_string(row.letters) + '\t' + std::to_string(row.covered) + '\t' +
              with_decimals(row.covered_percent(), 2));
    for (const std::int64_t pairs : row.pairs) out.write('\t' + std::to_string(pairs));
    out.write('\t' + std::to_string(row.longest) + '\n');
  }
  out.commit();
  return out.status();
}

}  // namespace rovalta
