// The endpoint-enumeration interfaces the game's device monitor is written against, in their COM shape: reference
// counted interfaces with QueryInterface, HRESULT results, strings the callee allocates and CoTaskMemFree frees.
// Behind them is FAudioDeviceRegistry, so the endpoints are whatever the audio back ends found. Notification
// callbacks run on the thread that reported the change; every other call on any thread.
#pragma once

#include "CoreTypes.h"

#include <cstring>

using HRESULT = int32;
using ULONG = uint32;
using DWORD = uint32;
using UINT = uint32;
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using VARTYPE = uint16;

constexpr HRESULT S_OK = 0;
// Positive, so SUCCEEDED accepts it as well as S_OK; comparing with S_OK alone would treat it as a
// failure.
constexpr HRESULT S_FALSE = 1;
// Failure codes have the top bit set and do not fit in a signed 32-bit literal. The cast turns
// them negative, which is what SUCCEEDED and FAILED test.
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_NOTFOUND = static_cast<HRESULT>(0x80070490u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr bool SUCCEEDED(HRESULT Result)
{
	return Result >= 0;
}
constexpr bool FAILED(HRESULT Result)
{
	return Result < 0;
}

struct GUID
{
	uint32 Data1;
	uint16 Data2;
	uint16 Data3;
	uint8 Data4[8];
	// Comparing raw memory works because the fields fill 4 + 2 + 2 + 8 = 16 bytes with no padding.
	// A member that introduced padding would make equal values compare unequal.
	bool operator==(const GUID& Other) const { return std::memcmp(this, &Other, sizeof(GUID)) == 0; }
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr DWORD CLSCTX_ALL = 0x17;
constexpr DWORD STGM_READ = 0;
// The states are single bits, so callers can combine them into a mask; DEVICEMASK_ALL is 1 + 2 + 4
// + 8 = 0xF. The values match those in EAudioDeviceState and must stay equal to them.
constexpr DWORD DEVICE_STATE_ACTIVE = 0x1;
constexpr DWORD DEVICE_STATE_DISABLED = 0x2;
constexpr DWORD DEVICE_STATE_NOTPRESENT = 0x4;
constexpr DWORD DEVICE_STATE_UNPLUGGED = 0x8;
constexpr DWORD DEVICEMASK_ALL = 0xF;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_LPWSTR = 31;

enum EDataFlow
{
	eRender = 0,
	eCapture = 1,
	// Selects both directions in an enumeration. It has no counterpart in EAudioDeviceFlow, whose
	// two values equal the two above.
	eAll = 2,
};

enum ERole
{
	eConsole = 0,
	eMultimedia = 1,
	eCommunications = 2,
};

struct PROPERTYKEY
{
	GUID fmtid;
	DWORD pid;
	// Both parts must match, since different properties can share one fmtid and differ only in
	// pid.
	bool operator==(const PROPERTYKEY& Other) const { return fmtid == Other.fmtid && pid == Other.pid; }
};
using REFPROPERTYKEY = const PROPERTYKEY&;

struct PROPVARIANT
{
	// Says which value is held; pwszVal is meaningful only when this is VT_LPWSTR.
	VARTYPE vt = VT_EMPTY;
	LPWSTR pwszVal = nullptr;
};

extern const IID IID_IUnknown;
extern const IID IID_IMMNotificationClient;
extern const IID IID_IMMDeviceEnumerator;
extern const CLSID CLSID_MMDeviceEnumerator;
extern const PROPERTYKEY PKEY_Device_FriendlyName;

class IUnknown
{
public:
	virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
	virtual ULONG AddRef() = 0;
	virtual ULONG Release() = 0;

protected:
	// Protected, so code holding an interface pointer cannot delete it and has to give up its
	// reference through Release.
	virtual ~IUnknown() = default;
};

class IMMNotificationClient : public IUnknown
{
public:
	// The device id belongs to the caller, as the const pointer suggests; a client that needs it
	// after the callback returns should copy it.
	virtual HRESULT OnDeviceStateChanged(LPCWSTR pwstrDeviceId, DWORD dwNewState) = 0;
	virtual HRESULT OnDeviceAdded(LPCWSTR pwstrDeviceId) = 0;
	virtual HRESULT OnDeviceRemoved(LPCWSTR pwstrDeviceId) = 0;
	virtual HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR pwstrDefaultDeviceId) = 0;
	virtual HRESULT OnPropertyValueChanged(LPCWSTR pwstrDeviceId, const PROPERTYKEY key) = 0;
};

class IPropertyStore : public IUnknown
{
public:
	virtual HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* pv) = 0;
};

class IMMDevice : public IUnknown
{
public:
	virtual HRESULT GetId(LPWSTR* ppstrId) = 0;
	virtual HRESULT OpenPropertyStore(DWORD stgmAccess, IPropertyStore** ppProperties) = 0;
	virtual HRESULT GetState(DWORD* pdwState) = 0;
};

class IMMDeviceCollection : public IUnknown
{
public:
	virtual HRESULT GetCount(UINT* pcDevices) = 0;
	// Valid indices run from 0 to the count minus 1. Asking for the count itself yields
	// E_INVALIDARG and a null device.
	virtual HRESULT Item(UINT nDevice, IMMDevice** ppDevice) = 0;
};

class IMMDeviceEnumerator : public IUnknown
{
public:
	// dwStateMask combines DEVICE_STATE bits, and a mask of 0 is refused with E_INVALIDARG. A
	// refused call sets the collection pointer to null, while a null ppDevices gives E_POINTER.
	// The caller releases the collection it receives.
	virtual HRESULT EnumAudioEndpoints(EDataFlow dataFlow, DWORD dwStateMask, IMMDeviceCollection** ppDevices) = 0;
	virtual HRESULT GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole role, IMMDevice** ppEndpoint) = 0;
	virtual HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* pClient) = 0;
	virtual HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* pClient) = 0;
};

// CLSID_MMDeviceEnumerator for IID_IMMDeviceEnumerator (or IID_IUnknown) makes an enumerator with one reference.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv);
void* CoTaskMemAlloc(size_t Size);
void CoTaskMemFree(void* Memory);
HRESULT PropVariantClear(PROPVARIANT* pvar);
