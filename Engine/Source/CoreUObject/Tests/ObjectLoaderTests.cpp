/*
 * Loads assets from text files in a temporary content directory and checks what LoadObject
 * returns, caches, refuses and logs. An object path is turned into a .json filename, and the
 * loader registered for the class fills the new object from the file's text. The fixture writes
 * the files and points FObjectLoader at them before each test. Loaded objects stay findable by
 * path until destroyed, so tests end them explicitly or through their outer to keep one test's
 * objects out of the next.
 */
#include "TestObjects.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>

namespace
{
// A data asset whose loader parses its JSON with nlohmann (which throws on malformed text).
class UTestDataAsset : public UObject
{
	GENERATED_CLASS(UTestDataAsset, UObject)

public:
	std::string Title;
	int32 Count = 0;
	bool bPostLoaded = false;
	void PostLoad() override
	{
		Super::PostLoad();
		// Lets a test see that the loading path called this hook, which the loader lambda itself
		// does not do.
		bPostLoaded = true;
	}
};

class UTestAbstractAsset : public UObject
{
	GENERATED_CLASS(UTestAbstractAsset, UObject)

public:
	// Being pure virtual, this prevents the class from being instantiated, hence the abstract form
	// of the registration macro below.
	virtual std::string Describe() const = 0;
};

class UTestConcreteAsset : public UTestAbstractAsset
{
	GENERATED_CLASS(UTestConcreteAsset, UTestAbstractAsset)

public:
	std::string Text;
	std::string Describe() const override { return Text; }
};

// A complete, registered class without an asset loader, so a load request for it has to be
// refused.
class UTestNoLoader : public UObject
{
	GENERATED_CLASS(UTestNoLoader, UObject)
};
} // namespace

IMPLEMENT_CLASS(UTestDataAsset);
IMPLEMENT_ABSTRACT_CLASS(UTestAbstractAsset);
IMPLEMENT_CLASS(UTestConcreteAsset);
IMPLEMENT_CLASS(UTestNoLoader);

REGISTER_ASSET_LOADER(UTestDataAsset, [](UTestDataAsset& Asset, const std::string& Text) -> bool {
	// Throws on text that is not JSON. That exception and the false returned below must both end
	// as a null result with a "malformed" log line.
	const nlohmann::json Json = nlohmann::json::parse(Text);
	if (!Json.is_object() || !Json.contains("Title"))
	{
		return false;
	}
	Asset.Title = Json.at("Title").get<std::string>();
	// A missing Count falls back to 0, so only Title is required.
	Asset.Count = Json.value("Count", 0);
	return true;
});

REGISTER_ASSET_LOADER(UTestConcreteAsset, [](UTestConcreteAsset& Asset, const std::string& Text) -> bool {
	// Takes the text as it is, so this asset's file need not contain JSON despite its extension.
	Asset.Text = Text;
	return true;
});

class ObjectLoaderTest : public testing::Test
{
protected:
	void SetUp() override
	{
		// Must be a writable array: mkdtemp replaces the X characters in place with the name it
		// creates.
		char Template[] = "/tmp/bw-loader-XXXXXX";
		ASSERT_NE(mkdtemp(Template), nullptr);
		Root = Template;
		FObjectLoader::SetContentDirForTesting(Root.string());
		Write("Core/Test/DA_Fixture.json", R"({"Title":"Fixture","Count":3})");
		// Cut off after the key, so parsing throws. The next file parses but has no Title, so the
		// loader returns false instead.
		Write("Core/Test/DA_Broken.json", R"({"Title": )");
		Write("Core/Test/DA_NoTitle.json", R"({"Count": 1})");
		Write("Engine/BasicShapes/Cylinder.json", R"({"Title":"Cylinder"})");
		Write("Abstract/A_Thing.json", "thing text");
	}
	void TearDown() override
	{
		FObjectLoader::SetContentDirForTesting("");
		std::filesystem::remove_all(Root);
	}
	void Write(const std::string& Relative, const std::string& Text)
	{
		const std::filesystem::path Path = Root / Relative;
		std::filesystem::create_directories(Path.parent_path());
		// ASSERT macros need a function returning void, and a failure here leaves only Write, not
		// the calling test.
		ASSERT_TRUE(FFileHelper::SaveStringToFile(Text, Path.string()));
	}

	std::filesystem::path Root;
};

TEST_F(ObjectLoaderTest, LoadsThroughTheClassLoaderAndCachesByPath)
{
	// /Game stands for the content directory itself, so this reads Core/Test/DA_Fixture.json. The
	// part after the dot is the object's name.
	UTestDataAsset* Asset = LoadObject<UTestDataAsset>(nullptr, "/Game/Core/Test/DA_Fixture.DA_Fixture");
	ASSERT_NE(Asset, nullptr);
	EXPECT_EQ(Asset->Title, "Fixture");
	EXPECT_EQ(Asset->Count, 3);
	EXPECT_TRUE(Asset->bPostLoaded);
	EXPECT_EQ(Asset->GetName(), "DA_Fixture");
	EXPECT_TRUE(Asset->HasAnyFlags(RF_WasLoaded));
	// No outer was passed, and the transient package takes that place.
	EXPECT_EQ(Asset->GetOuter(), GetTransientPackage());

	// Comparing pointers proves that the loaded object is reused; a second read of the file would
	// give an equal but separate object.
	EXPECT_EQ(LoadObject<UTestDataAsset>(nullptr, "/Game/Core/Test/DA_Fixture.DA_Fixture"), Asset);
	// The short form names the same object.
	EXPECT_EQ(LoadObject<UTestDataAsset>(nullptr, "/Game/Core/Test/DA_Fixture"), Asset);
	EXPECT_EQ(FindObject<UTestDataAsset>(nullptr, "/Game/Core/Test/DA_Fixture.DA_Fixture"), Asset);
	// A request for a base class accepts the cached object of a derived class.
	EXPECT_EQ(LoadObject<UObject>(nullptr, "/Game/Core/Test/DA_Fixture.DA_Fixture"), Asset);

	// Once the object is gone, the next load reads the file again.
	Asset->ConditionalBeginDestroy();
	Write("Core/Test/DA_Fixture.json", R"({"Title":"Rewritten"})");
	UTestDataAsset* Reloaded = LoadObject<UTestDataAsset>(nullptr, "/Game/Core/Test/DA_Fixture.DA_Fixture");
	ASSERT_NE(Reloaded, nullptr);
	// The title is checked rather than the address, since a new object may occupy the memory of
	// the old one.
	EXPECT_EQ(Reloaded->Title, "Rewritten");
	Reloaded->ConditionalBeginDestroy();
}

TEST_F(ObjectLoaderTest, EngineAssetsLiveUnderContentEngineAndOutersAreKept)
{
	UTestObject* Outer = NewObject<UTestObject>();
	UTestDataAsset* Cylinder = LoadObject<UTestDataAsset>(Outer, "/Engine/BasicShapes/Cylinder.Cylinder");
	ASSERT_NE(Cylinder, nullptr);
	EXPECT_EQ(Cylinder->Title, "Cylinder");
	EXPECT_EQ(Cylinder->GetOuter(), Outer);
	std::string Filename;
	ASSERT_TRUE(FObjectLoader::ObjectPathToFilename("/Engine/BasicShapes/Cylinder.Cylinder", Filename));
	EXPECT_EQ(Filename, Root.string() + "/Engine/BasicShapes/Cylinder.json");
	// The fixture never writes this file: the conversion works on the path alone and does not need
	// the file to exist.
	ASSERT_TRUE(FObjectLoader::ObjectPathToFilename("/Game/Core/GraphQL/DA_Queries.DA_Queries", Filename));
	EXPECT_EQ(Filename, Root.string() + "/Core/GraphQL/DA_Queries.json");
	// Cylinder is not destroyed separately. Ending its outer must also make it unfindable by path.
	Outer->ConditionalBeginDestroy();
	EXPECT_EQ(FObjectLoader::FindLoadedObject("/Engine/BasicShapes/Cylinder.Cylinder"), nullptr);
}

TEST_F(ObjectLoaderTest, MissingMalformedAndRefusedAssetsGiveNullAndALogLine)
{
	struct FCase
	{
		const char* Path;
		const char* ExpectedLog;
	};
	// After the three file problems come the path rules: no "..", empty segment or backslash, a
	// known root after a leading slash, and at most one dot with a name behind it.
	const FCase Cases[] = {
		{"/Game/Core/Test/DA_Missing.DA_Missing", "Failed to find object"},
		{"/Game/Core/Test/DA_Broken.DA_Broken", "malformed"},
		{"/Game/Core/Test/DA_NoTitle.DA_NoTitle", "malformed"},
		{"/Game/../../etc/passwd.passwd", "not an object path"},
		{"/Game/Core/../Core/Test/DA_Fixture.DA_Fixture", "not an object path"},
		{"/Game//Test/DA_Fixture.DA_Fixture", "not an object path"},
		{"/Game/Core\\Test/DA_Fixture.DA_Fixture", "not an object path"},
		{"/Other/Core/Test/DA_Fixture.DA_Fixture", "not an object path"},
		{"Game/Core/Test/DA_Fixture.DA_Fixture", "not an object path"},
		{"/Game/Core/Test/DA_Fixture.", "not an object path"},
		{"/Game/Core/Test/DA_Fixture.A.B", "not an object path"},
		{"/Game", "not an object path"},
		{"", "not an object path"},
	};
	// Some cases fail only once the loader has been given an object to fill, so the live count
	// shows whether that object was disposed of.
	const int32 LiveBefore = GetNumLiveObjects();
	for (const FCase& Case : Cases)
	{
		// A new capture for each case keeps an earlier case's message from satisfying this one's
		// check.
		FLogCapture Capture;
		EXPECT_EQ(LoadObject<UTestDataAsset>(nullptr, Case.Path), nullptr) << Case.Path;
		EXPECT_TRUE(Capture.Contains(Case.ExpectedLog, "LogUObjectGlobals")) << Case.Path << "\n" << Capture.AllText();
	}
	// Failed loads leave nothing behind.
	EXPECT_EQ(GetNumLiveObjects(), LiveBefore);
}

TEST_F(ObjectLoaderTest, ClassMismatchesAndMissingLoadersAreRefused)
{
	FLogCapture Capture;
	UTestDataAsset* Asset = LoadObject<UTestDataAsset>(nullptr, "/Game/Core/Test/DA_Fixture.DA_Fixture");
	ASSERT_NE(Asset, nullptr);
	// The path is already loaded as another class, so the request yields null instead of a wrongly
	// typed pointer.
	EXPECT_EQ(LoadObject<UTestConcreteAsset>(nullptr, "/Game/Core/Test/DA_Fixture.DA_Fixture"), nullptr);
	EXPECT_TRUE(Capture.Contains("not a TestConcreteAsset"));
	EXPECT_EQ(LoadObject<UTestNoLoader>(nullptr, "/Game/Core/Test/DA_Fixture.DA_Fixture"), nullptr);
	// Nothing has loaded this path in the test, so the refusal comes from the missing loader and
	// not from a cached object of another class.
	EXPECT_EQ(LoadObject<UTestNoLoader>(nullptr, "/Game/Abstract/A_Thing.A_Thing"), nullptr);
	EXPECT_TRUE(Capture.Contains("no asset loader"));
	EXPECT_FALSE(FObjectLoader::HasLoader(UTestNoLoader::StaticClass()));
	Asset->ConditionalBeginDestroy();
}

TEST_F(ObjectLoaderTest, AnAbstractRequestMakesTheConcreteClassWithALoader)
{
	// The requested class cannot be instantiated, so the loader has to pick a derived class that
	// has one, here UTestConcreteAsset.
	UTestAbstractAsset* Thing = LoadObject<UTestAbstractAsset>(nullptr, "/Game/Abstract/A_Thing.A_Thing");
	ASSERT_NE(Thing, nullptr);
	EXPECT_EQ(Thing->GetClass(), UTestConcreteAsset::StaticClass());
	EXPECT_EQ(Thing->Describe(), "thing text");
	Thing->ConditionalBeginDestroy();
}
