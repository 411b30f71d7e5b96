// Per-instance timers and their callbacks: the callback content sets with Troupe_SetTimer (or native code through
// ATroupeWorld::SetTimer), its payload, and the timer's schedule. Kept in ATroupeWorld's TimerMap keyed by handle and
// fired by its pre-actor-tick pass. Game thread.
#pragma once

#include "CoreMinimal.h"
#include "Delegates/Delegate.h"
#include "TroupeInstanceHandle.h"
#include "UObject/StrongObjectPtr.h"

#include <string>

class UObject;

DECLARE_DYNAMIC_DELEGATE_ThreeParams(FTroupeGeneralDynamicDelegate, FTroupeInstanceHandle, Handle, const std::string&, PayloadTag, UObject*,
	PayloadObject);
DECLARE_DELEGATE_ThreeParams(FTroupeGeneralNativeDelegate, FTroupeInstanceHandle, const std::string&, UObject*);

// A callback with its payload. Holds either a dynamic binding (object and function, as the content binds) or a
// native one; a fresh value holds an unbound dynamic binding.
struct FTroupeInstanceGeneralDelegate
{
	FTroupeGeneralDynamicDelegate Dynamic;
	FTroupeGeneralNativeDelegate Native;
	bool bNative = false;
	// Kept alive while the timer exists.
	TStrongObjectPtr<UObject> PayloadObject;
	std::string PayloadTag;

	void SetDynamic(const FTroupeGeneralDynamicDelegate& Delegate)
	{
		Dynamic = Delegate;
		Native.Unbind();
		bNative = false;
	}
	void SetNative(const FTroupeGeneralNativeDelegate& Delegate)
	{
		Native = Delegate;
		Dynamic.Unbind();
		bNative = true;
	}
	// Calls the held binding when it is bound (its object alive); an unbound callback is skipped.
	void Call(FTroupeInstanceHandle Handle) const
	{
		UObject* Payload = PayloadObject.Get();
		if (bNative)
		{
			Native.ExecuteIfBound(Handle, PayloadTag, Payload);
		}
		else
		{
			Dynamic.ExecuteIfBound(Handle, PayloadTag, Payload);
		}
	}
};

struct FTroupeInstanceTimerData
{
	FTroupeInstanceGeneralDelegate Data;
	// Seconds on the timer's clock.
	double NextFireTime = 0.0;
	float Interval = 0.0f;
	bool bLoop = false;
	// True: the world's game time (stops while paused, follows dilation); false: its real time.
	bool bGameTime = false;
};
