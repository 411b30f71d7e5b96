// Settings that the engine lets vary per target platform. There is one platform here, so each holds its
// default only. Plain values.
#pragma once

#include "CoreTypes.h"

template <typename ValueType>
struct TPerPlatformProperty
{
	ValueType Default{};

	TPerPlatformProperty() = default;
	TPerPlatformProperty(ValueType InDefault) : Default(InDefault) {}

	ValueType GetValue() const { return Default; }
	ValueType GetDefault() const { return Default; }
	bool operator==(const TPerPlatformProperty& Other) const { return Default == Other.Default; }
	bool operator!=(const TPerPlatformProperty& Other) const { return !(*this == Other); }
};

struct FPerPlatformFloat : TPerPlatformProperty<float>
{
	using TPerPlatformProperty<float>::TPerPlatformProperty;
};

struct FPerPlatformInt : TPerPlatformProperty<int32>
{
	using TPerPlatformProperty<int32>::TPerPlatformProperty;
};

struct FPerPlatformBool : TPerPlatformProperty<bool>
{
	using TPerPlatformProperty<bool>::TPerPlatformProperty;
};
