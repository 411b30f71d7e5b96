/*
 * Tunes glibc malloc, hands free heap back to the system and reads resident memory from procfs.
 */
#include "HAL/PlatformMemory.h"

#include <cstdio>

#include <malloc.h>
#include <unistd.h>

void FPlatformMemory::ConfigureAllocatorForLongSessions()
{
	mallopt(M_ARENA_MAX, 2);
	mallopt(M_MMAP_THRESHOLD, 64 * 1024);
}

void FPlatformMemory::TrimFreeHeap()
{
	malloc_trim(0);
}

uint64 FPlatformMemory::GetResidentBytes()
{
	FILE* File = std::fopen("/proc/self/statm", "r");
	if (File == nullptr)
	{
		return 0;
	}
	unsigned long long Size = 0;
	unsigned long long Resident = 0;
	const int Read = std::fscanf(File, "%llu %llu", &Size, &Resident);
	std::fclose(File);
	const long PageSize = sysconf(_SC_PAGESIZE);
	// The second statm field counts pages, so 1000 pages of 4096 bytes give 4096000.
	return Read == 2 && PageSize > 0 ? static_cast<uint64>(Resident) * static_cast<uint64>(PageSize) : 0;
}
