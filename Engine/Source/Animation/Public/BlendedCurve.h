// Curve values of one evaluated pose, kept sorted by name (ignoring case) so lookups are binary searches. Scratch
// of one evaluation; one thread.
#pragma once

#include "CoreTypes.h"

#include <string>
#include <utility>
#include <vector>

class FBlendedCurve
{
public:
	struct FElement
	{
		std::string Name;
		float Value = 0.0f;
	};

	// Sets or adds the named value.
	void Set(const std::string& Name, float Value);
	// Null when the curve is absent.
	const float* Find(const std::string& Name) const;
	float Get(const std::string& Name, float Default = 0.0f) const
	{
		const float* Value = Find(Name);
		return Value ? *Value : Default;
	}
	int32 Num() const { return static_cast<int32>(Elements.size()); }
	const std::vector<FElement>& GetElements() const { return Elements; }
	void Empty()
	{
		Elements.clear();
		Keys.clear();
	}

private:
	std::vector<FElement> Elements; // sorted by lower-cased name
	std::vector<std::string> Keys; // lower-cased names, parallel to Elements
};
