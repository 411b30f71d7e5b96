// The callback object the audio device monitor registers with the endpoint enumerator: a reference-counted
// IMMNotificationClient that turns a device state change into one game-thread task for its monitor. Called on the
// enumerator's notification thread; reference counting from any thread.
#pragma once

#include "CoreMinimal.h"
#include "MMDeviceApi.h"
#include "UObject/WeakObjectPtr.h"

#include <atomic>

class AWindowsAudioDeviceMonitor;

class FAudioDeviceNotificationClient final : public IMMNotificationClient
{
public:
	explicit FAudioDeviceNotificationClient(AWindowsAudioDeviceMonitor* InMonitor);

	HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
	ULONG AddRef() override;
	// Deletes the object when the count reaches 0.
	ULONG Release() override;

	HRESULT OnDeviceStateChanged(LPCWSTR pwstrDeviceId, DWORD dwNewState) override;
	HRESULT OnDeviceAdded(LPCWSTR pwstrDeviceId) override { return S_OK; }
	HRESULT OnDeviceRemoved(LPCWSTR pwstrDeviceId) override { return S_OK; }
	HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR pwstrDefaultDeviceId) override { return S_OK; }
	HRESULT OnPropertyValueChanged(LPCWSTR pwstrDeviceId, const PROPERTYKEY key) override { return S_OK; }

private:
	~FAudioDeviceNotificationClient() override = default;

	std::atomic<ULONG> RefCount{1};
	TWeakObjectPtr<AWindowsAudioDeviceMonitor> Monitor;
};
