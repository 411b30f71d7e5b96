#include "Audio/VoiceChat/AudioDeviceNotificationClient.h"

#include "Async/TaskGraphInterfaces.h"
#include "Audio/VoiceChat/WindowsAudioDeviceMonitor.h"
#include "Misc/StringUtils.h"

FAudioDeviceNotificationClient::FAudioDeviceNotificationClient(AWindowsAudioDeviceMonitor* InMonitor) : Monitor(InMonitor) {}

HRESULT FAudioDeviceNotificationClient::QueryInterface(REFIID riid, void** ppvObject)
{
	if (ppvObject == nullptr)
	{
		return E_POINTER;
	}
	if (riid == IID_IUnknown || riid == IID_IMMNotificationClient)
	{
		*ppvObject = static_cast<IMMNotificationClient*>(this);
		AddRef();
		return S_OK;
	}
	*ppvObject = nullptr;
	return E_NOINTERFACE;
}

ULONG FAudioDeviceNotificationClient::AddRef()
{
	return RefCount.fetch_add(1) + 1;
}

ULONG FAudioDeviceNotificationClient::Release()
{
	const ULONG Remaining = RefCount.fetch_sub(1) - 1;
	if (Remaining == 0)
	{
		delete this;
	}
	return Remaining;
}

HRESULT FAudioDeviceNotificationClient::OnDeviceStateChanged(LPCWSTR pwstrDeviceId, DWORD dwNewState)
{
	if (!Monitor.IsValid() || pwstrDeviceId == nullptr)
	{
		return S_OK;
	}
	std::string DeviceId = FStringUtils::Utf16ToUtf8(pwstrDeviceId);
	AsyncTask(ENamedThreads::GameThread, [WeakMonitor = Monitor, DeviceId = std::move(DeviceId), dwNewState]() {
		if (AWindowsAudioDeviceMonitor* Target = WeakMonitor.Get())
		{
			Target->HandleDeviceStateChanged(DeviceId, dwNewState);
		}
	});
	return S_OK;
}
