// Per-world timers: callbacks after a delay or at a rate, bound to lambdas, delegates or (weakly) to objects.
// The world ticks it once per frame with the frame's game delta time (dilated, zero while paused). Game thread
// only.
//
// Firing rule: a timer is due when the manager's game time reaches its expiry. A looping timer whose rate is
// shorter than the frame fires as often as its rate fits: with N = floor((Now - Expiry) / Rate) + 1 it is
// called N times in a row in that frame and its next expiry is Expiry + N * Rate, so it keeps its phase
// (bMaxOncePerFrame limits it to one call with the same phase rule). Due timers fire in expiry order (ties in
// the order they were set). A timer set or re-set inside a callback waits for a later frame. A timer bound to
// an object that is gone is dropped without a call.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"
#include "Engine/TimerHandle.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

DECLARE_DELEGATE(FTimerDelegate);
DECLARE_DYNAMIC_DELEGATE(FTimerDynamicDelegate);

struct FTimerManagerTimerParameters
{
	bool bLoop = false;
	// Loops fire at most once per frame instead of catching up.
	bool bMaxOncePerFrame = false;
	// Delay of the first call; below 0 means the rate.
	float FirstDelay = -1.0f;
};

class FTimerManager
{
public:
	FTimerManager();
	~FTimerManager();
	FTimerManager(const FTimerManager&) = delete;
	FTimerManager& operator=(const FTimerManager&) = delete;

	// Every SetTimer: a valid InOutHandle naming an active timer replaces that timer; Rate <= 0 only clears the
	// timer of the handle (and invalidates it). The handle receives the new timer's id.
	template <class UserClass>
	void SetTimer(FTimerHandle& InOutHandle, UserClass* InObj, void (UserClass::*InTimerMethod)(), float InRate, bool InbLoop = false,
		float InFirstDelay = -1.0f)
	{
		SetTimerForMethod(InOutHandle, InObj, InTimerMethod, InRate, MakeParams(InbLoop, InFirstDelay));
	}
	template <class UserClass>
	void SetTimer(FTimerHandle& InOutHandle, UserClass* InObj, void (UserClass::*InTimerMethod)() const, float InRate, bool InbLoop = false,
		float InFirstDelay = -1.0f)
	{
		SetTimerForMethod(InOutHandle, InObj, InTimerMethod, InRate, MakeParams(InbLoop, InFirstDelay));
	}
	template <class UserClass>
	void SetTimer(FTimerHandle& InOutHandle, UserClass* InObj, void (UserClass::*InTimerMethod)(), float InRate,
		const FTimerManagerTimerParameters& InTimerParameters)
	{
		SetTimerForMethod(InOutHandle, InObj, InTimerMethod, InRate, InTimerParameters);
	}
	// FTimerDelegate and FTimerDynamicDelegate (and a bare TDelegate<void()>) all come here; a delegate bound to an
	// object stops the timer when the object is gone.
	void SetTimer(FTimerHandle& InOutHandle, const TDelegate<void()>& InDelegate, float InRate, bool InbLoop, float InFirstDelay = -1.0f);
	void SetTimer(FTimerHandle& InOutHandle, const TDelegate<void()>& InDelegate, float InRate,
		const FTimerManagerTimerParameters& InTimerParameters);
	void SetTimer(FTimerHandle& InOutHandle, std::function<void()>&& Callback, float InRate, bool InbLoop, float InFirstDelay = -1.0f);
	void SetTimer(FTimerHandle& InOutHandle, std::function<void()>&& Callback, float InRate,
		const FTimerManagerTimerParameters& InTimerParameters);
	// The same with an object that the timer is tied to: when it is gone, the timer is dropped uncalled.
	void SetTimer(FTimerHandle& InOutHandle, const UObject* WeakOwner, std::function<void()>&& Callback, float InRate, bool InbLoop,
		float InFirstDelay = -1.0f);

	// Fires at the next tick of this manager, whatever its time.
	template <class UserClass>
	FTimerHandle SetTimerForNextTick(UserClass* InObj, void (UserClass::*InTimerMethod)())
	{
		FTimerHandle Handle;
		if (InObj != nullptr)
		{
			InternalSetTimer(
				Handle, [InObj, InTimerMethod]() { (InObj->*InTimerMethod)(); }, AliveCheckOf(InObj), static_cast<const void*>(InObj), 0.0f,
				FTimerManagerTimerParameters(), true);
		}
		return Handle;
	}
	FTimerHandle SetTimerForNextTick(const TDelegate<void()>& InDelegate);
	FTimerHandle SetTimerForNextTick(std::function<void()>&& Callback);

	// Stops the timer and invalidates the handle; nothing for an invalid or ended handle.
	void ClearTimer(FTimerHandle& InHandle);
	// Every timer bound to this object (member binding or the WeakOwner overload).
	void ClearAllTimersForObject(const void* Object);

	void PauseTimer(FTimerHandle InHandle);
	void UnPauseTimer(FTimerHandle InHandle);

	// Active: set and not paused. Exists: set (paused or not), not yet ended.
	bool IsTimerActive(FTimerHandle InHandle) const;
	bool IsTimerPaused(FTimerHandle InHandle) const;
	bool IsTimerPending(FTimerHandle InHandle) const;
	bool TimerExists(FTimerHandle InHandle) const;
	// -1 when the handle names no timer.
	float GetTimerRate(FTimerHandle InHandle) const;
	float GetTimerElapsed(FTimerHandle InHandle) const;
	float GetTimerRemaining(FTimerHandle InHandle) const;
	bool HasBeenTickedThisFrame() const;
	int32 GetNumTimers() const;

	// Advances the manager's game time by DeltaTime and fires what is due. Called by the world.
	void Tick(float DeltaTime);
	double GetTime() const { return InternalTime; }

private:
	struct FTimerData;
	// Empty means "always alive".
	using FAliveCheck = std::function<bool()>;

	static FTimerManagerTimerParameters MakeParams(bool bLoop, float FirstDelay)
	{
		FTimerManagerTimerParameters Params;
		Params.bLoop = bLoop;
		Params.FirstDelay = FirstDelay;
		return Params;
	}
	template <class UserClass>
	static FAliveCheck AliveCheckOf(UserClass* Obj)
	{
		if constexpr (std::is_base_of_v<UObject, UserClass>)
		{
			TWeakObjectPtr<UObject> Weak(const_cast<UObject*>(static_cast<const UObject*>(Obj)));
			return [Weak]() { return Weak.IsValid(); };
		}
		else
		{
			return FAliveCheck();
		}
	}
	template <class UserClass, class MethodType>
	void SetTimerForMethod(FTimerHandle& InOutHandle, UserClass* Obj, MethodType Method, float Rate,
		const FTimerManagerTimerParameters& Params)
	{
		if (Obj == nullptr)
		{
			ClearTimer(InOutHandle);
			return;
		}
		InternalSetTimer(
			InOutHandle, [Obj, Method]() { (Obj->*Method)(); }, AliveCheckOf(Obj), static_cast<const void*>(Obj), Rate, Params, false);
	}

	void InternalSetTimer(FTimerHandle& InOutHandle, std::function<void()> Callback, FAliveCheck IsAlive, const void* Owner, float Rate,
		const FTimerManagerTimerParameters& Params, bool bNextTick);
	FTimerData* Find(FTimerHandle Handle);
	const FTimerData* Find(FTimerHandle Handle) const;
	void RemoveTimer(FTimerData& Timer);
	void CompactTimers();

	std::vector<std::unique_ptr<FTimerData>> Timers;
	double InternalTime = 0.0;
	uint64 NextId = 1;
	uint64 TickCount = 0;
	uint64 LastTickedFrame = ~0ull;
	bool bInTick = false;
};
