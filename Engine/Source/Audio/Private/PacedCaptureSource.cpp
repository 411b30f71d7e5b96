/*
 * Runs a capture thread that compares elapsed time with the frames delivered so far and passes the
 * difference through Produce to the callback. Start launches the thread and StopThread joins it
 * under the same mutex, while two atomic flags carry the stop request and the running state.
 */
#include "PacedCaptureSource.h"

#include <chrono>

FPacedCaptureSource::~FPacedCaptureSource()
{
	StopThread();
}

bool FPacedCaptureSource::Start(FAudioSampleCallback Callback)
{
	std::lock_guard Lock(StartStopMutex);
	const FAudioStreamFormat Format = GetFormat();
	if (bRunning.load() || !Callback || Format.SampleRate < 1 || Format.NumChannels < 1)
	{
		return false;
	}
	bStopRequested.store(false);
	bRunning.store(true);
	Thread = std::thread([this, Callback = std::move(Callback)]() mutable { Run(std::move(Callback)); });
	return true;
}

void FPacedCaptureSource::Stop()
{
	StopThread();
}

void FPacedCaptureSource::StopThread()
{
	std::lock_guard Lock(StartStopMutex);
	bStopRequested.store(true);
	// Joining means no callback runs after the return. It also leaves Thread empty for the next
	// Start, and makes a repeated call harmless.
	if (Thread.joinable())
	{
		Thread.join();
	}
	bRunning.store(false);
}

void FPacedCaptureSource::Run(FAudioSampleCallback Callback)
{
	using FClock = std::chrono::steady_clock;
	const FAudioStreamFormat Format = GetFormat();
	const FClock::time_point StartTime = FClock::now();
	int64 FramesDelivered = 0;
	std::vector<float> Block;
	while (!bStopRequested.load())
	{
		// Sleeps only when less than 100 ms is due. At 48000 Hz, a 250 ms delay leaves 12000
		// frames due: two blocks of 4800 go out without a sleep, then the remaining 2400 follow
		// after one.
		if (static_cast<int64>(std::chrono::duration<double>(FClock::now() - StartTime).count() * Format.SampleRate) - FramesDelivered <
			Format.SampleRate / 10)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		const double Elapsed = std::chrono::duration<double>(FClock::now() - StartTime).count();
		const int64 Due = static_cast<int64>(Elapsed * Format.SampleRate) - FramesDelivered;
		// A thread that was held up catches up in blocks of at most 100 ms; nothing is skipped, so frame n of the
		// stream always stands for n / rate seconds after the start.
		const int32 NumFrames = static_cast<int32>(std::min<int64>(Due, Format.SampleRate / 10));
		if (NumFrames <= 0)
		{
			continue;
		}
		Block.resize(static_cast<size_t>(NumFrames) * Format.NumChannels);
		Produce(Block.data(), NumFrames);
		FramesDelivered += NumFrames;
		Callback(Block.data(), static_cast<int32>(Block.size()));
	}
}
