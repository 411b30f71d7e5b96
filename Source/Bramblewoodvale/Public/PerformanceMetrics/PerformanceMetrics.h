// Samples frame rate, memory and processor load once per second for the on-screen display: memory from
// /proc/meminfo, processor time from the first line of /proc/stat. Placed by the content; game thread only.
// Before the first tick every figure is 0.
#pragma once

#include "GameFramework/Actor.h"

#include <optional>
#include <string>
#include <string_view>

class APerformanceMetrics : public AActor
{
	GENERATED_CLASS(APerformanceMetrics, AActor)

public:
	// Times summed over all processors, in the kernel's clock ticks; Total includes Idle.
	struct FCpuTimes
	{
		uint64 Total = 0;
		uint64 Idle = 0;
	};
	struct FMemoryStats
	{
		uint64 TotalPhysical = 0;
		uint64 UsedPhysical = 0;
	};

	APerformanceMetrics();

	float GetFramesPerSecond() const { return FramesPerSecond; }
	float GetCPUUsage() const { return static_cast<float>(CPUUsage); }
	float GetTotalMemory() const { return TotalMemory; }
	float GetUsedMemory() const { return UsedMemory; }
	float GetUsedMemoryPercentage() const { return UsedMemoryPercentage; }
	int32 GetNumberOfCores() const { return NumberOfCores; }

	// Busy share of the processors between two samples in percent: (ΔT − ΔI) / ΔT × 100; 0 when no time passed
	// or the counters went backwards.
	static double ComputeCPUUsage(uint64 PreviousTotal, uint64 PreviousIdle, uint64 Total, uint64 Idle);
	// The aggregate "cpu" line: user nice system idle iowait irq softirq steal; idle counts idle and iowait.
	static std::optional<FCpuTimes> ParseProcStat(std::string_view Text);
	// MemTotal and MemAvailable (kB); used is total − available.
	static std::optional<FMemoryStats> ParseProcMeminfo(std::string_view Text);
	// Where /proc is read from ("" for the real one).
	void SetProcDirectoryForTesting(const std::string& Directory) { ProcDirectory = Directory.empty() ? "/proc" : Directory; }

	virtual void BeginPlay() override;
	virtual void Tick(float DeltaSeconds) override;

private:
	FMemoryStats MemoryStats;
	float FramesPerSecond = 0.0f;
	double CPUUsage = 0.0;
	float TotalMemory = 0.0f;
	float UsedMemory = 0.0f;
	float UsedMemoryPercentage = 0.0f;
	uint64 PreviousTotalTime = 0;
	int32 NumberOfCores = 0;
	uint64 PreviousIdleTime = 0;
	std::string ProcDirectory = "/proc";
};
