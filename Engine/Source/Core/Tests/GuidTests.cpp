/*
 * Checks how FGuid is formatted, parsed, compared, hashed and generated. One fixed value is
 * written in each format and read back, and malformed texts must fail without touching the output.
 * Generated values are examined as text for their version and variant digits, then produced on
 * several threads at once to look for duplicates.
 */
#include "Misc/Guid.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>
#include <vector>

namespace
{
// An empty string passes, so the caller checks the length separately.
bool IsUpperHex(const std::string& Text)
{
	for (const char C : Text)
	{
		if (!((C >= '0' && C <= '9') || (C >= 'A' && C <= 'F')))
		{
			return false;
		}
	}
	return true;
}

TEST(Guid, FormatsAndParses)
{
	const FGuid Guid(0x01234567, 0x89ABCDEF, 0x0F1E2D3C, 0x4B5A6978);
	EXPECT_EQ(Guid.ToString(), "0123456789ABCDEF0F1E2D3C4B5A6978");
	EXPECT_EQ(Guid.ToString(EGuidFormats::DigitsLower), "0123456789abcdef0f1e2d3c4b5a6978");
	// The groups do not follow the four 32-bit parts: the second part, 89ABCDEF, is split into
	// 89AB and CDEF.
	EXPECT_EQ(Guid.ToString(EGuidFormats::DigitsWithHyphens), "01234567-89AB-CDEF-0F1E-2D3C4B5A6978");
	EXPECT_EQ(Guid.ToString(EGuidFormats::DigitsWithHyphensLower), "01234567-89ab-cdef-0f1e-2d3c4b5a6978");
	EXPECT_EQ(Guid.ToString(EGuidFormats::DigitsWithHyphensInBraces), "{01234567-89AB-CDEF-0F1E-2D3C4B5A6978}");
	for (const EGuidFormats Format : {EGuidFormats::Digits, EGuidFormats::DigitsLower, EGuidFormats::DigitsWithHyphens,
			 EGuidFormats::DigitsWithHyphensLower, EGuidFormats::DigitsWithHyphensInBraces, EGuidFormats::DigitsWithHyphensInParentheses})
	{
		FGuid Parsed;
		ASSERT_TRUE(FGuid::Parse(Guid.ToString(Format), Parsed));
		EXPECT_EQ(Parsed, Guid);
		// Parse works out the layout by itself, whereas ParseExact is told which one to expect.
		ASSERT_TRUE(FGuid::ParseExact(Guid.ToString(Format), Format, Parsed));
	}
	for (const char* Bad : {"", "0123", "0123456789ABCDEF0F1E2D3C4B5A697G", "0123456789ABCDEF0F1E2D3C4B5A69781",
			 "01234567-89AB-CDEF-0F1E_2D3C4B5A6978", "{01234567-89AB-CDEF-0F1E-2D3C4B5A6978)", "+1234567-89AB-CDEF-0F1E-2D3C4B5A6978"})
	{
		FGuid Untouched(1, 2, 3, 4);
		EXPECT_FALSE(FGuid::Parse(Bad, Untouched)) << Bad;
		EXPECT_EQ(Untouched, FGuid(1, 2, 3, 4));
	}
	EXPECT_FALSE(FGuid().IsValid());
	EXPECT_TRUE(Guid.IsValid());
	EXPECT_FALSE(FGuid::FromString("nonsense").IsValid());
	// Earlier parts weigh more: the third part decides here, although the fourth is larger on the
	// left.
	EXPECT_LT(FGuid(0, 0, 0, 1), FGuid(0, 0, 1, 0));
}

TEST(Guid, NewGuidIsRandomVersion4AndUniqueAcrossThreads)
{
	const FGuid Guid = FGuid::NewGuid();
	const std::string Text = Guid.ToString();
	EXPECT_EQ(Text.size(), 32u);
	EXPECT_TRUE(IsUpperHex(Text));
	// Digit 12 follows the eight digits of the first part and four of the second.
	EXPECT_EQ(Text[12], '4'); // version nibble
	// The top two variant bits are 10, which leaves 8, 9, A or B for this digit.
	EXPECT_NE(std::string("89AB").find(Text[16]), std::string::npos); // variant bits

	std::mutex Mutex;
	std::set<std::string> All; // guarded by Mutex
	std::vector<std::thread> Threads;
	for (int32 T = 0; T < 4; ++T)
	{
		Threads.emplace_back([&] {
			// Collecting into a local vector keeps the mutex out of the generating loop, so the
			// threads really do call NewGuid side by side.
			std::vector<std::string> Local;
			for (int32 I = 0; I < 2500; ++I)
			{
				Local.push_back(FGuid::NewGuid().ToString());
			}
			std::lock_guard Lock(Mutex);
			All.insert(Local.begin(), Local.end());
		});
	}
	for (std::thread& Thread : Threads)
	{
		Thread.join();
	}
	// 4 threads * 2500 values; the set would be smaller if any two were equal. After the joins it
	// can be read without the mutex.
	EXPECT_EQ(All.size(), 10000u);
	std::unordered_set<FGuid> Hashed{Guid, Guid, FGuid::NewGuid()};
	EXPECT_EQ(Hashed.size(), 2u);
}
} // namespace
