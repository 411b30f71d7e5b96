/*
 * Stores named curve values in two parallel arrays sorted by lower-case key, so lookups ignore
 * case and use binary search.
 */
#include "BlendedCurve.h"

#include "AnimationNames.h"

#include <algorithm>

void FBlendedCurve::Set(const std::string& Name, float Value)
{
	std::string Key = AnimationNames::ToKey(Name);
	const auto Position = std::lower_bound(Keys.begin(), Keys.end(), Key);
	// Taken now because the insert into Keys invalidates Position.
	const size_t Index = static_cast<size_t>(Position - Keys.begin());
	if (Position != Keys.end() && *Position == Key)
	{
		// Only the value changes; the first spelling of the name stays.
		Elements[Index].Value = Value;
		return;
	}
	Keys.insert(Position, std::move(Key));
	Elements.insert(Elements.begin() + static_cast<std::ptrdiff_t>(Index), FElement{Name, Value});
}

const float* FBlendedCurve::Find(const std::string& Name) const
{
	const std::string Key = AnimationNames::ToKey(Name);
	const auto Position = std::lower_bound(Keys.begin(), Keys.end(), Key);
	if (Position == Keys.end() || *Position != Key)
	{
		return nullptr;
	}
	// The pointer holds until Set adds another name.
	return &Elements[static_cast<size_t>(Position - Keys.begin())].Value;
}
