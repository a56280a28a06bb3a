#include "index/suffix_index.h"

#include <divsufsort.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "index/suffix_sort.h"
#include "store/in_parallel.h"
#include "store/nucleotides.h"

namespace rovalta {

namespace {

// What the parallel sort's own memory may take besides the suffix array and
// its inverse: half of what the machine has left once those two are
// written, and seven eighths of what the address space leaves (ulimit -v),
// the rest for the threads and the heap. Where not even one batch of the
// sort fits, libdivsufsort sorts instead, on one core but in place.
std::size_t sort_memory(std::int32_t n) {
  std::size_t bound = std::numeric_limits<std::size_t>::max();
  if (const std::optional<std::size_t> left = memory_available()) {
    const std::size_t arrays = 2 * sizeof(std::int32_t) * static_cast<std::size_t>(n);
    bound = *left > arrays ? (*left - arrays) / 2 : 0;
  }
  if (const std::optional<std::size_t> left = address_space_left()) bound = std::min(bound, *left / 8 * 7);
  return bound;
}

// libdivsufsort's suffix sort is one call that nothing can interrupt. A child
// process makes it stoppable: it sorts into pages shared with this process
// and is killed when `stop` is set, or when this process ends. A fork, not
// a sorter program of its own, as the child reads the text where it lies: a
// program would need it copied into shared pages, and installed beside
// both front ends.
//
// The fork comes from a process with other threads, after which POSIX
// allows the child async-signal-safe calls only. The child makes those
// (getppid, sigemptyset, sigprocmask, _exit), prctl, a bare system call,
// and divsufsort, which runs its own code, memset, and malloc and free twice
// each. glibc's fork takes malloc's locks before it forks and sets them
// anew in the child, as it sets anew the dynamic loader's lock (which
// binding divsufsort on its first call may take): no lock that another
// thread held at the fork is left held for the child, which touches
// nothing of this process's but the text, `sa` and its own stack.
Status sort_suffixes(const SequenceView& sequence, std::int32_t* sa, const std::atomic<bool>& stop) {
  const std::int32_t n = sequence.letter_count();
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    // A parent that ended before the request took effect is not there to
    // ask. The signal comes when the thread that forked ends, and that
    // thread waits below for the child: in effect, when this process ends.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(1);
    // The parent's threads hold the ending signals for one of them; this
    // process has only itself.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    _exit(divsufsort(sequence.data, sa, n) == 0 ? 0 : 1);
  }
  // The sort's only failure is memory it could not have.
  if (child < 0) {
    // No process to spare: sort here, and a stop waits for the sort.
    return divsufsort(sequence.data, sa, n) == 0 ? Status() : Status::out_of_memory();
  }
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (stop.load(std::memory_order_relaxed)) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return Status::stopped();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A child that did not exit by itself was killed, as the kernel kills the
  // largest process when memory runs out.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Status() : Status::out_of_memory();
}

// The passes below read all over the arrays; asking for the data this many
// steps ahead keeps the reads in flight together.
constexpr std::int64_t kAhead = 16;

}  // namespace

std::uint64_t SuffixIndex::next_build_number() {
  static std::atomic<std::uint64_t> builds{0};
  return builds.fetch_add(1, std::memory_order_relaxed) + 1;
}

StatusOr<SuffixIndex> SuffixIndex::build(const SequenceView& sequence, int workers, const std::atomic<bool>& stop) {
  try {
    SuffixIndex index;
    index.data_ = sequence.data;
    index.size_ = sequence.letter_count();
    index.last_place_ = static_cast<std::uint32_t>(std::max(sequence.letter_count() - 1, 0));
    index.build_number_ = next_build_number();
    const auto stopped = [&stop] { return stop.load(std::memory_order_relaxed); };
    if (Status sorted = index.sort(sequence, workers, stop); !sorted.ok()) return sorted;
    if (stopped()) return Status::stopped();
    (void)index.find_letters();  // in order: it is sorted here
    index.find_common_prefixes(workers);
    if (stopped()) return Status::stopped();
    index.find_repeated_prefixes(workers);
    if (stopped()) return Status::stopped();
    if (!index.prefixes_.allocated()) index.fill_prefix_table(workers);
    return index;
  } catch (const std::bad_alloc&) {
    return Status::out_of_memory();
  }
}

Status SuffixIndex::sort(const SequenceView& sequence, int workers, const std::atomic<bool>& stop) {
  const std::int32_t n = size_;
  // Huge pages: the lookups jump all over these arrays, and page walks
  // would cost more than the reads. Private pages, as only they get huge
  // ones; the other sorter's child needs shared ones of its own.
  sa_ = LazyArray<std::int32_t>(static_cast<std::size_t>(std::max(n, 1)));
  sa_.prefer_huge_pages();
  rank_ = LazyArray<std::int32_t>(static_cast<std::size_t>(std::max(n, 1)));
  rank_.prefer_huge_pages();
  switch (sort_by_doubling(sequence.data, n, sa_.data(), rank_.data(), workers, sort_memory(n), stop, &prefixes_)) {
    case DoublingOutcome::sorted:
      return {};
    case DoublingOutcome::stopped:
      return Status::stopped();
    case DoublingOutcome::too_repetitive:
    case DoublingOutcome::too_large:
      break;
  }
  sa_ = LazyArray<std::int32_t>(static_cast<std::size_t>(std::max(n, 1)), Sharing::with_children);
  if (n > 0) {
    if (Status sorted = sort_suffixes(sequence, sa_.data(), stop); !sorted.ok()) return sorted;
  }
  in_parallel(n, workers, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i)
      rank_[static_cast<std::size_t>(sa_[static_cast<std::size_t>(i)])] = static_cast<std::int32_t>(i);
  });
  return {};
}

// The suffixes that begin with one byte are a run of the array: a bisection
// per distinct byte finds them all.
bool SuffixIndex::find_letters() {
  for (std::int32_t i = 0; i < size_;) {
    const std::uint8_t letter = data_[suffix(i)];
    if (holds_letter(letter)) return false;
    letters_[letter_count_++] = letter;
    letter_marks_[letter / 64] |= std::uint64_t{1} << (letter % 64);
    std::int32_t lo = i + 1, hi = size_;  // the first entry past the run
    while (lo < hi) {
      const std::int32_t mid = lo + (hi - lo) / 2;
      if (data_[suffix(mid)] == letter) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    i = lo;
  }
  return true;
}

// Common prefixes in text order, each one at most a letter shorter than the
// one before (Kasai et al.), so a worker's range costs its length plus one
// longest repeat.
void SuffixIndex::find_common_prefixes(int workers) {
  const std::int32_t n = size_;
  common_ = LazyArray<std::uint8_t>(static_cast<std::size_t>(std::max(n, 1)));
  common_.prefer_huge_pages();
  in_parallel(n, workers, [&](std::int64_t begin, std::int64_t end) {
    const std::uint8_t* x = data_;
    std::int64_t common = 0;
    for (std::int64_t i = begin; i < end; ++i) {
      // Two reads depend on each other: the neighbour's entry, then its letters.
      if (i + 2 * kAhead < n) {
        const std::int32_t later = rank_[static_cast<std::size_t>(i + 2 * kAhead)];
        if (later > 0) __builtin_prefetch(&sa_[static_cast<std::size_t>(later - 1)]);
      }
      if (i + kAhead < n) {
        const std::int32_t later = rank_[static_cast<std::size_t>(i + kAhead)];
        if (later > 0) __builtin_prefetch(x + sa_[static_cast<std::size_t>(later - 1)] + common);
        __builtin_prefetch(&common_[static_cast<std::size_t>(later)]);
      }
      const std::int32_t at = rank_[static_cast<std::size_t>(i)];
      if (at == 0) {
        common = 0;
        continue;
      }
      const std::int64_t j = sa_[static_cast<std::size_t>(at - 1)];
      while (i + common < n && j + common < n && x[i + common] == x[j + common]) ++common;
      common_[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(std::min<std::int64_t>(common, kMaxCommon));
      if (common > 0) --common;
    }
  });
}

void SuffixIndex::find_repeated_prefixes(int workers) {
  const std::int32_t n = size_;
  repeated_ = LazyArray<std::uint8_t>(static_cast<std::size_t>(std::max(n, 1)));
  in_parallel(n, workers, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i) {
      if (i + kAhead < n)
        __builtin_prefetch(&common_[static_cast<std::size_t>(rank_[static_cast<std::size_t>(i + kAhead)])]);
      const auto at = static_cast<std::size_t>(rank_[static_cast<std::size_t>(i)]);
      const std::uint8_t after = at + 1 < static_cast<std::size_t>(n) ? common_[at + 1] : 0;
      repeated_[static_cast<std::size_t>(i)] = std::max(common_[at], after);
    }
  });
}

// The sort's keys give the table when they hold a word's letters; else the
// text does, read at every suffix. Each worker's share of the array begins
// where a prefix's run does, so that no two workers write one.
void SuffixIndex::fill_prefix_table(int workers) {
  const std::int32_t n = size_;
  prefixes_ = PrefixTable::allocate();
  const auto codes_at = [&](std::int64_t i) {
    const std::int64_t q = sa_[static_cast<std::size_t>(i)];
    return PrefixTable::codes(
        [&](int from, int letters) { return n - q >= from + letters ? word_code(data_ + q + from, letters) : -1; });
  };
  const auto run_start = [&](std::int64_t i) {
    const std::int32_t before = i > 0 ? codes_at(i - 1).prefix : -1;
    while (before >= 0 && i < n && codes_at(i).prefix == before) ++i;
    return i;
  };
  in_parallel(n, workers, [&](std::int64_t begin, std::int64_t end) {
    prefixes_.record(run_start(begin), run_start(end), [&](std::int64_t i) {
      if (i + kAhead < n) __builtin_prefetch(data_ + sa_[static_cast<std::size_t>(i + kAhead)]);
      return codes_at(i);
    });
  });
}

std::int64_t SuffixIndex::pairs_sharing(std::int32_t length) const {
  length = std::clamp(length, 1, kMaxCommon);
  std::int64_t pairs = 0;
  // Neighbours that share `length` letters form runs; a run of k suffixes
  // holds k (k - 1) / 2 pairs, unless the letters they share hold an N.
  std::int32_t run_start = 0;
  for (std::int32_t i = 1; i <= size_; ++i) {
    if (i < size_ && common_[static_cast<std::size_t>(i)] >= length) continue;
    const std::int64_t k = i - run_start;
    if (k >= 2 && !std::memchr(data_ + suffix(run_start), 'N', static_cast<std::size_t>(length)))
      pairs += k * (k - 1) / 2;
    run_start = i;
  }
  return pairs;
}

std::vector<SuffixIndex::Partners> SuffixIndex::partners_by_block(std::int32_t length, std::int32_t block_letters,
                                                                int workers) const {
  length = std::clamp(length, 1, kMaxCommon);
  block_letters = std::max(block_letters, 1);
  const std::int32_t n = size_;
  const std::int64_t parts = std::clamp<std::int64_t>(workers, 1, std::max(n, 1));
  // Each part counts its own runs, those that begin in its share of the array.
  std::vector<std::vector<Partners>> counts(static_cast<std::size_t>(parts),
                                            std::vector<Partners>(static_cast<std::size_t>(n / block_letters + 1)));
  const auto run_start = [&](std::int64_t i) {
    while (i > 0 && i < n && common_[static_cast<std::size_t>(i)] >= length) ++i;
    return static_cast<std::int32_t>(i);
  };
  run_parts(parts, workers, [&](std::int64_t part) {
    std::vector<Partners>& count = counts[static_cast<std::size_t>(part)];
    std::vector<std::int32_t> places;
    const std::int32_t end = run_start(n * (part + 1) / parts);
    for (std::int32_t first = run_start(n * part / parts), next; first < end; first = next) {
      next = first + 1;
      while (next < n && common_[static_cast<std::size_t>(next)] >= length) ++next;
      if (next - first < 2 || std::memchr(data_ + suffix(first), 'N', static_cast<std::size_t>(length))) continue;
      // In text order, the run's k-th position has k partners before it.
      places.clear();
      for (std::int32_t i = first; i < next; ++i) places.push_back(suffix(i));
      std::sort(places.begin(), places.end());
      const auto m = static_cast<std::int64_t>(places.size());
      for (std::int64_t k = 0; k < m; ++k) {
        Partners& block = count[static_cast<std::size_t>(places[static_cast<std::size_t>(k)] / block_letters)];
        block.later += m - 1 - k;
        block.earlier += k;
      }
    }
  });
  for (std::size_t part = 1; part < counts.size(); ++part) {
    for (std::size_t block = 0; block < counts[0].size(); ++block) {
      counts[0][block].later += counts[part][block].later;
      counts[0][block].earlier += counts[part][block].earlier;
    }
  }
  return std::move(counts[0]);
}

std::size_t SuffixIndex::bytes() const {
  std::size_t marks = 0;
  for (const auto& turned : turned_) marks += turned.size() * sizeof(std::uint64_t);
  return (sa_.size() + rank_.size()) * sizeof(std::int32_t) + common_.size() + repeated_.size() + prefixes_.bytes() +
         marks;
}

void SuffixIndex::mark_turned_words(Turn turn, int workers) {
  LazyArray<std::uint64_t>& marks = turned_[static_cast<std::size_t>(turn)];
  if (marks.allocated()) return;
  constexpr int kLetters = kTurnedWordLetters;
  constexpr std::uint64_t kMask = (std::uint64_t{1} << (2 * kLetters)) - 1;
  const bool complemented = turn != Turn::reverse;
  const bool reversed = turn != Turn::complement;
  const std::int64_t n = size_;
  LazyArray<std::uint64_t> found(static_cast<std::size_t>(n / 64 + 1));
  // A part is a run of mark words; its letters' code rolls along the text,
  // the turned word read forwards or backwards as it comes.
  in_parallel(n / 64 + 1, workers, [&](std::int64_t first, std::int64_t last) {
    const std::int64_t begin = 64 * first, end = std::min(64 * last, n);
    std::int64_t last_other = begin - 1;  // the last letter read that is no nucleotide
    std::uint64_t code = 0;
    for (std::int64_t i = begin; i < end + kLetters - 1; ++i) {
      const int letter = i < n ? nucleotide_code(data_[i]) : -1;
      if (letter < 0) last_other = i;
      const auto value = static_cast<std::uint64_t>(letter < 0 ? 0 : complemented ? 3 - letter : letter);
      code = reversed ? code >> 2 | value << (2 * (kLetters - 1)) : (code << 2 | value) & kMask;
      const std::int64_t q = i - (kLetters - 1);
      if (q < begin || q >= end) continue;
      // Letters past the end are no nucleotides either.
      const bool nucleotides = last_other < q;
      if (nucleotides && !prefixes_.holds_word(static_cast<std::int64_t>(code))) continue;
      found[static_cast<std::size_t>(q / 64)] |= std::uint64_t{1} << (q % 64);
    }
  });
  marks = std::move(found);
}

bool SuffixIndex::suffix_begins_with(std::int32_t i, const std::uint8_t* text, std::int32_t length) const {
  const std::int32_t q = suffix(i);
  return size_ - q >= length && std::memcmp(data_ + q, text, static_cast<std::size_t>(length)) == 0;
}

SuffixIndex::Interval SuffixIndex::interval_at(std::int32_t position, std::int32_t length) const {
  const std::int32_t at = inside(rank_[static_cast<std::size_t>(position)]);
  if (length <= kMaxCommon) {
    if (repeated_[static_cast<std::size_t>(position)] < length) return {at, at + 1};
    // Neighbours share the prefix as long as their common prefix is long
    // enough; an interval wider than a short walk is galloped instead, below.
    constexpr std::int32_t kMostWalked = 256;
    std::int32_t lo = at, hi = at + 1;
    while (lo > 0 && at - lo < kMostWalked && common_[static_cast<std::size_t>(lo)] >= length) --lo;
    while (hi < size_ && hi - at < kMostWalked && common_[static_cast<std::size_t>(hi)] >= length) ++hi;
    const bool lo_ends = lo == 0 || common_[static_cast<std::size_t>(lo)] < length;
    const bool hi_ends = hi == size_ || common_[static_cast<std::size_t>(hi)] < length;
    if (lo_ends && hi_ends) return {lo, hi};
  }
  const std::uint8_t* text = data_ + position;
  // Gallop outwards from the suffix itself, then bisect the last step: the
  // cost grows with the logarithm of the interval, not with its size.
  std::int32_t lo = at, below = at;
  for (std::int32_t step = 1;; step *= 2) {
    below = std::max(lo - step, -1);
    if (below < 0 || !suffix_begins_with(below, text, length)) break;
    lo = below;
  }
  while (lo - below > 1) {
    const std::int32_t mid = below + (lo - below) / 2;
    (suffix_begins_with(mid, text, length) ? lo : below) = mid;
  }
  std::int32_t last = at, above = at;
  for (std::int32_t step = 1;; step *= 2) {
    above = std::min(last + step, size_);
    if (above >= size_ || !suffix_begins_with(above, text, length)) break;
    last = above;
  }
  while (above - last > 1) {
    const std::int32_t mid = last + (above - last) / 2;
    (suffix_begins_with(mid, text, length) ? last : above) = mid;
  }
  return {lo, last + 1};
}

int SuffixIndex::compare_suffix(std::int32_t i, const std::uint8_t* text, std::int32_t length,
                                std::int32_t known) const {
  const std::int32_t q = suffix(i);
  const std::int32_t available = size_ - q;
  const std::int32_t common = std::min(available, length);
  if (common > known) {
    const int order = std::memcmp(data_ + q + known, text + known, static_cast<std::size_t>(common - known));
    if (order != 0) return order;
  }
  return available < length ? -1 : 0;  // a shorter suffix sorts first
}

SuffixIndex::Interval SuffixIndex::search(Interval within, const std::uint8_t* text, std::int32_t length,
                                          std::int32_t known) const {
  std::int32_t lo = within.lo, hi = within.hi;  // first entry not below text
  while (lo < hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    if (compare_suffix(mid, text, length, known) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  std::int32_t end = lo, top = within.hi;  // first entry above text
  while (end < top) {
    const std::int32_t mid = end + (top - end) / 2;
    if (compare_suffix(mid, text, length, known) <= 0) {
      end = mid + 1;
    } else {
      top = mid;
    }
  }
  return {lo, end};
}

SuffixIndex::Interval SuffixIndex::interval_of(const std::uint8_t* text, std::int32_t length) const {
  constexpr int kTableLetters = PrefixTable::kLetters, kWordLetters = PrefixTable::kWordLetters;
  if (length >= kTableLetters) {
    // The word's first letters are the table's code.
    const std::int64_t word = length >= kWordLetters ? word_code(text, kWordLetters) : -1;
    if (word >= 0 && !prefixes_.holds_word(word)) return {};
    // So must its last word: one read more rules out nearly every string
    // that the first lets through (a word of a small genome is there by
    // chance one time in a dozen), before the search reads the text.
    if (length > kWordLetters) {
      const std::int64_t last = word_code(text + length - kWordLetters, kWordLetters);
      if (last >= 0 && !prefixes_.holds_word(last)) return {};
    }
    const std::int64_t code = word >= 0 ? word >> (2 * (kWordLetters - kTableLetters)) : word_code(text, kTableLetters);
    if (code >= 0) {
      const Interval within = table_interval(code);
      if (length == kTableLetters) return within;  // the table's own string: no search
      return within.size() == 0 ? Interval{} : search(within, text, length, kTableLetters);
    }
  }
  return search({0, size_}, text, length, 0);
}

}  // namespace rovalta
