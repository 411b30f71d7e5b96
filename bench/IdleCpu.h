// The CPU a benchmark process uses while its loops sit idle, for the idle-loop benchmarks of bench_network and
// bench_voice: each iteration sleeps one wall second on the benchmark thread and reports the counter "cpu_percent",
// the CPU of all the process's threads per wall second in percent (100 is one core kept busy).
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <thread>

namespace IdleCpu
{
// CPU seconds all the process's threads have used so far.
inline double ProcessCpuSeconds()
{
	timespec Now{};
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &Now);
	return static_cast<double>(Now.tv_sec) + static_cast<double>(Now.tv_nsec) * 1e-9;
}

// The benchmark's loop: per iteration one second of sleep and the process CPU used meanwhile as "cpu_percent".
inline void Measure(benchmark::State& State)
{
	for (auto _ : State)
	{
		const double CpuBefore = ProcessCpuSeconds();
		const auto WallBefore = std::chrono::steady_clock::now();
		std::this_thread::sleep_for(std::chrono::seconds(1));
		const double Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - WallBefore).count();
		State.counters["cpu_percent"] = (ProcessCpuSeconds() - CpuBefore) / Wall * 100.0;
	}
}
} // namespace IdleCpu
