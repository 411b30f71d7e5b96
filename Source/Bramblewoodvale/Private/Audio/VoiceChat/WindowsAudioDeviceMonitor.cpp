/*
 * Watches Windows audio endpoints and reports their changes as connected and disconnected events,
 * and can list the names of active devices. Monitoring starts at BeginPlay by creating the device
 * enumerator and registering a notification client with it, and ends at EndPlay or BeginDestroy.
 * Both COM objects are held as raw pointers, so each needs its own Release.
 */
#include "Audio/VoiceChat/WindowsAudioDeviceMonitor.h"

#include "Audio/VoiceChat/AudioDeviceNotificationClient.h"
#include "MMDeviceApi.h"
#include "Misc/StringUtils.h"

IMPLEMENT_CLASS(AWindowsAudioDeviceMonitor);

AWindowsAudioDeviceMonitor::AWindowsAudioDeviceMonitor()
{
	PrimaryActorTick.bCanEverTick = false;
}

void AWindowsAudioDeviceMonitor::BeginPlay()
{
	Super::BeginPlay();
	InitializeAudioDeviceMonitoring();
}

void AWindowsAudioDeviceMonitor::EndPlay(const EEndPlayReason::Type EndPlayReason)
{
	ShutdownAudioDeviceMonitoring();
	Super::EndPlay(EndPlayReason);
}

void AWindowsAudioDeviceMonitor::BeginDestroy()
{
	ShutdownAudioDeviceMonitoring();
	// The shutdown above returns early when monitoring never began, yet an enumerator may exist if
	// registration failed, so it is released here.
	if (DeviceEnumerator != nullptr)
	{
		DeviceEnumerator->Release();
		DeviceEnumerator = nullptr;
	}
	Super::BeginDestroy();
}

void AWindowsAudioDeviceMonitor::InitializeAudioDeviceMonitoring()
{
	if (bIsMonitoring)
	{
		return;
	}
	if (DeviceEnumerator == nullptr)
	{
		void* Created = nullptr;
		if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, &Created)))
		{
			return;
		}
		DeviceEnumerator = static_cast<IMMDeviceEnumerator*>(Created);
	}
	// A retry after a failed registration reuses the enumerator and client from the earlier
	// attempt.
	if (NotificationClient == nullptr)
	{
		NotificationClient = new FAudioDeviceNotificationClient(this);
	}
	if (SUCCEEDED(DeviceEnumerator->RegisterEndpointNotificationCallback(NotificationClient)))
	{
		bIsMonitoring = true;
	}
}

void AWindowsAudioDeviceMonitor::ShutdownAudioDeviceMonitoring()
{
	// EndPlay and BeginDestroy both come through here; the flag makes the second call do nothing.
	if (!bIsMonitoring)
	{
		return;
	}
	if (DeviceEnumerator != nullptr && NotificationClient != nullptr)
	{
		// Unregistering has to precede the release, so that Windows no longer calls a client whose
		// reference has been given up.
		DeviceEnumerator->UnregisterEndpointNotificationCallback(NotificationClient);
	}
	if (NotificationClient != nullptr)
	{
		NotificationClient->Release();
		NotificationClient = nullptr;
	}
	if (DeviceEnumerator != nullptr)
	{
		DeviceEnumerator->Release();
		DeviceEnumerator = nullptr;
	}
	bIsMonitoring = false;
}

// The list is empty before monitoring has created the enumerator and after shutdown has released
// it.
std::vector<std::string> AWindowsAudioDeviceMonitor::GetAvailableAudioDevices(bool bOutputDevices) const
{
	std::vector<std::string> Names;
	if (DeviceEnumerator == nullptr)
	{
		return Names;
	}
	IMMDeviceCollection* Collection = nullptr;
	if (FAILED(DeviceEnumerator->EnumAudioEndpoints(bOutputDevices ? eRender : eCapture, DEVICE_STATE_ACTIVE, &Collection)))
	{
		return Names;
	}
	UINT Count = 0;
	Collection->GetCount(&Count);
	for (UINT Index = 0; Index < Count; ++Index)
	{
		IMMDevice* Device = nullptr;
		if (FAILED(Collection->Item(Index, &Device)))
		{
			continue;
		}
		LPWSTR Id = nullptr;
		IPropertyStore* Properties = nullptr;
		if (SUCCEEDED(Device->GetId(&Id)) && SUCCEEDED(Device->OpenPropertyStore(STGM_READ, &Properties)))
		{
			PROPVARIANT Value;
			if (SUCCEEDED(Properties->GetValue(PKEY_Device_FriendlyName, &Value)) && Value.vt == VT_LPWSTR && Value.pwszVal != nullptr)
			{
				Names.push_back(FStringUtils::Utf16ToUtf8(Value.pwszVal));
			}
			PropVariantClear(&Value);
		}
		// This point is also reached when an earlier call failed, in which case Properties is
		// still null.
		if (Properties != nullptr)
		{
			Properties->Release();
		}
		CoTaskMemFree(Id);
		Device->Release();
	}
	Collection->Release();
	return Names;
}

void AWindowsAudioDeviceMonitor::HandleDeviceStateChanged(const std::string& DeviceId, uint32 NewState)
{
	// Other states, such as a disabled device, raise no event.
	switch (NewState)
	{
	case DEVICE_STATE_ACTIVE: OnAudioDeviceConnected.Broadcast(DeviceId); break;
	case DEVICE_STATE_NOTPRESENT:
	case DEVICE_STATE_UNPLUGGED: OnAudioDeviceDisconnected.Broadcast(DeviceId); break;
	default: break;
	}
}
