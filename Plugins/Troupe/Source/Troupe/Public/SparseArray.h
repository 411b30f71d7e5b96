// An array whose elements keep their index until removed; removed indices are reused by later additions (the most
// recently freed first). Holds the world's render descriptions and the clusters of each description. Not
// thread-safe: owned by the game thread.
#pragma once

#include "CoreTypes.h"
#include "Misc/AssertionMacros.h"

#include <optional>
#include <utility>
#include <vector>

template <typename ElementType>
class TSparseArray
{
public:
	template <typename... ArgTypes>
	int32 Emplace(ArgTypes&&... Args)
	{
		int32 Index;
		if (!FreeIndices.empty())
		{
			Index = FreeIndices.back();
			FreeIndices.pop_back();
			Elements[static_cast<size_t>(Index)].emplace(std::forward<ArgTypes>(Args)...);
		}
		else
		{
			Index = static_cast<int32>(Elements.size());
			Elements.emplace_back(std::in_place, std::forward<ArgTypes>(Args)...);
		}
		++NumElements;
		return Index;
	}
	int32 Add(const ElementType& Element) { return Emplace(Element); }
	int32 Add(ElementType&& Element) { return Emplace(std::move(Element)); }

	void RemoveAt(int32 Index)
	{
		check(IsValidIndex(Index));
		Elements[static_cast<size_t>(Index)].reset();
		FreeIndices.push_back(Index);
		--NumElements;
	}

	bool IsValidIndex(int32 Index) const
	{
		return Index >= 0 && static_cast<size_t>(Index) < Elements.size() && Elements[static_cast<size_t>(Index)].has_value();
	}
	ElementType& operator[](int32 Index)
	{
		check(IsValidIndex(Index));
		return *Elements[static_cast<size_t>(Index)];
	}
	const ElementType& operator[](int32 Index) const
	{
		check(IsValidIndex(Index));
		return *Elements[static_cast<size_t>(Index)];
	}
	ElementType* Find(int32 Index) { return IsValidIndex(Index) ? &*Elements[static_cast<size_t>(Index)] : nullptr; }
	const ElementType* Find(int32 Index) const { return IsValidIndex(Index) ? &*Elements[static_cast<size_t>(Index)] : nullptr; }

	int32 Num() const { return NumElements; }
	bool IsEmpty() const { return NumElements == 0; }
	// One past the highest index that was ever in use since the last Empty.
	int32 GetMaxIndex() const { return static_cast<int32>(Elements.size()); }

	// Removes every element and releases the memory.
	void Empty()
	{
		std::vector<std::optional<ElementType>>().swap(Elements);
		std::vector<int32>().swap(FreeIndices);
		NumElements = 0;
	}

	// Visits the elements in index order: Visitor(int32 Index, ElementType& Element). The visitor may remove the
	// element it is given, nothing else.
	template <typename VisitorType>
	void ForEach(VisitorType&& Visitor)
	{
		for (int32 Index = 0; Index < GetMaxIndex(); ++Index)
		{
			if (Elements[static_cast<size_t>(Index)].has_value())
			{
				Visitor(Index, *Elements[static_cast<size_t>(Index)]);
			}
		}
	}
	template <typename VisitorType>
	void ForEach(VisitorType&& Visitor) const
	{
		for (int32 Index = 0; Index < GetMaxIndex(); ++Index)
		{
			if (Elements[static_cast<size_t>(Index)].has_value())
			{
				Visitor(Index, *Elements[static_cast<size_t>(Index)]);
			}
		}
	}

private:
	std::vector<std::optional<ElementType>> Elements;
	std::vector<int32> FreeIndices; // freed indices, reused from the back
	int32 NumElements = 0;
};
