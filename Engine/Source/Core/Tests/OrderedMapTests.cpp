/*
 * Checks a map that iterates in insertion order, in both its case-sensitive and case-insensitive
 * forms. Replacing a value keeps the entry's position, removal closes the gap, and adding a
 * removed key again puts it at the end. The last test runs the same operations on the map and on a
 * plain vector of pairs and compares the two after each phase, so lookup and order are checked
 * together at many sizes.
 */
#include "Containers/OrderedMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Collects the keys through the map's own iteration, so a comparison with the result tests order
// as well as content.
template <typename MapType>
std::vector<std::string> KeysInOrder(const MapType& Map)
{
	std::vector<std::string> Keys;
	for (const auto& Pair : Map)
	{
		Keys.push_back(Pair.Key);
	}
	return Keys;
}

TEST(OrderedMap, IteratesInInsertionOrder)
{
	TOrderedMap<std::string, int32> Map;
	for (const char* Key : {"zeta", "alpha", "mid", "beta"})
	{
		// Num is read before the entry is added, so the values are 0, 1, 2 and 3.
		Map.Add(Key, static_cast<int32>(Map.Num()));
	}
	EXPECT_EQ(KeysInOrder(Map), (std::vector<std::string>{"zeta", "alpha", "mid", "beta"}));
	EXPECT_EQ(Map.Num(), 4);
	EXPECT_EQ(Map.GetKeys(), KeysInOrder(Map));
}

TEST(OrderedMap, SettingExistingKeyReplacesInPlace)
{
	TOrderedMap<std::string, std::string> Map;
	Map.Add("a", "1");
	Map.Add("b", "2");
	Map.Add("c", "3");
	Map.Add("b", "changed");
	EXPECT_EQ(Map.Num(), 3);
	EXPECT_EQ(KeysInOrder(Map), (std::vector<std::string>{"a", "b", "c"}));
	EXPECT_EQ(Map.FindRef("b"), "changed");
	// FindOrAdd returns a reference to the stored value, so the assignment changes the entry at
	// index 2 without moving it.
	Map.FindOrAdd("c") = "via FindOrAdd";
	EXPECT_EQ(Map.GetByIndex(2).Value, "via FindOrAdd");
	Map.FindOrAdd("d");
	// The count shows that the entry was created; FindRef alone could not, since it also returns a
	// default value for a missing key.
	EXPECT_EQ(Map.Num(), 4);
	EXPECT_EQ(Map.FindRef("d"), "");
}

TEST(OrderedMap, FindContainsRemove)
{
	TOrderedMap<int32, int32> Map{{1, 10}, {2, 20}, {3, 30}, {4, 40}};
	ASSERT_NE(Map.Find(2), nullptr);
	EXPECT_EQ(*Map.Find(2), 20);
	EXPECT_EQ(Map.Find(9), nullptr);
	EXPECT_TRUE(Map.Contains(3));
	EXPECT_EQ(Map.FindRef(9), 0);

	EXPECT_EQ(Map.Remove(2), 1);
	EXPECT_EQ(Map.Remove(2), 0);
	EXPECT_FALSE(Map.Contains(2));
	// The rest keep their order and stay findable after the shift.
	std::vector<int32> Keys;
	for (const auto& Pair : Map)
	{
		Keys.push_back(Pair.Key);
	}
	EXPECT_EQ(Keys, (std::vector<int32>{1, 3, 4}));
	EXPECT_EQ(*Map.Find(4), 40);
	Map.Add(2, 21);
	// The order is now 1, 3, 4, 2: the key that came back does not regain its old index 1.
	EXPECT_EQ(Map.GetByIndex(3).Key, 2);

	int32 Removed = 0;
	EXPECT_TRUE(Map.RemoveAndCopyValue(3, Removed));
	EXPECT_EQ(Removed, 30);
	EXPECT_FALSE(Map.RemoveAndCopyValue(3, Removed));
	Map.Empty();
	EXPECT_TRUE(Map.IsEmpty());
	EXPECT_EQ(Map.Find(1), nullptr);
}

TEST(OrderedMap, CaseInsensitiveKeys)
{
	TCaseInsensitiveOrderedMap<int32> Map;
	Map.Add("Content-Type", 1);
	Map.Add("Accept", 2);
	Map.Add("content-type", 3);
	EXPECT_EQ(Map.Num(), 2);
	EXPECT_EQ(Map.FindRef("CONTENT-TYPE"), 3);
	// The replacing key's spelling is kept, at the original position.
	EXPECT_EQ(KeysInOrder(Map), (std::vector<std::string>{"content-type", "Accept"}));
	ASSERT_NE(Map.FindKey("ACCEPT"), nullptr);
	EXPECT_EQ(*Map.FindKey("ACCEPT"), "Accept");
	EXPECT_EQ(Map.Remove("accept"), 1);
	EXPECT_EQ(Map.Num(), 1);

	// The plain map compares keys exactly, so the two spellings are separate entries.
	TOrderedMap<std::string, int32> Sensitive;
	Sensitive.Add("Key", 1);
	Sensitive.Add("key", 2);
	EXPECT_EQ(Sensitive.Num(), 2);
}
} // namespace

// Small maps are searched in order and larger ones through an index: every operation must agree with a plain
// list of pairs on both sides of the switch, growing and shrinking across it.
TEST(OrderedMap, SmallAndIndexedMapsBehaveAlike)
{
	// The last phase adds Size more keys, so the largest run goes from 20 entries down to 10 and
	// up to 30.
	for (int32 Size = 0; Size <= 20; ++Size)
	{
		TCaseInsensitiveOrderedMap<int32> Map;
		std::vector<std::pair<std::string, int32>> Model;
		// Returns the position in the model, or -1 when absent. Callers look up only keys that the
		// model still holds, so -1 never reaches the cast or the iterator arithmetic.
		auto ModelFind = [&Model](const std::string& Key) -> int32 {
			for (size_t Index = 0; Index < Model.size(); ++Index)
			{
				if (FStringUtils::EqualsIgnoreCase(Model[Index].first, Key))
				{
					return static_cast<int32>(Index);
				}
			}
			return -1;
		};
		// A failed ASSERT leaves only this lambda, not the test, so the phases after it still run.
		auto Check = [&]() {
			ASSERT_EQ(Map.Num(), static_cast<int32>(Model.size())) << Size;
			for (size_t Index = 0; Index < Model.size(); ++Index)
			{
				EXPECT_EQ(Map.GetByIndex(static_cast<int32>(Index)).Key, Model[Index].first) << Size;
				// Looking up the upper-case form proves that case is ignored on both sides of the
				// switch; an index that hashed the exact spelling would miss here.
				ASSERT_NE(Map.Find(FStringUtils::ToUpper(Model[Index].first)), nullptr) << Size;
				EXPECT_EQ(*Map.Find(FStringUtils::ToUpper(Model[Index].first)), Model[Index].second) << Size;
			}
			EXPECT_FALSE(Map.Contains("absent")) << Size;
		};
		for (int32 Index = 0; Index < Size; ++Index)
		{
			Map.Add("key" + std::to_string(Index), Index);
			Model.emplace_back("key" + std::to_string(Index), Index);
		}
		Check();
		// Replacing through another spelling keeps the position and takes the new spelling.
		for (int32 Index = 0; Index < Size; Index += 3)
		{
			const std::string Key = "KEY" + std::to_string(Index);
			Map.Add(Key, 100 + Index);
			Model[static_cast<size_t>(ModelFind(Key))] = {Key, 100 + Index};
		}
		Check();
		// Shrinking back below the switch and growing again.
		for (int32 Index = 0; Index < Size; Index += 2)
		{
			const std::string Key = "Key" + std::to_string(Index);
			// This third spelling matches both the original and the replaced keys. The second
			// removal returns 0, which shows that no stale entry is left behind.
			EXPECT_EQ(Map.Remove(Key), 1);
			Model.erase(Model.begin() + ModelFind(Key));
			EXPECT_EQ(Map.Remove(Key), 0);
		}
		Check();
		for (int32 Index = 0; Index < Size; ++Index)
		{
			const std::string Key = "more" + std::to_string(Index);
			Map.Add(Key, -Index);
			// These keys are new in every spelling, so they must be appended after the survivors.
			Model.emplace_back(Key, -Index);
		}
		Check();
	}
}
