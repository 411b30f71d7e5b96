/*
 * Keeps one process-wide list of audio devices with their states and tells listeners when a state
 * changes. The list is filled from the back ends on first use; later, Refresh compares a new
 * listing with it and passes the results to SetDeviceState, which updates the list and then calls
 * Notify. List and listeners have separate mutexes, and Mutex is released before Notify takes
 * ListenersMutex.
 */
#include "AudioDeviceRegistry.h"

#include <algorithm>

FAudioDeviceRegistry& FAudioDeviceRegistry::Get()
{
	static FAudioDeviceRegistry Registry;
	return Registry;
}

// The caller must hold Mutex. The flag is set even if no device is found, so an empty listing is
// not retried here, and the first fill notifies nobody.
void FAudioDeviceRegistry::EnsureFilledLocked()
{
	if (bFilled)
	{
		return;
	}
	bFilled = true;
	for (FAudioDeviceInfo& Info : AudioBackends::ListDevices())
	{
		Devices.push_back(FAudioDeviceEntry{std::move(Info), EAudioDeviceState::Active});
	}
}

std::vector<FAudioDeviceEntry> FAudioDeviceRegistry::GetDevices() const
{
	std::lock_guard Lock(Mutex);
	const_cast<FAudioDeviceRegistry*>(this)->EnsureFilledLocked();
	return Devices;
}

void FAudioDeviceRegistry::SetDeviceState(const FAudioDeviceInfo& Info, uint32 NewState)
{
	bool bChanged = false;
	{
		std::lock_guard Lock(Mutex);
		EnsureFilledLocked();
		auto Found = std::find_if(Devices.begin(), Devices.end(), [&](const FAudioDeviceEntry& Entry) { return Entry.Info.Id == Info.Id; });
		if (Found == Devices.end())
		{
			Devices.push_back(FAudioDeviceEntry{Info, NewState});
			bChanged = true;
		}
		else if (Found->State != NewState)
		{
			Found->State = NewState;
			bChanged = true;
		}
	}
	if (bChanged)
	{
		Notify(Info.Id, NewState);
	}
}

void FAudioDeviceRegistry::SetDeviceState(const std::string& DeviceId, uint32 NewState)
{
	FAudioDeviceInfo Info;
	Info.Id = DeviceId;
	Info.FriendlyName = DeviceId;
	{
		// The lock ends with this block because the overload called below takes Mutex itself. An
		// unknown id keeps the fallback above and is added with the id as its friendly name.
		std::lock_guard Lock(Mutex);
		EnsureFilledLocked();
		for (const FAudioDeviceEntry& Entry : Devices)
		{
			if (Entry.Info.Id == DeviceId)
			{
				Info = Entry.Info;
			}
		}
	}
	SetDeviceState(Info, NewState);
}

// With A and B Active and a new listing of B and C, A becomes NotPresent, C is added as Active,
// and B causes no notification.
void FAudioDeviceRegistry::Refresh()
{
	const std::vector<FAudioDeviceInfo> Current = AudioBackends::ListDevices();
	std::vector<FAudioDeviceEntry> Known = GetDevices();
	for (const FAudioDeviceEntry& Entry : Known)
	{
		const bool bStillThere =
			std::any_of(Current.begin(), Current.end(), [&](const FAudioDeviceInfo& Info) { return Info.Id == Entry.Info.Id; });
		if (!bStillThere && Entry.State == EAudioDeviceState::Active)
		{
			SetDeviceState(Entry.Info, EAudioDeviceState::NotPresent);
		}
	}
	for (const FAudioDeviceInfo& Info : Current)
	{
		SetDeviceState(Info, EAudioDeviceState::Active);
	}
}

int32 FAudioDeviceRegistry::AddListener(FListener Listener)
{
	std::lock_guard Lock(ListenersMutex);
	const int32 Id = NextListenerId++;
	Listeners.emplace_back(Id, std::move(Listener));
	return Id;
}

void FAudioDeviceRegistry::RemoveListener(int32 ListenerId)
{
	std::lock_guard Lock(ListenersMutex);
	std::erase_if(Listeners, [&](const auto& Entry) { return Entry.first == ListenerId; });
}

void FAudioDeviceRegistry::Notify(const std::string& DeviceId, uint32 NewState)
{
	// Held during the calls, so RemoveListener on another thread waits until they have finished.
	std::lock_guard Lock(ListenersMutex);
	for (const auto& Entry : Listeners)
	{
		Entry.second(DeviceId, NewState);
	}
}
