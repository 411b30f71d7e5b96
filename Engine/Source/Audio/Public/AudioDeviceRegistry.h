// The audio endpoints the process knows and their states: filled from the back ends' device lists on first use,
// changed when a back end (or a test standing in for a user plugging a headset) reports a device state. Listeners
// hear every change on the thread that reported it, as a sound system's notification thread would call them.
// Any thread.
#pragma once

#include "AudioBackends.h"
#include "CoreTypes.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Endpoint states, with the values the device enumerator reports.
namespace EAudioDeviceState
{
constexpr uint32 Active = 0x1;
constexpr uint32 Disabled = 0x2;
constexpr uint32 NotPresent = 0x4;
constexpr uint32 Unplugged = 0x8;
constexpr uint32 All = 0xF;
} // namespace EAudioDeviceState

struct FAudioDeviceEntry
{
	FAudioDeviceInfo Info;
	uint32 State = EAudioDeviceState::Active;
};

class FAudioDeviceRegistry
{
public:
	using FListener = std::function<void(const std::string& DeviceId, uint32 NewState)>;

	static FAudioDeviceRegistry& Get();

	std::vector<FAudioDeviceEntry> GetDevices() const;
	// Sets a device's state (adding an unknown id with Info) and tells the listeners when it changed.
	void SetDeviceState(const FAudioDeviceInfo& Info, uint32 NewState);
	void SetDeviceState(const std::string& DeviceId, uint32 NewState);
	// Reads the back ends' lists again (devices that vanished become NotPresent, new ones Active).
	void Refresh();

	int32 AddListener(FListener Listener);
	// Returns once no notification runs the listener any more.
	void RemoveListener(int32 ListenerId);

private:
	void EnsureFilledLocked();
	void Notify(const std::string& DeviceId, uint32 NewState);

	mutable std::mutex Mutex;
	std::vector<FAudioDeviceEntry> Devices; // guarded by Mutex
	bool bFilled = false; // guarded by Mutex
	std::mutex ListenersMutex; // held while listeners run
	std::vector<std::pair<int32, FListener>> Listeners; // guarded by ListenersMutex
	int32 NextListenerId = 0; // guarded by ListenersMutex
};
