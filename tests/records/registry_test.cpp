/*
 * Checks the bookkeeping that decides whether a hit is new, and the slots that hold the records.
 * The table cases replay a sequence of registrations against one store, where each call depends on
 * the owner left by those before it. The other tests cover what a reset keeps, how records are
 * laid out as text, and whether writers and a reader on separate threads ever see part of a
 * record. A store must be allocated before any of this.
 */
#include "records/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace rovalta {
namespace {

constexpr std::int32_t kCapacity = 1000;

struct Call {
  std::int32_t key;
  std::int32_t search_index;
  bool written;
};

struct RegistryCase {
  const char* name;
  std::int32_t step;
  bool exclude_duplicates;
  std::vector<Call> calls;
  std::int32_t final_owner;  // owner of the key of the last call afterwards
};

void PrintTo(const RegistryCase& test, std::ostream* out) { *out << test.name; }

class RegistryRuleTest : public ::testing::TestWithParam<RegistryCase> {};

TEST_P(RegistryRuleTest, WritesAndOwnersFollowTheClaimRule) {
  const RegistryCase& test = GetParam();
  Store store(kCapacity);
  ASSERT_TRUE(store.allocate_store().ok());
  for (std::size_t i = 0; i < test.calls.size(); ++i) {
    const Call& call = test.calls[i];
    EXPECT_EQ(register_tandem(store, call.key, call.search_index, test.step, test.exclude_duplicates), call.written) << "call " << i + 1;
  }
  const std::int32_t key = test.calls.back().key;
  EXPECT_TRUE(store.search_arrays().find_tandem.get(key));
  EXPECT_EQ(store.search_arrays().find_tandem_old.get(key), test.final_owner);
}

// An index more than twice the step past the key's owner claims the key; the owner registering
// again is also written. Others are refused when duplicates are excluded, and a later one within
// reach leaves the owner trailing: with step 5, indices 0, 5, 10 end with owner 5. In
// miss_after_shift_breaks_chain, 2 and 3 are refused and leave owner 2, so 5 is three past it and
// claims.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryRuleTest,
    ::testing::Values(
        // The chain 0, 0, 1, 2, 3 of one key, then a far index that claims anew.
        RegistryCase{"worked_example", 1, true,
                     {{10, 0, true}, {10, 0, true}, {10, 1, false}, {10, 2, false}, {10, 3, false}, {10, 6, true}},
                     6},
        RegistryCase{"worked_example_duplicates_kept", 1, false,
                     {{10, 0, true}, {10, 0, true}, {10, 1, true}, {10, 2, true}, {10, 3, true}, {10, 6, true}},
                     6},
        RegistryCase{"one_miss_after_claim_is_harmless", 1, true, {{10, 0, true}, {10, 2, false}, {10, 3, false}}, 2},
        RegistryCase{"miss_after_shift_breaks_chain", 1, true,
                     {{10, 0, true}, {10, 2, false}, {10, 3, false}, {10, 5, true}}, 5},
        RegistryCase{"gap_of_three_claims", 1, true, {{10, 0, true}, {10, 3, true}}, 3},
        RegistryCase{"step_five", 5, true, {{10, 0, true}, {10, 5, false}, {10, 10, false}}, 5},
        RegistryCase{"out_of_order", 1, true, {{10, 1, true}, {10, 0, false}}, 1},
        RegistryCase{"keys_below_zero", 1, true,
                     {{-2, 0, true}, {-2, 1, false}, {-2, 2, false}, {-1, 4, true}, {-1, 6, false}}, 5},
        RegistryCase{"margin_key", 1, true, {{kCapacity + 1, 3, true}, {kCapacity + 1, 4, false}}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegistryTest, MarginKeysKeepTheirOwnerAcrossResets) {
  Store store(kCapacity);
  ASSERT_TRUE(store.allocate_store().ok());
  ASSERT_TRUE(register_tandem(store, kCapacity + 1, 50, 1, true));
  store.reset_search_arrays();
  // The owner 50 left by the earlier search is a later index: no claim.
  EXPECT_FALSE(register_tandem(store, kCapacity + 1, 10, 1, true));
  // The refused call left owner 50 in place, and 53 is more than two steps past it.
  EXPECT_TRUE(register_tandem(store, kCapacity + 1, 53, 1, true));
  // Keys -2 and -1 start unowned again.
  ASSERT_TRUE(register_tandem(store, -2, 50, 1, true));
  store.reset_search_arrays();
  EXPECT_FALSE(store.search_arrays().find_tandem.get(-2));
  // Had the reset kept this key, 10 would come before owner 50 and be refused, as for the margin
  // key above.
  EXPECT_TRUE(register_tandem(store, -2, 10, 1, true));
}

TEST(RegistryTest, RecordsGoToTheSlotAfterTheSearchIndexInWrittenOrder) {
  Store store(kCapacity);
  ASSERT_TRUE(store.allocate_store().ok());
  add_tandem_record(store, 0, 3, 6, 9);
  add_tandem_record(store, 0, 6, 3, 9);
  // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit an int
  // literal.
  add_tandem_record(store, 0, -2147483647 - 1, 2147483647, -1);
  EXPECT_FALSE(tandem_slot_filled(store, 0));
  EXPECT_TRUE(tandem_slot_filled(store, 1));
  EXPECT_EQ(read_tandem_slot(store, 0), "");
  EXPECT_EQ(read_tandem_slot(store, 1), "0/3/6/9\r0/6/3/9\r0/-2147483648/2147483647/-1\r");
}

// Several writers register shared keys and append to their own slots while a
// reader copies slots; every copy must be a whole number of records. Run
// under ThreadSanitizer by scripts/test.
TEST(RegistryTest, ConcurrentWritersAndReaderSeeWholeRecords) {
  constexpr int kWriters = 6;
  constexpr int kIndicesPerWriter = 40;
  constexpr int kRecordsPerIndex = 30;
  Store store(kCapacity);
  ASSERT_TRUE(store.allocate_store().ok());
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};

  std::thread reader([&] {
    while (!done.load()) {
      for (std::int64_t slot = 1; slot <= kWriters * kIndicesPerWriter; ++slot) {
        // The flag must be read before the text. Slots only gain records here, so a filled slot
        // cannot read empty afterwards; in the opposite order a write between the two reads would
        // be counted as torn.
        const bool filled = tandem_slot_filled(store, slot);
        const std::string text = read_tandem_slot(store, slot);
        if ((!text.empty() && text.back() != '\r') || (filled && text.empty())) torn.fetch_add(1);
      }
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kIndicesPerWriter; ++i) {
        // Each writer has its own block of indices, writer 2 taking 80 to 119, so the order of
        // records within a slot stays predictable.
        const std::int32_t search_index = w * kIndicesPerWriter + i;
        for (int r = 0; r < kRecordsPerIndex; ++r) {
          const std::int32_t key = (r * 7) % 50;  // keys shared by every writer
          // The result is ignored because which writer claims a shared key depends on timing.
          register_tandem(store, key, search_index, 1, true);
          add_tandem_record(store, search_index, key, r, key + r);
        }
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  // Set after the writers are joined, so that the reader overlaps all their work; the reader loops
  // until it sees this, so it must come before its join.
  done.store(true);
  reader.join();

  EXPECT_EQ(torn.load(), 0);
  for (std::int32_t search_index = 0; search_index < kWriters * kIndicesPerWriter; ++search_index) {
    std::string expected;
    for (int r = 0; r < kRecordsPerIndex; ++r) {
      const std::int32_t key = (r * 7) % 50;
      expected += std::to_string(search_index) + "/" + std::to_string(key) + "/" + std::to_string(r) + "/" +
                  std::to_string(key + r) + "\r";
    }
    ASSERT_EQ(read_tandem_slot(store, search_index + 1), expected);
  }
  for (std::int32_t key = 0; key < 50; ++key) {
    // The formula yields 30 different keys below 50; the rest were never registered and have no
    // owner to check. The final owner varies from run to run, so just its range is tested.
    if (store.search_arrays().find_tandem.get(key)) {
      const std::int32_t owner = store.search_arrays().find_tandem_old.get(key);
      EXPECT_GE(owner, 0);
      EXPECT_LT(owner, kWriters * kIndicesPerWriter);
    }
  }
}

}  // namespace
}  // namespace rovalta
