// Avatars through the content's avatar screen: creates an avatar, lists the player's avatars, renames the newest,
// stores a colour record for it and lists again to read the colours back. Each stage waits for the screen to be
// told the outcome by the avatar manager. Main client only.
// Summary: created, listed (avatars in the first list), renamed, coloursEqual (the 452-byte image read back equals
// the one stored), avatarId.
#include "ClientStep.h"
#include "Content/AvatarScreen.h"
#include "Content/PlayersContent.h"
#include "Peer/PeerSummary.h"

#include "Avatars/AvatarDataManager.h"
#include "Misc/Guid.h"

#include <algorithm>

namespace
{
class FAvatarsStep final : public FClientStep
{
public:
	std::string GetName() const override { return "avatars"; }
	bool RunsFor(const FClientFlags& Flags) const override { return !PeerSummary::IsBot(Flags); }
	double GetTimeoutSeconds() const override { return 30.0; }

	EClientStepStatus Start(FClientStepContext& Context) override
	{
		FPlayersContent& Content = FPlayersContent::Get();
		if (!Content.Wire(Context.GameInstance, Context.World, Context.Error))
		{
			return EClientStepStatus::Failed;
		}
		Context.Figures->SetBoolField("created", false);
		Context.Figures->SetBoolField("renamed", false);
		Context.Figures->SetBoolField("coloursEqual", false);
		Suffix = FGuid::NewGuid().ToString().substr(0, 8);
		Content.GetAvatarManager()->CreateAvatar("Bramble " + Suffix);
		Stage = EStage::Creating;
		return EClientStepStatus::Running;
	}

	EClientStepStatus Tick(FClientStepContext& Context, float DeltaSeconds) override
	{
		FPlayersContent& Content = FPlayersContent::Get();
		AAvatarDataManager* Manager = Content.GetAvatarManager();
		UAvatarScreen* Screen = Content.GetAvatarScreen();
		if (Manager == nullptr || Screen == nullptr)
		{
			Context.Error = "the avatar manager is gone";
			return EClientStepStatus::Failed;
		}
		if (Screen->Events.size() <= EventsSeen)
		{
			return EClientStepStatus::Running;
		}
		const auto [Event, bSuccess] = Screen->Events[EventsSeen++];
		switch (Stage)
		{
		case EStage::Creating:
			if (!Expect(Context, Event, "created", bSuccess))
			{
				return EClientStepStatus::Failed;
			}
			Context.Figures->SetBoolField("created", true);
			Manager->FetchAvatars();
			Stage = EStage::Listing;
			return EClientStepStatus::Running;
		case EStage::Listing:
		{
			if (!Expect(Context, Event, "fetched", bSuccess))
			{
				return EClientStepStatus::Failed;
			}
			const std::vector<FAvatarMetadata> Avatars = Manager->GetFetchedAvatars();
			Context.Figures->SetNumberField("listed", static_cast<int64>(Avatars.size()));
			const auto Created = std::find_if(Avatars.begin(), Avatars.end(),
				[this](const FAvatarMetadata& Avatar) { return Avatar.AvatarName == "Bramble " + Suffix; });
			if (Created == Avatars.end())
			{
				Context.Error = "the new avatar is not in the list";
				return EClientStepStatus::Failed;
			}
			AvatarID = Created->ID;
			Context.Figures->SetNumberField("avatarId", AvatarID);
			Manager->UpdateAvatarName(AvatarID, "Renamed " + Suffix);
			Stage = EStage::Renaming;
			return EClientStepStatus::Running;
		}
		case EStage::Renaming:
			if (!Expect(Context, Event, "nameUpdated", bSuccess))
			{
				return EClientStepStatus::Failed;
			}
			Context.Figures->SetBoolField("renamed", true);
			for (size_t Index = 0; Index < FColorSlotsSaveData::NumColors; ++Index)
			{
				const float Step = static_cast<float>(Index) / static_cast<float>(FColorSlotsSaveData::NumColors);
				Stored.Colors[Index] = FLinearColor(Step, 1.0f - Step, 0.25f + Step * 0.5f, 1.0f);
			}
			Manager->UpdateAvatarState(AvatarID, Stored);
			Stage = EStage::Colouring;
			return EClientStepStatus::Running;
		case EStage::Colouring:
			if (!Expect(Context, Event, "stateUpdated", bSuccess))
			{
				return EClientStepStatus::Failed;
			}
			Manager->FetchAvatars();
			Stage = EStage::ReadingBack;
			return EClientStepStatus::Running;
		case EStage::ReadingBack:
		{
			if (!Expect(Context, Event, "fetched", bSuccess))
			{
				return EClientStepStatus::Failed;
			}
			const std::vector<FAvatarMetadata> Avatars = Manager->GetFetchedAvatars();
			const auto Found =
				std::find_if(Avatars.begin(), Avatars.end(), [this](const FAvatarMetadata& Avatar) { return Avatar.ID == AvatarID; });
			const bool bRenamed = Found != Avatars.end() && Found->AvatarName == "Renamed " + Suffix;
			const bool bEqual = Found != Avatars.end() && Found->PublicState.ToImage() == Stored.ToImage();
			Context.Figures->SetBoolField("renamed", bRenamed);
			Context.Figures->SetBoolField("coloursEqual", bEqual);
			if (!bRenamed || !bEqual)
			{
				Context.Error = bRenamed ? "the colours read back differ from those stored" : "the new name did not come back";
				return EClientStepStatus::Failed;
			}
			return EClientStepStatus::Succeeded;
		}
		}
		return EClientStepStatus::Failed;
	}

private:
	enum class EStage : uint8
	{
		Creating,
		Listing,
		Renaming,
		Colouring,
		ReadingBack,
	};

	static bool Expect(FClientStepContext& Context, const std::string& Event, const char* Wanted, bool bSuccess)
	{
		if (Event != Wanted || !bSuccess)
		{
			Context.Error =
				"the avatar screen was told " + Event + (bSuccess ? " (success)" : " (failure)") + " while waiting for " + Wanted;
			return false;
		}
		return true;
	}

	EStage Stage = EStage::Creating;
	size_t EventsSeen = 0;
	std::string Suffix;
	int64 AvatarID = 0;
	FColorSlotsSaveData Stored;
};
} // namespace

// After the relay (110): the avatar queries need the bearer token of the sign-in.
REGISTER_CLIENT_STEP(FAvatarsStep, 130)
