/*
 * Wraps Linux and standard library calls for sleeping, yielding, locating the executable, reading
 * the process id, and creating or deleting events.
 */
#include "HAL/PlatformProcess.h"

#include "HAL/CriticalSection.h"

#include <chrono>
#include <thread>

#include <limits.h>
#include <unistd.h>

void FPlatformProcess::Sleep(float Seconds)
{
	// Written as a negation so that NaN also yields, along with zero and negative times.
	if (!(Seconds > 0.0f))
	{
		std::this_thread::yield();
		return;
	}
	std::this_thread::sleep_for(std::chrono::duration<double>(Seconds));
}

void FPlatformProcess::YieldThread()
{
	std::this_thread::yield();
}

std::string FPlatformProcess::ExecutablePath()
{
	char Buffer[PATH_MAX];
	// readlink adds no terminator, so the returned length must bound the string.
	const ssize_t Length = ::readlink("/proc/self/exe", Buffer, sizeof(Buffer) - 1);
	if (Length <= 0)
	{
		return {};
	}
	return std::string(Buffer, static_cast<size_t>(Length));
}

std::string FPlatformProcess::ExecutableDir()
{
	std::string Path = ExecutablePath();
	const size_t Slash = Path.rfind('/');
	if (Slash == std::string::npos)
	{
		return "./";
	}
	return Path.substr(0, Slash + 1);
}

uint32 FPlatformProcess::GetCurrentProcessId()
{
	return static_cast<uint32>(::getpid());
}

FEvent* FPlatformProcess::GetSynchEventFromPool(bool bIsManualReset)
{
	// Allocates on each call; the caller owns the event until ReturnSynchEventToPool deletes it.
	return new FEvent(bIsManualReset);
}

void FPlatformProcess::ReturnSynchEventToPool(FEvent* Event)
{
	delete Event;
}
