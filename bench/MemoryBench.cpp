// Resident memory of a walk's allocation pattern: worker threads make chunk-sized streams that the game thread frees
// two cubes later, so the live set stays the same while the blocks move between threads. Run with glibc's default
// settings (the baseline), with a trim after each cube, with FPlatformMemory's settings for a long session, and with
// both. Each run is a child process, since the settings only hold before its threads start; the counters are the
// child's resident MiB at the end and the MiB alive then.
#include "HAL/PlatformMemory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
enum EAllocatorSetup
{
	DefaultSettings,
	DefaultSettingsAndTrim,
	LongSessionSettings,
	LongSessionSettingsAndTrim
};

constexpr int32 Workers = 4;
constexpr int32 ChunksPerWorkerAndCube = 25;
constexpr int32 Cubes = 40;
// A meshed chunk's streams: positions, normals, tangents, UVs, indices, and the driver's copies of two of them.
constexpr size_t StreamBytes[] = {66 * 1024, 44 * 1024, 44 * 1024, 33 * 1024, 50 * 1024, 66 * 1024, 50 * 1024};

struct FChunkBlocks
{
	std::vector<void*> Streams;
};

// The walk in the child; returns {resident MiB, live MiB} at the end.
std::pair<double, double> Walk(EAllocatorSetup Setup)
{
	if (Setup == LongSessionSettings || Setup == LongSessionSettingsAndTrim)
	{
		FPlatformMemory::ConfigureAllocatorForLongSessions();
	}
	std::vector<std::vector<FChunkBlocks>> CubesAlive;
	for (int32 Cube = 0; Cube < Cubes; ++Cube)
	{
		std::vector<FChunkBlocks> Made;
		std::mutex MadeLock;
		std::vector<std::thread> Threads;
		for (int32 Worker = 0; Worker < Workers; ++Worker)
		{
			Threads.emplace_back([&, Worker] {
				for (int32 Index = 0; Index < ChunksPerWorkerAndCube; ++Index)
				{
					FChunkBlocks Chunk;
					for (const size_t Bytes : StreamBytes)
					{
						// Meshes differ in size from chunk to chunk.
						const size_t Size = Bytes / 2 + (Bytes * static_cast<size_t>((Index * 7 + Worker * 3 + Cube) % 11)) / 10;
						void* Block = std::malloc(Size);
						std::memset(Block, 1, Size);
						Chunk.Streams.push_back(Block);
					}
					std::lock_guard Lock(MadeLock);
					Made.push_back(std::move(Chunk));
				}
			});
		}
		for (std::thread& Thread : Threads)
		{
			Thread.join();
		}
		CubesAlive.push_back(std::move(Made));
		if (CubesAlive.size() > 2)
		{
			for (FChunkBlocks& Chunk : CubesAlive.front())
			{
				for (void* Block : Chunk.Streams)
				{
					std::free(Block);
				}
			}
			CubesAlive.erase(CubesAlive.begin());
			if (Setup == DefaultSettingsAndTrim || Setup == LongSessionSettingsAndTrim)
			{
				FPlatformMemory::TrimFreeHeap();
			}
		}
	}
	size_t PerChunk = 0;
	for (const size_t Bytes : StreamBytes)
	{
		PerChunk += Bytes;
	}
	const double LiveMiB = static_cast<double>(CubesAlive.size() * Workers * ChunksPerWorkerAndCube * PerChunk) / (1024.0 * 1024.0);
	const double ResidentMiB = static_cast<double>(FPlatformMemory::GetResidentBytes()) / (1024.0 * 1024.0);
	return {ResidentMiB, LiveMiB};
}

void BM_WalkResidentMemory(benchmark::State& State)
{
	const EAllocatorSetup Setup = static_cast<EAllocatorSetup>(State.range(0));
	double Resident = 0.0;
	double Live = 0.0;
	for (auto _ : State)
	{
		int Pipe[2];
		if (pipe(Pipe) != 0)
		{
			State.SkipWithError("pipe failed");
			return;
		}
		const pid_t Child = fork();
		if (Child == 0)
		{
			const std::pair<double, double> Figures = Walk(Setup);
			const ssize_t Written = write(Pipe[1], &Figures, sizeof(Figures));
			_exit(Written == static_cast<ssize_t>(sizeof(Figures)) ? 0 : 1);
		}
		close(Pipe[1]);
		std::pair<double, double> Figures{0.0, 0.0};
		const ssize_t Read = read(Pipe[0], &Figures, sizeof(Figures));
		close(Pipe[0]);
		int Status = 0;
		waitpid(Child, &Status, 0);
		if (Read != static_cast<ssize_t>(sizeof(Figures)) || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
		{
			State.SkipWithError("the walk's child process failed");
			return;
		}
		Resident += Figures.first;
		Live += Figures.second;
	}
	const double Runs = static_cast<double>(State.iterations());
	State.counters["residentMiB"] = Resident / Runs;
	State.counters["liveMiB"] = Live / Runs;
}
BENCHMARK(BM_WalkResidentMemory)
	->ArgName("setup")
	->Arg(DefaultSettings)
	->Arg(DefaultSettingsAndTrim)
	->Arg(LongSessionSettings)
	->Arg(LongSessionSettingsAndTrim)
	->Iterations(3)
	->Unit(benchmark::kMillisecond);
} // namespace
