// A capture source without hardware: a thread that wakes every 10 ms and hands over as many frames as real time
// has moved on since the start, so files and generated tones arrive at the pace a microphone would deliver them.
// Subclasses fill the frames (on that thread).
#pragma once

#include "AudioCaptureSource.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class FPacedCaptureSource : public IAudioCaptureSource
{
public:
	~FPacedCaptureSource() override;
	bool Start(FAudioSampleCallback Callback) override;
	void Stop() override;
	bool IsRunning() const override { return bRunning.load(); }

protected:
	// Writes NumFrames interleaved frames of GetFormat() into Out (capture thread).
	virtual void Produce(float* Out, int32 NumFrames) = 0;
	// Call from subclass destructors: the thread must stop before the subclass's members go.
	void StopThread();

private:
	void Run(FAudioSampleCallback Callback);

	std::mutex StartStopMutex; // serialises Start and Stop
	std::thread Thread; // guarded by StartStopMutex
	std::atomic<bool> bRunning{false};
	std::atomic<bool> bStopRequested{false};
};
