/*
 * Round-trips values through FMemoryWriter and FMemoryReader, pins down the exact bytes, and feeds
 * damaged input to check that reading fails in a controlled way. The same operator<< saves or
 * loads depending on the archive behind it, so a single function describes both directions. The
 * later tests wrap a body callback in FVersionedArchive, whose header carries a table of custom
 * versions that the loader consults before the body runs. The version registrations at namespace
 * scope are shared by those tests, which expect exactly the numbers given there.
 */
#include "CoreUObjectMinimal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace
{
enum class ETestKind : uint8
{
	None,
	// 200 uses the top bit of the byte, so the round trip covers the upper half of uint8.
	Some = 200,
};

const FGuid TestVersionGuid(0x01C01A2C, 0xF25D4159, 0x00084EE0, 0xCAE6E1F3);
const FGuid OtherVersionGuid(0x11111111, 0x22222222, 0x33333333, 0x44444444);
const FGuid UnregisteredGuid(0xDEADBEEF, 0, 0, 1);
// These must stay below the GUIDs they use, because namespace-scope objects in one file are
// initialized in order of definition. UnregisteredGuid deliberately gets no registration, so
// lookups for it have to come back empty.
FCustomVersionRegistration GRegisterTestVersion(TestVersionGuid, 3, "TestVer");
FCustomVersionRegistration GRegisterOtherVersion(OtherVersionGuid, 12, "OtherVer");

// The defaults are the test data: negative numbers, values with the high bit set, an empty string
// between two others. A field added here must also be added to Serialize and to the comparisons in
// the round-trip test.
struct FRecord
{
	int8 I8 = -5;
	uint16 U16 = 0xBEEF;
	int32 I32 = -123456;
	uint64 U64 = 0x0123456789ABCDEFull;
	float F = 1.5f;
	double D = -2.25;
	bool bFlag = true;
	ETestKind Kind = ETestKind::Some;
	// Six bytes for five characters, since the accented letter takes two bytes in UTF-8. The
	// second escape ends at the 'l', which is not a hex digit.
	std::string Text = "h\xC3\xA9llo";
	std::vector<int32> Numbers{1, -2, 3};
	std::vector<std::string> Words{"a", "", "ccc"};
	FGuid Guid = TestVersionGuid;
	FVector Location{1.0, -2.0, 3.5};
	FVector3f Small{0.5f, 0.25f, -1.0f};
	FRotator Rotation{10.0, 20.0, 30.0};
	FQuat4f Quat{0.0f, 0.0f, 0.70710677f, 0.70710677f};
	FIntVector Cell{-1, 2, -3};
	// -4000000000 is below the int32 minimum of -2147483648, so narrowing to 32 bits anywhere on
	// the way would change it.
	FInt64Vector Chunk{-4000000000ll, 5, 6};
	FTransform Transform{FQuat(0, 0, 0, 1), FVector(7, 8, 9), FVector(2, 2, 2)};
	FBox Box{FVector(-1, -1, -1), FVector(1, 1, 1)};
	FColor Color{1, 2, 3, 4};
	FLinearColor Linear{0.1f, 0.2f, 0.3f, 1.0f};

	// Not const, because the same call overwrites the fields when Ar is a reader. The bytes carry
	// no field names, so this order is the format: moving one field changes what every later one
	// reads.
	void Serialize(FArchive& Ar)
	{
		Ar << I8 << U16 << I32 << U64 << F << D << bFlag << Kind << Text << Numbers << Words << Guid << Location << Small << Rotation
		   << Quat << Cell << Chunk << Transform << Box << Color << Linear;
	}
};

std::vector<uint8> SaveRecord(FRecord& Record)
{
	std::vector<uint8> Bytes;
	FMemoryWriter Writer(Bytes);
	Record.Serialize(Writer);
	EXPECT_FALSE(Writer.IsError());
	return Bytes;
}

// Lets a byte list be written inside a test macro: the call's parentheses keep the preprocessor
// from splitting the list at its commas.
std::vector<uint8> Bytes(std::initializer_list<uint8> List)
{
	return std::vector<uint8>(List);
}
} // namespace

TEST(Archive, RoundTripsEveryType)
{
	FRecord Original;
	std::vector<uint8> Saved = SaveRecord(Original);

	// A new record already holds the same defaults as Original, so the fields below are first set
	// to other values; otherwise their comparisons would pass without any loading.
	FRecord Loaded;
	Loaded.I8 = 0;
	Loaded.Text.clear();
	Loaded.Numbers.clear();
	// Loading has to replace this element. If it appended instead, the result would have four
	// words rather than three.
	Loaded.Words = {"stale"};
	Loaded.bFlag = false;
	Loaded.Kind = ETestKind::None;
	Loaded.Location = FVector(0, 0, 0);
	Loaded.Transform = FTransform();
	Loaded.Box = FBox();
	FMemoryReader Reader(Saved);
	Loaded.Serialize(Reader);
	ASSERT_FALSE(Reader.IsError());
	// Reading must consume exactly what was written; leftover bytes would mean the two directions
	// disagree on some field's size.
	EXPECT_TRUE(Reader.AtEnd());

	EXPECT_EQ(Loaded.I8, Original.I8);
	EXPECT_EQ(Loaded.U16, Original.U16);
	EXPECT_EQ(Loaded.I32, Original.I32);
	EXPECT_EQ(Loaded.U64, Original.U64);
	EXPECT_EQ(Loaded.F, Original.F);
	EXPECT_EQ(Loaded.D, Original.D);
	EXPECT_EQ(Loaded.bFlag, Original.bFlag);
	EXPECT_EQ(Loaded.Kind, Original.Kind);
	EXPECT_EQ(Loaded.Text, Original.Text);
	EXPECT_EQ(Loaded.Numbers, Original.Numbers);
	EXPECT_EQ(Loaded.Words, Original.Words);
	EXPECT_EQ(Loaded.Guid, Original.Guid);
	EXPECT_EQ(Loaded.Location, Original.Location);
	EXPECT_EQ(Loaded.Small, Original.Small);
	EXPECT_EQ(Loaded.Rotation, Original.Rotation);
	EXPECT_EQ(Loaded.Quat.Z, Original.Quat.Z);
	EXPECT_EQ(Loaded.Quat.W, Original.Quat.W);
	EXPECT_EQ(Loaded.Cell, Original.Cell);
	EXPECT_EQ(Loaded.Chunk, Original.Chunk);
	EXPECT_EQ(Loaded.Transform.GetTranslation(), Original.Transform.GetTranslation());
	EXPECT_EQ(Loaded.Transform.GetScale3D(), Original.Transform.GetScale3D());
	EXPECT_EQ(Loaded.Box.Min, Original.Box.Min);
	EXPECT_EQ(Loaded.Box.Max, Original.Box.Max);
	EXPECT_TRUE(Loaded.Box.IsValid);
	EXPECT_EQ(Loaded.Color, Original.Color);
	EXPECT_EQ(Loaded.Linear.B, Original.Linear.B);
}

TEST(Archive, LayoutIsLittleEndianFieldByField)
{
	int32 Value = 0x01020304;
	std::string Text = "ab";
	bool bFlag = true;
	std::vector<uint8> Saved;
	FMemoryWriter Writer(Saved);
	Writer << Value << Text << bFlag;
	// The int32 gives 4, 3, 2, 1. The string is a four-byte length of 2 followed by its characters
	// with no terminator, and the bool fills four bytes: 4 + 4 + 2 + 4 = 14.
	EXPECT_EQ(Saved, Bytes({4, 3, 2, 1, 2, 0, 0, 0, 'a', 'b', 1, 0, 0, 0}));

	// Appending after the existing bytes, then overwriting at a position.
	FMemoryWriter Appender(Saved, false, /*bSetOffset=*/true);
	uint8 Tail = 0xEE;
	// Lands at index 14, after the existing bytes. The write at position 0 then replaces a byte
	// without growing the vector, which gives the 15 below.
	Appender << Tail;
	Appender.Seek(0);
	uint8 Head = 0xFF;
	Appender << Head;
	EXPECT_EQ(Saved.size(), 15u);
	EXPECT_EQ(Saved.front(), 0xFF);
	EXPECT_EQ(Saved.back(), 0xEE);
	// Seeking beyond the 15 bytes is an error; the writer does not pad the gap.
	Appender.Seek(100);
	EXPECT_TRUE(Appender.IsError());
}

TEST(Archive, ShortOrCorruptDataSetsTheErrorAndReadsZeros)
{
	struct FCase
	{
		const char* Name;
		std::vector<uint8> Data;
	};
	// The lengths and counts are little-endian int32s: 0x10 claims 16 characters with two present,
	// 0xFF 0xFF 0xFF 0x7F claims 2147483647 elements with four bytes left, and 0x80 in the last
	// byte makes the count negative.
	const FCase Cases[] = {
		{"empty", {}},
		{"short int", {1, 2, 3}},
		{"bool above one", {2, 0, 0, 0}},
		{"negative string length", {0xFF, 0xFF, 0xFF, 0xFF}},
		{"string longer than the data", {0x10, 0, 0, 0, 'a', 'b'}},
		{"vector count beyond the data", {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4}},
		{"negative vector count", {0, 0, 0, 0x80}},
	};
	for (const FCase& Case : Cases)
	{
		FMemoryReader Reader(Case.Data);
		// The case's name selects the type to read, so a new case needs a name that reaches the
		// right branch; a name matching none of these is read as a vector of int32.
		if (std::string(Case.Name) == "short int" || std::string(Case.Name) == "empty")
		{
			// Starts nonzero to show that a failed read overwrites the target. With three of four
			// bytes present the result is 0, not a value assembled from those three.
			int32 Value = 55;
			Reader << Value;
			EXPECT_EQ(Value, 0) << Case.Name;
		}
		else if (std::string(Case.Name) == "bool above one")
		{
			bool bValue = true;
			Reader << bValue;
			EXPECT_FALSE(bValue) << Case.Name;
		}
		else if (std::string(Case.Name).find("string") != std::string::npos)
		{
			std::string Text = "before";
			Reader << Text;
			EXPECT_TRUE(Text.empty()) << Case.Name;
		}
		else
		{
			std::vector<int32> Values{9, 9};
			Reader << Values;
			EXPECT_TRUE(Values.empty()) << Case.Name;
		}
		EXPECT_TRUE(Reader.IsError()) << Case.Name;
		// Everything after an error reads as zero, even where bytes remain.
		int64 After = 77;
		Reader << After;
		EXPECT_EQ(After, 0) << Case.Name;
		EXPECT_LE(Reader.Tell(), Reader.TotalSize()) << Case.Name;
	}
}

TEST(Archive, HugeCountsAreRefusedBeforeAllocating)
{
	// A count of 2^31-1 strings with 4 bytes left must not reserve two billion elements.
	std::vector<uint8> Data = Bytes({0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0});
	FMemoryReader Reader(Data);
	std::vector<std::string> Words;
	Reader << Words;
	EXPECT_TRUE(Reader.IsError());
	// Capacity is checked rather than size, because a reserve made before the failure would leave
	// the size at zero too.
	EXPECT_EQ(Words.capacity(), 0u);

	FMemoryReader Counting(Data);
	// Eight elements of at least one byte just fit the eight bytes; three elements of four bytes
	// need 12 and do not.
	EXPECT_TRUE(Counting.ValidateCount(8, 1));
	EXPECT_FALSE(Counting.ValidateCount(3, 4));
	EXPECT_TRUE(Counting.IsError());
	FMemoryReader Negative(Data);
	EXPECT_FALSE(Negative.ValidateCount(-1));
	Negative.Seek(9);
	EXPECT_TRUE(Negative.IsError());
}

TEST(Archive, CustomVersionsAreRegisteredAndAnsweredPerDirection)
{
	const std::optional<FCustomVersion> Registered = FCurrentCustomVersions::Get(TestVersionGuid);
	ASSERT_TRUE(Registered.has_value());
	EXPECT_EQ(Registered->Version, 3);
	EXPECT_EQ(Registered->GetFriendlyName(), "TestVer");
	EXPECT_FALSE(FCurrentCustomVersions::Get(UnregisteredGuid).has_value());
	{
		// The capture must exist before the duplicate is constructed, since the message comes from
		// that construction.
		FLogCapture Capture;
		FCustomVersionRegistration Duplicate(TestVersionGuid, 9, "Again");
		EXPECT_TRUE(Capture.Contains("registered twice"));
	}
	// The duplicate neither replaced nor, on its destruction, removed the first registration.
	EXPECT_EQ(FCurrentCustomVersions::Get(TestVersionGuid)->Version, 3);

	std::vector<uint8> Saved;
	FMemoryWriter Writer(Saved);
	Writer.UsingCustomVersion(TestVersionGuid);
	EXPECT_EQ(Writer.CustomVer(TestVersionGuid), 3);
	// A writer answers from the registrations even for a version it was never told to use. Asking
	// does not record it, so the container checked below holds one entry.
	EXPECT_EQ(Writer.CustomVer(OtherVersionGuid), 12);
	EXPECT_EQ(Writer.CustomVer(UnregisteredGuid), -1);
	ASSERT_EQ(Writer.GetCustomVersions().GetAllVersions().size(), 1u);

	FMemoryReader Reader(Saved);
	// A reader does not fall back on the registered 3: it reports -1 until the version that
	// belongs to the data is set.
	EXPECT_EQ(Reader.CustomVer(TestVersionGuid), -1);
	Reader.SetCustomVersion(TestVersionGuid, 1, "TestVer");
	EXPECT_EQ(Reader.CustomVer(TestVersionGuid), 1);
}

TEST(VersionedArchive, TheHeaderCarriesTheVersionsTheBodyUsed)
{
	// The body declares its version while it runs, yet the loader needs that version before
	// reading the payload, so Save has to place the table ahead of the body.
	std::vector<uint8> Saved = FVersionedArchive::Save([](FArchive& Ar) {
		Ar.UsingCustomVersion(TestVersionGuid);
		int32 Payload = 1234;
		std::string Name = "body";
		Ar << Payload << Name;
	});

	int32 Payload = 0;
	std::string Name;
	// -2 is neither a registered version nor the -1 for an absent one, so it would reveal a
	// callback that never ran.
	int32 SeenVersion = -2;
	int32 SeenOther = -2;
	const bool bLoaded = FVersionedArchive::Load(Saved, [&](FArchive& Ar) {
		Ar.UsingCustomVersion(TestVersionGuid);
		SeenVersion = Ar.CustomVer(TestVersionGuid);
		SeenOther = Ar.CustomVer(OtherVersionGuid);
		Ar << Payload << Name;
	});
	EXPECT_TRUE(bLoaded);
	EXPECT_EQ(Payload, 1234);
	EXPECT_EQ(Name, "body");
	EXPECT_EQ(SeenVersion, 3);
	// OtherVersionGuid is registered as 12 in this process, but the saved body did not use it, so
	// its table has no entry.
	EXPECT_EQ(SeenOther, -1);

	// Data written by an older program: its table says version 1, whatever the running program registers.
	std::vector<uint8> Older;
	{
		FMemoryWriter Writer(Older);
		// Copied into locals because operator<< takes a modifiable reference. The bytes end after
		// the table, which leaves an empty body for the loads below.
		uint32 Magic = FVersionedArchive::Magic;
		uint32 Layout = FVersionedArchive::LayoutVersion;
		FCustomVersionContainer Table;
		Table.SetVersion(TestVersionGuid, 1, "TestVer");
		Writer << Magic << Layout;
		Table.Serialize(Writer);
	}
	EXPECT_TRUE(FVersionedArchive::Load(Older, [&](FArchive& Ar) { SeenVersion = Ar.CustomVer(TestVersionGuid); }));
	EXPECT_EQ(SeenVersion, 1);

	// A body that reads past its data fails the load.
	EXPECT_FALSE(FVersionedArchive::Load(Older, [](FArchive& Ar) {
		int64 Missing = 0;
		Ar << Missing;
	}));
}

TEST(VersionedArchive, CorruptHeadersAreRefusedWithoutRunningTheBody)
{
	auto Header = [](uint32 Magic, uint32 Layout, std::initializer_list<uint8> Rest) {
		std::vector<uint8> Data;
		FMemoryWriter Writer(Data);
		Writer << Magic << Layout;
		std::vector<uint8> Tail(Rest);
		// Writes the bytes raw; streaming the vector with operator<< would put an element count in
		// front of them.
		Writer.Serialize(Tail.data(), int64(Tail.size()));
		return Data;
	};
	std::vector<uint8> Duplicate;
	{
		FMemoryWriter Writer(Duplicate);
		uint32 Magic = FVersionedArchive::Magic;
		uint32 Layout = FVersionedArchive::LayoutVersion;
		int32 Count = 2;
		FGuid Key = TestVersionGuid;
		int32 Version = 1;
		std::string Name = "TestVer";
		// This spells out a table: a count, then for each entry the key, the version number and
		// the name. Here both entries have the same key.
		Writer << Magic << Layout << Count << Key << Version << Name << Key << Version << Name;
	}
	struct FCase
	{
		const char* Name;
		std::vector<uint8> Data;
	};
	// The truncated entry has a count of 1, a full 16-byte key and version 1, then a name length
	// of 200 with no characters after it.
	const FCase Cases[] = {
		{"empty", {}},
		{"wrong magic", Header(0x12345678, FVersionedArchive::LayoutVersion, {0, 0, 0, 0})},
		{"future layout", Header(FVersionedArchive::Magic, 99, {0, 0, 0, 0})},
		{"no table", Header(FVersionedArchive::Magic, FVersionedArchive::LayoutVersion, {})},
		{"huge table count", Header(FVersionedArchive::Magic, FVersionedArchive::LayoutVersion, {0xFF, 0xFF, 0xFF, 0x7F})},
		{"truncated entry",
			Header(FVersionedArchive::Magic, FVersionedArchive::LayoutVersion,
				{1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 1, 0, 0, 0, 200, 0, 0, 0})},
		{"duplicate key", Duplicate},
	};
	for (const FCase& Case : Cases)
	{
		FLogCapture Capture;
		// Tracked apart from the result, because Load also returns false when a body has run and
		// read past its data.
		bool bBodyRan = false;
		EXPECT_FALSE(FVersionedArchive::Load(Case.Data, [&](FArchive&) { bBodyRan = true; })) << Case.Name;
		EXPECT_FALSE(bBodyRan) << Case.Name;
	}
}
