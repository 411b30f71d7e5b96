/*
 * Checks how avatar colours are turned into bytes and Base64 text and back, which server answers
 * count as success, and how the results reach a widget. Byte fixtures are built by hand instead of
 * by the code under test, so an encoder and decoder sharing the same mistake cannot agree with
 * each other unnoticed. The answer rules are called directly on parsed JSON, without a world. The
 * event test needs a begun world and a spawned manager: a handler queues its event, and the test
 * drains the game-thread queue before it looks at what the widget recorded.
 */
#include "Async/TaskGraphInterfaces.h"
#include "Avatars/AvatarDataManager.h"
#include "Avatars/AvatarNotificationInterface.h"
#include "Engine/World.h"
#include "Misc/Base64.h"
#include "Serialization/JsonSerializer.h"

#include <gtest/gtest.h>

#include <utility>

namespace
{
// Keeps the events in one list, so a test can compare their order as well as their results.
class URecordingAvatarScreen : public UObject, public IAvatarNotificationInterface
{
	GENERATED_CLASS(URecordingAvatarScreen, UObject)

public:
	std::vector<std::pair<std::string, bool>> Events;
	void OnAvatarCreated_Implementation(bool bSuccess) override { Events.emplace_back("created", bSuccess); }
	void OnAvatarsFetched_Implementation(bool bSuccess) override { Events.emplace_back("fetched", bSuccess); }
	void OnAvatarNameUpdated_Implementation(bool bSuccess) override { Events.emplace_back("nameUpdated", bSuccess); }
	void OnAvatarStateUpdated_Implementation(bool bSuccess) override { Events.emplace_back("stateUpdated", bSuccess); }
};

// A live object without the avatar interface, for the case where the widget cannot receive events.
class UPlainObject : public UObject
{
	GENERATED_CLASS(UPlainObject, UObject)
};

// A malformed literal fails the test through EXPECT_TRUE but does not end it, so the caller still
// goes on with whatever Object holds.
std::shared_ptr<FJsonObject> Parse(const std::string& Text)
{
	std::shared_ptr<FJsonObject> Object;
	EXPECT_TRUE(FJsonSerializer::Deserialize(Text, Object));
	return Object;
}

// By hand: version, three zero bytes, then each colour's four floats little-endian (1.0f is 00 00 80 3F).
std::vector<uint8> HandImage(uint8 Version, const std::vector<std::vector<uint8>>& FirstColours)
{
	std::vector<uint8> Image = {Version, 0, 0, 0};
	// Slots beyond FirstColours are filled with opaque white, so a test spells out only the ones
	// it changes. The size stays 4 + 28 * 16 = 452 bytes.
	for (size_t Colour = 0; Colour < 28; ++Colour)
	{
		const std::vector<uint8> One = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F};
		const std::vector<uint8>& Bytes = Colour < FirstColours.size() ? FirstColours[Colour] : One;
		Image.insert(Image.end(), Bytes.begin(), Bytes.end());
	}
	return Image;
}
} // namespace

IMPLEMENT_CLASS(URecordingAvatarScreen);
IMPLEMENT_CLASS(UPlainObject);

TEST(AvatarDataManagerTests, ColourImageMatchesTheHandWrittenFixture)
{
	const FColorSlotsSaveData Defaults;
	const std::string Text = Defaults.ToPublicState();
	// Base64 writes 4 characters for each started group of 3 bytes: 452 bytes make 151 groups,
	// hence 604 characters.
	EXPECT_EQ(Text.size(), 604u);
	EXPECT_EQ(Text.substr(0, 24), "AQAAAAAAgD8AAIA/AACAPwAA");
	std::vector<uint8> Decoded;
	ASSERT_TRUE(FBase64::Decode(Text, Decoded));
	EXPECT_EQ(Decoded, HandImage(1, {}));

	FColorSlotsSaveData Coloured;
	Coloured.Version = 2;
	// Head (0.5, 0.25, 0, 1), neck band (-2, 0.75, 1, 0).
	Coloured.Colors[0] = FLinearColor(0.5f, 0.25f, 0.0f, 1.0f);
	// The -2 shows that components outside 0 to 1 are stored as they are, not clamped.
	Coloured.Colors[1] = FLinearColor(-2.0f, 0.75f, 1.0f, 0.0f);
	const std::vector<uint8> Expected = HandImage(2,
		{
			{0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F},
			{0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x40, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00},
		});
	EXPECT_EQ(Coloured.ToImage(), Expected);
	EXPECT_TRUE(FColorSlotsSaveData::FromPublicState(FBase64::Encode(Expected)) == Coloured);
}

TEST(AvatarDataManagerTests, PublicStateDecodingKeepsDefaultsUnlessWhole)
{
	FColorSlotsSaveData Coloured;
	// The last slot is the one changed, so a decoder that lost the end of a whole image would
	// return the defaults and fail the 452-byte case.
	Coloured.Colors[27] = FLinearColor(0.1f, 0.2f, 0.3f, 0.4f);
	std::vector<uint8> Long = Coloured.ToImage();
	Long.push_back(0xAB);
	std::vector<uint8> Short = Coloured.ToImage();
	Short.pop_back();
	struct FCase
	{
		const char* Name;
		std::string Text;
		bool bDefaults;
	};
	const FCase Cases[] = {
		{"empty", "", true},
		{"not Base64", "***", true},
		{"451 bytes", FBase64::Encode(Short), true},
		{"452 bytes", Coloured.ToPublicState(), false},
		{"453 bytes give their first 452", FBase64::Encode(Long), false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FColorSlotsSaveData Decoded = FColorSlotsSaveData::FromPublicState(Case.Text);
		// A rejected text must give the complete default set, not a mix of defaults and the bytes
		// that could be read.
		EXPECT_TRUE(Decoded == (Case.bDefaults ? FColorSlotsSaveData() : Coloured));
	}
}

TEST(AvatarDataManagerTests, AnswerRules)
{
	EXPECT_TRUE(AAvatarDataManager::EvaluateCreateAvatar(Parse(R"({"data":{"createAvatar":{"avatarId":"1"}}})")));
	EXPECT_FALSE(AAvatarDataManager::EvaluateCreateAvatar(Parse(R"({"data":{"createAvatar":null}})")));
	EXPECT_FALSE(AAvatarDataManager::EvaluateCreateAvatar(nullptr));

	std::vector<FAvatarMetadata> Avatars;
	// An empty list is a successful answer; the missing myAvatars field further down is a failed
	// one.
	EXPECT_TRUE(AAvatarDataManager::EvaluateMyAvatars(Parse(R"({"data":{"myAvatars":[]}})"), Avatars));
	EXPECT_TRUE(Avatars.empty());
	EXPECT_TRUE(AAvatarDataManager::EvaluateMyAvatars(
		Parse(
			R"({"data":{"myAvatars":[{"avatarId":"9007199254740993","name":"A"},{"name":"no id"},7,{"avatarId":"-4","publicState":"AAAA"}]}})"),
		Avatars));
	// The entry without an id and the bare 7 are skipped without failing the whole answer, so two
	// of the four remain.
	ASSERT_EQ(Avatars.size(), 2u);
	// This id is 2^53 + 1, which a double cannot hold: read as a floating-point number it would
	// come back as 9007199254740992.
	EXPECT_EQ(Avatars[0].ID, 9007199254740993LL);
	EXPECT_EQ(Avatars[0].AvatarName, "A");
	EXPECT_EQ(Avatars[1].ID, -4);
	EXPECT_EQ(Avatars[1].AvatarName, "");
	// "AAAA" decodes to three bytes, far short of a whole image, so the avatar keeps the default
	// colours and stays in the list.
	EXPECT_TRUE(Avatars[1].PublicState == FColorSlotsSaveData());
	EXPECT_FALSE(AAvatarDataManager::EvaluateMyAvatars(Parse(R"({"data":{}})"), Avatars));

	EXPECT_TRUE(AAvatarDataManager::EvaluateUpdateAvatar(Parse(R"({"data":{"updateAvatar":{"avatarId":"3","name":"B"}}})")));
	EXPECT_FALSE(AAvatarDataManager::EvaluateUpdateAvatar(Parse(R"({"data":{"updateAvatar":{"avatarId":"3","name":""}}})")));
	// "AQ==" is a single byte and no complete image, yet it passes: this rule does not require a
	// decodable state, while the empty text below is refused.
	EXPECT_TRUE(AAvatarDataManager::EvaluateUpdateAvatarState(Parse(R"({"data":{"updateAvatarState":{"publicState":"AQ=="}}})")));
	EXPECT_FALSE(AAvatarDataManager::EvaluateUpdateAvatarState(Parse(R"({"data":{"updateAvatarState":{"publicState":""}}})")));
}

TEST(AvatarDataManagerTests, EventsReachOnlyALiveWidgetWithTheInterface)
{
	UWorld* World = UWorld::CreateWorld(EWorldType::Game, nullptr, "AvatarTestWorld", {});
	World->BeginPlay();
	AAvatarDataManager* Manager = World->SpawnActor<AAvatarDataManager>();
	const std::shared_ptr<FJsonObject> Created = Parse(R"({"data":{"createAvatar":{"avatarId":"1"}}})");

	// No widget: handled, nothing raised.
	Manager->HandleCreateAvatarResponse(Created);
	FTaskGraphInterface::Get().ProcessGameThreadTasks();

	URecordingAvatarScreen* Screen = NewObject<URecordingAvatarScreen>(Manager);
	Manager->SetAvatarCreatorWidget(Screen);
	Manager->HandleCreateAvatarResponse(Created);
	Manager->HandleMyAvatarsResponse(Parse(R"({"data":{"myAvatars":[{"avatarId":"5"}]}})"));
	// Raised on the game thread, not by the handler itself.
	EXPECT_TRUE(Screen->Events.empty());
	FTaskGraphInterface::Get().ProcessGameThreadTasks();
	const std::vector<std::pair<std::string, bool>> Expected = {{"created", true}, {"fetched", true}};
	EXPECT_EQ(Screen->Events, Expected);
	ASSERT_EQ(Manager->GetFetchedAvatars().size(), 1u);
	EXPECT_EQ(Manager->GetFetchedAvatars()[0].ID, 5);

	// Destroyed between the answer and the game-thread task.
	Manager->HandleUpdateAvatarResponse(nullptr);
	// The event is already queued at this point, so the task has to find out when it runs that its
	// widget is gone.
	Screen->ConditionalBeginDestroy();
	FTaskGraphInterface::Get().ProcessGameThreadTasks();

	UPlainObject* Plain = NewObject<UPlainObject>(Manager);
	Manager->SetAvatarCreatorWidget(Plain);
	Manager->HandleUpdateAvatarStateResponse(nullptr);
	FTaskGraphInterface::Get().ProcessGameThreadTasks();
	// The queue is drained before this, so no task queued above is left to run after the manager's
	// world is destroyed.
	World->DestroyWorld();
}
