// TOrderedMap: a hash map that iterates in insertion order (JSON objects, headers, anything whose order is
// observable). Adding an existing key replaces key and value in place, keeping the position. Optional
// case-insensitive string keys (TCaseInsensitiveOrderedMap). Not thread-safe; callers lock.
#pragma once

#include "CoreTypes.h"
#include "Misc/AssertionMacros.h"
#include "Misc/StringUtils.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

template <typename KeyType, typename ValueType>
struct TPair
{
	KeyType Key;
	ValueType Value;

	bool operator==(const TPair& Other) const = default;
};

template <typename KeyType, typename ValueType, typename HashType = std::hash<KeyType>, typename EqualType = std::equal_to<KeyType>>
class TOrderedMap
{
public:
	using ElementType = TPair<KeyType, ValueType>;
	using iterator = typename std::vector<ElementType>::iterator;
	using const_iterator = typename std::vector<ElementType>::const_iterator;

	TOrderedMap() = default;
	TOrderedMap(std::initializer_list<ElementType> Init)
	{
		for (const ElementType& Element : Init)
		{
			Add(Element.Key, Element.Value);
		}
	}

	// Inserts at the end, or replaces key and value of an equal key where it stands.
	ValueType& Add(const KeyType& Key, ValueType Value)
	{
		const size_t Found = FindPosition(Key);
		if (Found != NotFound)
		{
			ElementType& Element = Entries[Found];
			Element.Key = Key;
			Element.Value = std::move(Value);
			return Element.Value;
		}
		Entries.push_back(ElementType{Key, std::move(Value)});
		if (!Index.empty())
		{
			Index.emplace(Key, Entries.size() - 1);
		}
		else if (Entries.size() > LinearSearchLimit)
		{
			BuildIndex();
		}
		return Entries.back().Value;
	}
	ValueType& Emplace(const KeyType& Key, ValueType Value) { return Add(Key, std::move(Value)); }
	ValueType& FindOrAdd(const KeyType& Key)
	{
		if (ValueType* Existing = Find(Key))
		{
			return *Existing;
		}
		return Add(Key, ValueType());
	}

	ValueType* Find(const KeyType& Key)
	{
		const size_t Found = FindPosition(Key);
		return Found == NotFound ? nullptr : &Entries[Found].Value;
	}
	const ValueType* Find(const KeyType& Key) const
	{
		const size_t Found = FindPosition(Key);
		return Found == NotFound ? nullptr : &Entries[Found].Value;
	}
	// The stored key as spelled when last added (differs from Key only in case-insensitive maps).
	const KeyType* FindKey(const KeyType& Key) const
	{
		const size_t Found = FindPosition(Key);
		return Found == NotFound ? nullptr : &Entries[Found].Key;
	}
	// A copy of the value, or a default-constructed one when absent.
	ValueType FindRef(const KeyType& Key) const
	{
		const ValueType* Found = Find(Key);
		return Found ? *Found : ValueType();
	}
	ValueType& FindChecked(const KeyType& Key)
	{
		ValueType* Found = Find(Key);
		check(Found != nullptr);
		return *Found;
	}
	const ValueType& FindChecked(const KeyType& Key) const
	{
		const ValueType* Found = Find(Key);
		check(Found != nullptr);
		return *Found;
	}
	bool Contains(const KeyType& Key) const { return FindPosition(Key) != NotFound; }

	// Removes the key, keeping the order of the rest; returns how many were removed (0 or 1).
	int32 Remove(const KeyType& Key)
	{
		const size_t Position = FindPosition(Key);
		if (Position == NotFound)
		{
			return 0;
		}
		if (!Index.empty())
		{
			Index.erase(Entries[Position].Key);
		}
		Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(Position));
		if (!Index.empty())
		{
			for (size_t Later = Position; Later < Entries.size(); ++Later)
			{
				Index[Entries[Later].Key] = Later;
			}
		}
		return 1;
	}
	// Removes and returns the value into OutValue; false when absent.
	bool RemoveAndCopyValue(const KeyType& Key, ValueType& OutValue)
	{
		ValueType* Found = Find(Key);
		if (!Found)
		{
			return false;
		}
		OutValue = std::move(*Found);
		Remove(Key);
		return true;
	}

	int32 Num() const { return static_cast<int32>(Entries.size()); }
	bool IsEmpty() const { return Entries.empty(); }
	void Empty()
	{
		Entries.clear();
		Index.clear();
	}
	void Reset() { Empty(); }
	void Reserve(int32 Number)
	{
		Entries.reserve(static_cast<size_t>(Number));
		if (static_cast<size_t>(Number) > LinearSearchLimit)
		{
			Index.reserve(static_cast<size_t>(Number));
		}
	}

	std::vector<KeyType> GetKeys() const
	{
		std::vector<KeyType> Keys;
		Keys.reserve(Entries.size());
		for (const ElementType& Element : Entries)
		{
			Keys.push_back(Element.Key);
		}
		return Keys;
	}
	int32 GetKeys(std::vector<KeyType>& OutKeys) const
	{
		OutKeys = GetKeys();
		return Num();
	}
	std::vector<ValueType> GenerateValueArray() const
	{
		std::vector<ValueType> Values;
		Values.reserve(Entries.size());
		for (const ElementType& Element : Entries)
		{
			Values.push_back(Element.Value);
		}
		return Values;
	}
	const ElementType& GetByIndex(int32 Position) const { return Entries[static_cast<size_t>(Position)]; }

	// Iterate pairs in insertion order; do not change Key through these.
	iterator begin() { return Entries.begin(); }
	iterator end() { return Entries.end(); }
	const_iterator begin() const { return Entries.begin(); }
	const_iterator end() const { return Entries.end(); }

	// Same pairs in the same order.
	bool operator==(const TOrderedMap& Other) const { return Entries == Other.Entries; }

private:
	// Small maps (most JSON objects) are searched in order, which beats hashing; the index is built once a map
	// grows past this and kept from then on.
	static constexpr size_t LinearSearchLimit = 8;
	static constexpr size_t NotFound = static_cast<size_t>(-1);

	size_t FindPosition(const KeyType& Key) const
	{
		if (Index.empty())
		{
			const EqualType Equal;
			for (size_t Position = 0; Position < Entries.size(); ++Position)
			{
				if (Equal(Entries[Position].Key, Key))
				{
					return Position;
				}
			}
			return NotFound;
		}
		auto Found = Index.find(Key);
		return Found == Index.end() ? NotFound : Found->second;
	}

	void BuildIndex()
	{
		Index.reserve(Entries.size());
		for (size_t Position = 0; Position < Entries.size(); ++Position)
		{
			Index.emplace(Entries[Position].Key, Position);
		}
	}

	std::vector<ElementType> Entries;
	// Key -> position in Entries; empty while the map is small (see LinearSearchLimit).
	std::unordered_map<KeyType, size_t, HashType, EqualType> Index;
};

template <typename ValueType>
using TCaseInsensitiveOrderedMap = TOrderedMap<std::string, ValueType, FCaseInsensitiveHash, FCaseInsensitiveEqual>;
