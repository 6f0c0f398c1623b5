// The large blocks a batch keeps for its next files: handed out again for a block of about their
// size, never for one much smaller, and never past the limit, which the oldest make room for.
// Pointers are compared only while the block they name is held, so an address the system hands
// out again cannot pass for a kept block.
#include <gtest/gtest.h>

#include <cstring>

#include "SysUtils.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

void* Written(std::size_t size) {
  void* block = TakeBlock(size);
  std::memset(block, 0x5A, size);
  return block;
}

TEST(KeptBlocks, AFreedBlockServesTheNextOfAboutItsSize) {
  const TKeptBlocks keeping(16 * kMiB);
  void* first = Written(4 * kMiB);
  GiveBackBlock(first);
  void* again = TakeBlock(4 * kMiB - 1000);
  EXPECT_EQ(again, first);
  // One far smaller gets a block of its own while the large one is kept.
  GiveBackBlock(again);
  void* small = TakeBlock(kMiB + 1);
  EXPECT_NE(small, first);
  void* large = TakeBlock(3 * kMiB);
  EXPECT_EQ(large, first);
  GiveBackBlock(small);
  GiveBackBlock(large);
}

TEST(KeptBlocks, TheOldestMakeRoomWithinTheLimit) {
  const TKeptBlocks keeping(5 * kMiB);
  void* older = Written(2 * kMiB);
  void* newer = Written(2 * kMiB);
  void* newest = Written(2 * kMiB);
  GiveBackBlock(older);
  GiveBackBlock(newer);
  GiveBackBlock(newest);  // 6 MiB would be kept: the oldest goes
  void* a = TakeBlock(2 * kMiB);
  void* b = TakeBlock(2 * kMiB);
  EXPECT_TRUE((a == newer && b == newest) || (a == newest && b == newer));
  GiveBackBlock(a);
  GiveBackBlock(b);
}

TEST(KeptBlocks, SmallBlocksAndBlocksPastTheLimitAreNotKept) {
  const TKeptBlocks keeping(3 * kMiB);
  void* big = Written(4 * kMiB);
  void* kept = Written(2 * kMiB);
  GiveBackBlock(kept);
  GiveBackBlock(big);  // larger than everything that may be kept: freed, the other stays
  void* again = TakeBlock(2 * kMiB);
  EXPECT_EQ(again, kept);
  GiveBackBlock(again);
}

// A block the system hands out anew is zero-filled (at 1 MiB and more glibc maps each, once the
// programs' threshold is set); a kept one still holds what was written.
bool WasKept(void* block) {
  return *static_cast<const uint8_t*>(block) == 0x5A;
}

TEST(KeptBlocks, TheSmallestLimitAliveHolds) {
  ReturnLargeBlocksToSystem();
  const TKeptBlocks small(2 * kMiB);
  { const TKeptBlocks large(64 * kMiB); }
  GiveBackBlock(Written(8 * kMiB));  // past the small limit: not kept
  void* again = TakeBlock(8 * kMiB);
  EXPECT_FALSE(WasKept(again));
  GiveBackBlock(again);
}

TEST(KeptBlocks, ABlockThatCannotFitLeavesTheKeptOnesAlone) {
  ReturnLargeBlocksToSystem();
  const TKeptBlocks keeping(7 * kMiB);
  GiveBackBlock(Written(6 * kMiB));
  void* lent = TakeBlock(4 * kMiB + kMiB / 2);  // the kept 6 MiB: its surplus stays counted
  void* small = Written(kMiB + kMiB / 2);
  GiveBackBlock(small);
  GiveBackBlock(Written(6 * kMiB));  // 1.5 + 6 MiB would never fit
  void* again = TakeBlock(kMiB + kMiB / 2);
  EXPECT_TRUE(again == small && WasKept(again));
  GiveBackBlock(again);
  GiveBackBlock(lent);
}

}  // namespace
