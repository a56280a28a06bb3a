#include "store/store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace rovalta {
namespace {

// Large enough that a reset meets partial pages, whole pages handed back to
// the system and the page that straddles the margin.
constexpr std::int32_t kSmallCapacity = 300'000;

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : store(kSmallCapacity) { EXPECT_TRUE(store.allocate_store().ok()); }

  // Fills every index in `indices`, margin and keys below 0 included.
  void fill(const std::vector<std::int64_t>& indices) {
    for (std::int64_t i : indices) {
      store.search_arrays().find_tandem.set(i, true);
      store.search_arrays().find_tandem_old.set(i, static_cast<std::int32_t>(i) + 7);
      if (i >= 0) {
        store.search_arrays().progress.atomic_store(i, true);
        store.search_arrays().tandem_array.append(static_cast<std::size_t>(i), "1/2/3/4\r");
      }
    }
  }

  Store store;
};

TEST_F(StoreTest, StartsEmptyWithFullCapacity) {
  const std::size_t elements = kSmallCapacity + kMargin;
  EXPECT_EQ(store.sequence().c, 0);
  EXPECT_EQ(store.sequence().real_len, 0);
  EXPECT_EQ(store.query().length, 0);
  EXPECT_EQ(store.capacity(), kSmallCapacity);
  EXPECT_EQ(store.search_arrays().find_tandem.size(), elements);
  EXPECT_EQ(store.search_arrays().find_tandem_old.size(), elements);
  EXPECT_EQ(store.search_arrays().progress.size(), elements);
  EXPECT_EQ(store.search_arrays().tandem_array.size(), elements);
  for (std::int64_t i : {std::int64_t{-2}, std::int64_t{-1}, std::int64_t{0}, std::int64_t{elements - 1}}) {
    EXPECT_FALSE(store.search_arrays().find_tandem.get(i));
    EXPECT_EQ(store.search_arrays().find_tandem_old.get(i), 0);
  }
  EXPECT_EQ(store.sequence().data[elements - 1], 0);
  EXPECT_FALSE(store.search_arrays().progress.atomic_load(elements - 1));
  EXPECT_FALSE(store.search_arrays().tandem_array.filled(elements - 1));
  EXPECT_EQ(store.query().data[kQueryCapacity - 1], 0);
}

TEST_F(StoreTest, ResetClearsEverythingBelowCapacityAndKeepsTheMargin) {
  std::vector<std::int64_t> indices = {-2, -1, 0, 1, 4095, 4096, 100'000, kSmallCapacity - 1,
                                       kSmallCapacity, kSmallCapacity + 1, kSmallCapacity + kMargin - 1};
  // A dense stretch, so that whole pages go back to the system.
  for (std::int64_t i = 150'000; i < 250'000; i += 3) indices.push_back(i);
  fill(indices);

  store.reset_search_arrays();

  for (std::int64_t i = -2; i < kSmallCapacity; ++i) {
    ASSERT_FALSE(store.search_arrays().find_tandem.get(i)) << i;
    ASSERT_EQ(store.search_arrays().find_tandem_old.get(i), 0) << i;
    if (i >= 0) {
      ASSERT_FALSE(store.search_arrays().progress.atomic_load(i)) << i;
      ASSERT_FALSE(store.search_arrays().tandem_array.filled(static_cast<std::size_t>(i))) << i;
    }
  }
  for (std::int64_t i : {kSmallCapacity, kSmallCapacity + 1, kSmallCapacity + kMargin - 1}) {
    EXPECT_TRUE(store.search_arrays().find_tandem.get(i)) << i;
    EXPECT_EQ(store.search_arrays().find_tandem_old.get(i), i + 7) << i;
    EXPECT_TRUE(store.search_arrays().progress.atomic_load(i)) << i;
    EXPECT_EQ(store.search_arrays().tandem_array.read(static_cast<std::size_t>(i)), "1/2/3/4\r") << i;
  }
}

TEST_F(StoreTest, RepeatedResetsClearWhatEachSearchWrote) {
  // A reset forgets what it cleared; what the next search writes, and the
  // margin kept from before, must still be found by the next reset.
  std::mt19937 random(7);
  for (int search = 0; search < 5; ++search) {
    std::vector<std::int64_t> indices;
    for (int k = 0; k < 200; ++k) indices.push_back(std::uniform_int_distribution<std::int64_t>(-2, kSmallCapacity + 10)(random));
    fill(indices);
    store.reset_search_arrays();
    for (std::int64_t i : indices) {
      if (i >= kSmallCapacity) continue;
      ASSERT_FALSE(store.search_arrays().find_tandem.get(i)) << "search " << search << " index " << i;
      ASSERT_EQ(store.search_arrays().find_tandem_old.get(i), 0);
      if (i >= 0) {
        ASSERT_FALSE(store.search_arrays().progress.atomic_load(i));
        ASSERT_FALSE(store.search_arrays().tandem_array.filled(static_cast<std::size_t>(i)));
      }
    }
  }
}

TEST_F(StoreTest, ResetLeavesLoadedDataAndPatternAlone) {
  ASSERT_TRUE(store.append_letters("A").ok());
  store.set_query("C");
  store.reset_search_arrays();
  EXPECT_EQ(store.sequence().data[0], 'A');
  EXPECT_EQ(store.sequence().c, 1);
  EXPECT_EQ(store.sequence().real_len, 1);
  EXPECT_EQ(store.query().data[0], 'C');
  EXPECT_EQ(store.query().length, 1);
}

// The buffer's last margin byte is the last readable one; clears still work
// on an array that does not start on a page.
TEST(GuardedArrayTest, ReadPastTheEndFaults) {
  // As the store reserves its buffer.
  LazyArray<std::uint8_t> buffer(5000 + kMargin, Sharing::process, Guard::after);
  std::uint8_t* const end = buffer.data() + buffer.size();
  end[-1] = 'A';
  EXPECT_DEATH(std::printf("%d", *static_cast<volatile std::uint8_t*>(end)), "");
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = 'C';
  buffer.zero(3, buffer.size() - 2);
  EXPECT_EQ(buffer[2], 'C');
  EXPECT_EQ(std::count(buffer.data() + 3, end - 2, 0), static_cast<std::ptrdiff_t>(buffer.size() - 5));
  EXPECT_EQ(end[-1], 'C');
}

TEST(SlotArrayTest, AppendsKeepTheirOrderAcrossGrowth) {
  SlotArray slots(10);
  std::string expected;
  for (int i = 0; i < 500; ++i) {
    const std::string record = std::to_string(i) + "/" + std::to_string(i * 3) + "/20/7\r";
    slots.append(3, record);
    expected += record;
    ASSERT_EQ(slots.read(3), expected);
  }
  EXPECT_TRUE(slots.filled(3));
  EXPECT_FALSE(slots.filled(2));
  EXPECT_EQ(slots.read(2), "");
}

// The walk skips unwritten pages: it must still find a slot at either end
// of a page, and none that was cleared.
TEST(SlotArrayTest, NextFilledWalksExactlyTheFilledSlots) {
  constexpr std::size_t kSlots = 5 * 512 + 7;  // 512 slots a page
  SlotArray slots(kSlots);
  const std::vector<std::size_t> written = {0, 1, 511, 512, 1023, 1500, 2047, 2048, kSlots - 1};
  for (std::size_t slot : written) slots.append(slot, "1/2/3/4\r");
  slots.clear_below(513);
  std::vector<std::size_t> walked;
  for (std::size_t slot = slots.next_filled(0, kSlots); slot < kSlots; slot = slots.next_filled(slot + 1, kSlots))
    walked.push_back(slot);
  EXPECT_EQ(walked, (std::vector<std::size_t>{1023, 1500, 2047, 2048, kSlots - 1}));
  EXPECT_EQ(slots.next_filled(1501, 2047), 2047u);  // `end` bounds the walk
  EXPECT_EQ(slots.next_filled(1501, 2000), 2000u);
}

// Spilled slots leave memory and read back as they were, while a reader
// reads; a later slot still takes appends, a spilled one too, and a clear
// empties them all so that the file serves the next search from its start.
TEST(SlotArrayTest, SpilledSlotsReadBackAsTheyWere) {
  constexpr std::size_t kSlots = 3 * 512;
  SlotArray slots(kSlots);
  std::vector<std::string> texts(kSlots);
  for (std::size_t slot = 1; slot < kSlots; slot += 1 + slot % 7) {
    for (std::size_t k = 0; k <= slot % 5; ++k) texts[slot] += std::to_string(slot) + "/" + std::to_string(k) + "/20/9\r";
    slots.append(slot, texts[slot]);
  }
  texts[1000] = std::string(3 << 20, 'x');  // more than one batch of the file
  slots.append(1000, texts[1000]);
  const std::size_t held = slots.text_bytes();
  std::atomic<bool> reading{true};
  std::thread reader([&] {
    while (reading.load()) ASSERT_EQ(slots.read(500), texts[500]);
  });
  ASSERT_TRUE(slots.spill_below(1200));
  reading = false;
  reader.join();
  EXPECT_LT(slots.text_bytes(), held / 10);
  slots.append(1300, "late\r");
  texts[1300] += "late\r";
  slots.append(7, "again\r");
  texts[7] += "again\r";
  ASSERT_TRUE(slots.spill_below(kSlots));
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    ASSERT_EQ(slots.read(slot), texts[slot]) << slot;
    ASSERT_EQ(slots.filled(slot), !texts[slot].empty()) << slot;
  }
  slots.clear_below(kSlots);
  EXPECT_EQ(slots.text_bytes(), 0u);
  EXPECT_EQ(slots.next_filled(0, kSlots), kSlots);
  slots.append(9, "new\r");
  ASSERT_TRUE(slots.spill_below(kSlots));
  EXPECT_EQ(slots.read(9), "new\r");
}

}  // namespace
}  // namespace rovalta
