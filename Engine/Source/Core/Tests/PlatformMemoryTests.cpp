// Handing freed heap memory back to the system: blocks under the mmap threshold freed below a block still in use stay
// resident until the heap is trimmed.
#include "HAL/PlatformMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr uint64 MiB = 1024 * 1024;

TEST(PlatformMemory, TrimmingReturnsFreedBlocksThatALiveBlockKeepsInTheHeap)
{
	const uint64 Before = FPlatformMemory::GetResidentBytes();
	ASSERT_GT(Before, 0u) << "/proc/self/statm is not readable";
	constexpr size_t BlockSize = 32 * 1024;
	std::vector<void*> Blocks;
	for (uint64 Total = 0; Total < 48 * MiB; Total += BlockSize)
	{
		void* Block = std::malloc(BlockSize);
		ASSERT_NE(Block, nullptr);
		std::memset(Block, 1, BlockSize);
		Blocks.push_back(Block);
	}
	// The last block, above the others, stays in use: freeing them cannot shrink the heap from its top.
	void* Pin = Blocks.back();
	Blocks.pop_back();
	const uint64 Full = FPlatformMemory::GetResidentBytes();
	for (void* Block : Blocks)
	{
		std::free(Block);
	}
	const uint64 Freed = FPlatformMemory::GetResidentBytes();
	FPlatformMemory::TrimFreeHeap();
	const uint64 Trimmed = FPlatformMemory::GetResidentBytes();
	std::free(Pin);

	EXPECT_GE(Full, Before + 40 * MiB);
	EXPECT_GE(Freed + 8 * MiB, Full) << "freeing alone gave the memory back: the fixture shows nothing";
	EXPECT_LE(Trimmed + 32 * MiB, Freed) << "resident MiB: full " << Full / MiB << ", freed " << Freed / MiB << ", trimmed "
										 << Trimmed / MiB;
}
} // namespace
