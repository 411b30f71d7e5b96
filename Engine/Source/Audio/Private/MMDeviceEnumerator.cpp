// The enumerator behind MMDeviceApi.h: devices, collections and property stores are snapshots of the registry at
// the moment they were asked for; registered notification clients hear the registry's state changes.
#include "MMDeviceApi.h"

#include "AudioDeviceRegistry.h"
#include "Misc/StringUtils.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IMMNotificationClient = {0x7991EEC9, 0x7E89, 0x4D85, {0x83, 0x90, 0x6C, 0x70, 0x3C, 0xEC, 0x60, 0xC0}};
const IID IID_IMMDeviceEnumerator = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
const CLSID CLSID_MMDeviceEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
const PROPERTYKEY PKEY_Device_FriendlyName = {{0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};

namespace
{
// The result comes from CoTaskMemAlloc, so the receiver frees it with CoTaskMemFree. The extra
// element holds the terminator: "Mic" takes 4 WCHARs.
LPWSTR CopyToTaskMem(const std::string& Utf8)
{
	const std::u16string Wide = FStringUtils::Utf8ToUtf16(Utf8);
	auto* Copy = static_cast<LPWSTR>(CoTaskMemAlloc((Wide.size() + 1) * sizeof(WCHAR)));
	std::copy(Wide.begin(), Wide.end(), Copy);
	Copy[Wide.size()] = u'\0';
	return Copy;
}

// Reference counting shared by every object here: starts at 1, deletes itself at 0.
template <typename InterfaceType>
class TComObject : public InterfaceType
{
public:
	// A successful query adds a reference that the caller must release; a refused one leaves null
	// in the out pointer. IUnknown is answered for every object, other interfaces only where the
	// subclass overrides Answers.
	HRESULT QueryInterface(REFIID riid, void** ppvObject) override
	{
		if (ppvObject == nullptr)
		{
			return E_POINTER;
		}
		if (riid == IID_IUnknown || Answers(riid))
		{
			*ppvObject = static_cast<InterfaceType*>(this);
			AddRef();
			return S_OK;
		}
		*ppvObject = nullptr;
		return E_NOINTERFACE;
	}
	ULONG AddRef() override { return ++RefCount; }
	ULONG Release() override
	{
		// The result of the atomic decrement is kept in a local because the object may be gone
		// afterwards: RefCount must not be read again once this reference is given up.
		const ULONG Remaining = --RefCount;
		if (Remaining == 0)
		{
			delete this;
		}
		return Remaining;
	}

protected:
	virtual bool Answers(REFIID riid) const { return false; }

private:
	std::atomic<ULONG> RefCount{1};
};

class FPropertyStore final : public TComObject<IPropertyStore>
{
public:
	explicit FPropertyStore(std::string InFriendlyName) : FriendlyName(std::move(InFriendlyName)) {}
	HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* pv) override
	{
		if (pv == nullptr)
		{
			return E_POINTER;
		}
		*pv = PROPVARIANT{};
		// A key other than the friendly name is not an error: the caller gets S_OK and an empty
		// variant.
		if (key == PKEY_Device_FriendlyName)
		{
			pv->vt = VT_LPWSTR;
			pv->pwszVal = CopyToTaskMem(FriendlyName);
		}
		return S_OK;
	}

private:
	std::string FriendlyName;
};

// Holds its own copy of the registry entry, so a device object keeps reporting the same state
// after the registry has moved on. To see a newer state, the caller has to ask the enumerator
// again.
class FMMDevice final : public TComObject<IMMDevice>
{
public:
	explicit FMMDevice(FAudioDeviceEntry InEntry) : Entry(std::move(InEntry)) {}
	HRESULT GetId(LPWSTR* ppstrId) override
	{
		if (ppstrId == nullptr)
		{
			return E_POINTER;
		}
		*ppstrId = CopyToTaskMem(Entry.Info.Id);
		return S_OK;
	}
	// The access mode is ignored. The new store starts with a count of 1, and that reference
	// belongs to the caller.
	HRESULT OpenPropertyStore(DWORD stgmAccess, IPropertyStore** ppProperties) override
	{
		if (ppProperties == nullptr)
		{
			return E_POINTER;
		}
		*ppProperties = new FPropertyStore(Entry.Info.FriendlyName);
		return S_OK;
	}
	HRESULT GetState(DWORD* pdwState) override
	{
		if (pdwState == nullptr)
		{
			return E_POINTER;
		}
		*pdwState = Entry.State;
		return S_OK;
	}

private:
	FAudioDeviceEntry Entry;
};

class FMMDeviceCollection final : public TComObject<IMMDeviceCollection>
{
public:
	explicit FMMDeviceCollection(std::vector<FAudioDeviceEntry> InEntries) : Entries(std::move(InEntries)) {}
	HRESULT GetCount(UINT* pcDevices) override
	{
		if (pcDevices == nullptr)
		{
			return E_POINTER;
		}
		*pcDevices = static_cast<UINT>(Entries.size());
		return S_OK;
	}
	// Each call makes a new device object, so asking twice for the same index gives two objects to
	// release. With 2 entries, index 2 returns E_INVALIDARG and a null pointer.
	HRESULT Item(UINT nDevice, IMMDevice** ppDevice) override
	{
		if (ppDevice == nullptr)
		{
			return E_POINTER;
		}
		*ppDevice = nullptr;
		if (nDevice >= Entries.size())
		{
			return E_INVALIDARG;
		}
		*ppDevice = new FMMDevice(Entries[nDevice]);
		return S_OK;
	}

private:
	std::vector<FAudioDeviceEntry> Entries;
};

class FMMDeviceEnumerator final : public TComObject<IMMDeviceEnumerator>
{
public:
	// Each listener is removed before its client is released, because the listener's lambda holds
	// only a raw client pointer that this reference keeps alive.
	~FMMDeviceEnumerator() override
	{
		std::lock_guard Lock(Mutex);
		for (const auto& [ListenerId, Client] : Clients)
		{
			FAudioDeviceRegistry::Get().RemoveListener(ListenerId);
			Client->Release();
		}
	}

	HRESULT EnumAudioEndpoints(EDataFlow dataFlow, DWORD dwStateMask, IMMDeviceCollection** ppDevices) override
	{
		if (ppDevices == nullptr)
		{
			return E_POINTER;
		}
		*ppDevices = nullptr;
		// Rejects an unknown flow, an empty state mask and a mask with bits outside
		// DEVICEMASK_ALL.
		if (dataFlow < eRender || dataFlow > eAll || dwStateMask == 0 || (dwStateMask & ~DEVICEMASK_ALL) != 0)
		{
			return E_INVALIDARG;
		}
		std::vector<FAudioDeviceEntry> Matching;
		// GetDevices returns a copy, so moving entries out of it leaves the registry's own list
		// untouched.
		for (FAudioDeviceEntry& Entry : FAudioDeviceRegistry::Get().GetDevices())
		{
			// Flows are compared by number, so EAudioDeviceFlow must keep the same values as
			// EDataFlow. States are tested as bits, which lets one mask select several of them.
			const bool bFlow = dataFlow == eAll || static_cast<int32>(Entry.Info.Flow) == static_cast<int32>(dataFlow);
			if (bFlow && (Entry.State & dwStateMask) != 0)
			{
				Matching.push_back(std::move(Entry));
			}
		}
		*ppDevices = new FMMDeviceCollection(std::move(Matching));
		return S_OK;
	}
	// The role makes no difference: every role gets the same device. A default device that is not
	// Active is passed over, and without a match the result is E_NOTFOUND with a null pointer.
	HRESULT GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole role, IMMDevice** ppEndpoint) override
	{
		if (ppEndpoint == nullptr)
		{
			return E_POINTER;
		}
		*ppEndpoint = nullptr;
		for (FAudioDeviceEntry& Entry : FAudioDeviceRegistry::Get().GetDevices())
		{
			if (static_cast<int32>(Entry.Info.Flow) == static_cast<int32>(dataFlow) && Entry.Info.bIsDefault &&
				Entry.State == EAudioDeviceState::Active)
			{
				*ppEndpoint = new FMMDevice(std::move(Entry));
				return S_OK;
			}
		}
		return E_NOTFOUND;
	}
	HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* pClient) override
	{
		if (pClient == nullptr)
		{
			return E_POINTER;
		}
		std::lock_guard Lock(Mutex);
		// Registering a client twice succeeds but adds no second listener or reference, so one
		// unregister call is enough to undo it.
		for (const auto& Entry : Clients)
		{
			if (Entry.second == pClient)
			{
				return S_OK;
			}
		}
		// The enumerator holds its own reference for as long as the client is registered.
		pClient->AddRef();
		// Runs on the thread that changed the device state, inside the registry's Notify. The id
		// string lives only for the duration of the call, so a client that needs it later must
		// copy it.
		const int32 ListenerId = FAudioDeviceRegistry::Get().AddListener([pClient](const std::string& DeviceId, uint32 NewState) {
			const std::u16string Wide = FStringUtils::Utf8ToUtf16(DeviceId);
			pClient->OnDeviceStateChanged(Wide.c_str(), NewState);
		});
		Clients.emplace_back(ListenerId, pClient);
		return S_OK;
	}
	HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* pClient) override
	{
		if (pClient == nullptr)
		{
			return E_POINTER;
		}
		std::lock_guard Lock(Mutex);
		for (auto It = Clients.begin(); It != Clients.end(); ++It)
		{
			if (It->second == pClient)
			{
				// Returns once no notification is running in the client, so the caller may release it.
				FAudioDeviceRegistry::Get().RemoveListener(It->first);
				Clients.erase(It);
				// Released last: until the listener is gone, a notification may still use the
				// pointer, and this may be the final reference.
				pClient->Release();
				return S_OK;
			}
		}
		return E_NOTFOUND;
	}

protected:
	bool Answers(REFIID riid) const override { return riid == IID_IMMDeviceEnumerator; }

private:
	std::mutex Mutex;
	std::vector<std::pair<int32, IMMNotificationClient*>> Clients; // guarded by Mutex
};
} // namespace

// CLSID_MMDeviceEnumerator is the one class that can be created; the outer object and the class
// context are ignored.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv)
{
	if (ppv == nullptr)
	{
		return E_POINTER;
	}
	*ppv = nullptr;
	if (!(rclsid == CLSID_MMDeviceEnumerator))
	{
		return CLASS_E_CLASSNOTAVAILABLE;
	}
	auto* Enumerator = new FMMDeviceEnumerator();
	const HRESULT Result = Enumerator->QueryInterface(riid, ppv);
	// Gives up the creation reference. After a successful query the count goes from 2 to 1 and the
	// caller owns the object; after a refused one it goes from 1 to 0 and the enumerator deletes
	// itself.
	Enumerator->Release();
	return Result;
}

void* CoTaskMemAlloc(size_t Size)
{
	return std::malloc(Size);
}

void CoTaskMemFree(void* Memory)
{
	std::free(Memory);
}

// Frees the string that FPropertyStore::GetValue allocated. Resetting the variant afterwards means
// a second clear finds nothing to free.
HRESULT PropVariantClear(PROPVARIANT* pvar)
{
	if (pvar == nullptr)
	{
		return E_POINTER;
	}
	if (pvar->vt == VT_LPWSTR)
	{
		CoTaskMemFree(pvar->pwszVal);
	}
	*pvar = PROPVARIANT{};
	return S_OK;
}
