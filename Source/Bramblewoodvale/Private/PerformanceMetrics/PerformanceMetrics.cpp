/*
 * Samples frame rate, memory use and CPU load about once a second and keeps the latest figures in
 * the actor's fields. Each tick reads the meminfo and stat files under ProcDirectory as text and
 * stores their figures only if the parse succeeds, so a failed read leaves the previous ones
 * standing. CPU load is a difference between two samples, so each tick hands its totals on to the
 * next.
 */
#include "PerformanceMetrics/PerformanceMetrics.h"

#include "Engine/World.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <cmath>
#include <thread>

IMPLEMENT_CLASS(APerformanceMetrics);

namespace
{
// /proc files report a size of 0, so they are read as a stream to their end.
bool ReadWholeFile(const std::string& Filename, std::string& Out)
{
	std::ifstream File(Filename, std::ios::binary);
	if (!File)
	{
		return false;
	}
	Out.assign(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
	return true;
}

// The next whitespace-separated unsigned number of Text from Pos on; false at the end of the line or text.
bool NextNumber(std::string_view Text, size_t& Pos, uint64& Out)
{
	while (Pos < Text.size() && (Text[Pos] == ' ' || Text[Pos] == '\t'))
	{
		++Pos;
	}
	if (Pos >= Text.size() || Text[Pos] == '\n')
	{
		return false;
	}
	// A non-digit, a minus sign included, or a number too large for 64 bits is an error here and
	// ends the scan.
	const auto [End, Error] = std::from_chars(Text.data() + Pos, Text.data() + Text.size(), Out);
	if (Error != std::errc())
	{
		return false;
	}
	Pos = static_cast<size_t>(End - Text.data());
	return true;
}

std::optional<uint64> MeminfoKilobytes(std::string_view Text, std::string_view Key)
{
	size_t Line = 0;
	while (Line < Text.size())
	{
		const size_t End = std::min(Text.find('\n', Line), Text.size());
		const std::string_view Entry = Text.substr(Line, End - Line);
		// The colon must follow the key directly, so MemTotal does not match a longer name that
		// starts the same; the size test keeps Entry[Key.size()] in range.
		if (Entry.size() > Key.size() && Entry.starts_with(Key) && Entry[Key.size()] == ':')
		{
			size_t Pos = Key.size() + 1;
			uint64 Value = 0;
			if (NextNumber(Entry, Pos, Value))
			{
				return Value;
			}
			return std::nullopt;
		}
		Line = End + 1;
	}
	return std::nullopt;
}
} // namespace

APerformanceMetrics::APerformanceMetrics()
{
	PrimaryActorTick.bCanEverTick = true;
	PrimaryActorTick.TickInterval = 1.0f;
}

// Busy share of the time between two samples, in percent. From total 1000 and idle 800 to total
// 1100 and idle 850, 50 of 100 units were busy, giving 50. Counters that stand still or run
// backwards give 0, which also keeps the unsigned differences from wrapping.
double APerformanceMetrics::ComputeCPUUsage(uint64 PreviousTotal, uint64 PreviousIdle, uint64 Total, uint64 Idle)
{
	if (Total <= PreviousTotal || Idle < PreviousIdle)
	{
		return 0.0;
	}
	const double DeltaTotal = static_cast<double>(Total - PreviousTotal);
	const double DeltaIdle = static_cast<double>(Idle - PreviousIdle);
	if (DeltaIdle >= DeltaTotal)
	{
		return 0.0;
	}
	return (DeltaTotal - DeltaIdle) / DeltaTotal * 100.0;
}

std::optional<APerformanceMetrics::FCpuTimes> APerformanceMetrics::ParseProcStat(std::string_view Text)
{
	if (!Text.starts_with("cpu ") && !Text.starts_with("cpu\t"))
	{
		return std::nullopt;
	}
	size_t Pos = 3;
	// Stops at eight because the guest times that may follow are already counted in user and nice;
	// adding them would count them twice.
	uint64 Fields[8] = {};
	int32 NumFields = 0;
	while (NumFields < 8 && NextNumber(Text, Pos, Fields[NumFields]))
	{
		++NumFields;
	}
	// user, nice, system and idle at least; older kernels stop there.
	if (NumFields < 4)
	{
		return std::nullopt;
	}
	FCpuTimes Times;
	for (int32 Index = 0; Index < NumFields; ++Index)
	{
		Times.Total += Fields[Index];
	}
	// Waiting for I/O counts as idle; that field stays 0 when the line has only four numbers.
	Times.Idle = Fields[3] + Fields[4];
	return Times;
}

std::optional<APerformanceMetrics::FMemoryStats> APerformanceMetrics::ParseProcMeminfo(std::string_view Text)
{
	const std::optional<uint64> Total = MeminfoKilobytes(Text, "MemTotal");
	const std::optional<uint64> Available = MeminfoKilobytes(Text, "MemAvailable");
	// An available figure above the total would wrap the unsigned subtraction below.
	if (!Total || !Available || *Available > *Total)
	{
		return std::nullopt;
	}
	FMemoryStats Stats;
	Stats.TotalPhysical = *Total * 1024;
	Stats.UsedPhysical = (*Total - *Available) * 1024;
	return Stats;
}

void APerformanceMetrics::BeginPlay()
{
	Super::BeginPlay();
	NumberOfCores = static_cast<int32>(std::thread::hardware_concurrency());
}

void APerformanceMetrics::Tick(float DeltaSeconds)
{
	Super::Tick(DeltaSeconds);
	const UWorld* World = GetWorld();
	// DeltaSeconds covers the whole tick interval, so the frame rate comes from the world's frame
	// time: 0.02 s gives 50.
	const float WorldDelta = World != nullptr ? World->GetDeltaSeconds() : DeltaSeconds;
	FramesPerSecond = WorldDelta > 0.0f ? 1.0f / WorldDelta : 0.0f;

	std::string Text;
	if (ReadWholeFile(ProcDirectory + "/meminfo", Text))
	{
		if (const std::optional<FMemoryStats> Stats = ParseProcMeminfo(Text))
		{
			MemoryStats = *Stats;
			constexpr double BytesToGiB = 1.0 / 1073741824.0;
			TotalMemory = static_cast<float>(static_cast<double>(MemoryStats.TotalPhysical) * BytesToGiB);
			UsedMemory = static_cast<float>(static_cast<double>(MemoryStats.UsedPhysical) * BytesToGiB);
			UsedMemoryPercentage = TotalMemory > 0.0f ? UsedMemory / TotalMemory * 100.0f : 0.0f;
		}
	}
	Text.clear();
	if (ReadWholeFile(ProcDirectory + "/stat", Text))
	{
		if (const std::optional<FCpuTimes> Times = ParseProcStat(Text))
		{
			// Compared before the stored totals are overwritten, or both samples would be the same
			// and the load 0.
			CPUUsage = ComputeCPUUsage(PreviousTotalTime, PreviousIdleTime, Times->Total, Times->Idle);
			PreviousTotalTime = Times->Total;
			PreviousIdleTime = Times->Idle;
		}
	}
}
