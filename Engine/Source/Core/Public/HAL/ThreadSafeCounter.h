// Atomic counters under the names the game code uses (FThreadSafeCounter, FThreadSafeCounter64, FThreadSafeBool).
// Any thread.
#pragma once

#include "CoreTypes.h"

#include <atomic>

template <typename T>
class TThreadSafeCounter
{
public:
	TThreadSafeCounter(T InValue = 0) : Value(InValue) {}
	TThreadSafeCounter(const TThreadSafeCounter& Other) : Value(Other.GetValue()) {}
	TThreadSafeCounter& operator=(const TThreadSafeCounter& Other)
	{
		Set(Other.GetValue());
		return *this;
	}

	// Each returns the new value.
	T Increment() { return ++Value; }
	T Decrement() { return --Value; }
	T Add(T Amount) { return Value.fetch_add(Amount) + Amount; }
	T Subtract(T Amount) { return Value.fetch_sub(Amount) - Amount; }
	// Returns the old value.
	T Set(T NewValue) { return Value.exchange(NewValue); }
	T Reset() { return Value.exchange(0); }
	T GetValue() const { return Value.load(); }

private:
	std::atomic<T> Value;
};

using FThreadSafeCounter = TThreadSafeCounter<int32>;
using FThreadSafeCounter64 = TThreadSafeCounter<int64>;

class FThreadSafeBool
{
public:
	FThreadSafeBool(bool bInValue = false) : bValue(bInValue) {}
	operator bool() const { return bValue.load(); }
	FThreadSafeBool& operator=(bool bNewValue)
	{
		bValue.store(bNewValue);
		return *this;
	}
	// Returns the old value.
	bool AtomicSet(bool bNewValue) { return bValue.exchange(bNewValue); }

private:
	std::atomic<bool> bValue;
};
