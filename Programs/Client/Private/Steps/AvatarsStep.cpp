// Avatars through the content's avatar screen: lists the player's avatars, creates one (or, on an account that
// holds as many as it may, takes the oldest of the avatars this step made in earlier sessions), lists again,
// renames it, stores a colour record for it and lists again to read the colours back. Each stage waits for the
// screen to be told the outcome by the avatar manager. Main client only.
// Summary: created, reused (an earlier session's test avatar was taken because the account is full), listed
// (avatars in the list after creating), renamed, coloursEqual (the 452-byte image read back equals the one
// stored), avatarId.
#include "ClientStep.h"
#include "Content/AvatarScreen.h"
#include "Content/PlayersContent.h"
#include "Peer/PeerSummary.h"

#include "Avatars/AvatarDataManager.h"
#include "Misc/Guid.h"

#include <algorithm>
#include <cctype>

namespace
{
// The backend keeps at most this many avatars per account and refuses to create more.
constexpr size_t MaxAvatarsPerAccount = 100;
constexpr std::string_view CreatedPrefix = "Bramble ";
constexpr std::string_view RenamedPrefix = "Renamed ";
constexpr size_t SuffixLength = 8;
static_assert(CreatedPrefix.size() == RenamedPrefix.size());

// "Bramble 1A2B3C4D" or "Renamed 1A2B3C4D": a name this step gives; the player's own avatars are never taken.
bool IsTestAvatarName(const std::string& Name)
{
	const std::string_view View(Name);
	if (View.size() != CreatedPrefix.size() + SuffixLength || !(View.starts_with(CreatedPrefix) || View.starts_with(RenamedPrefix)))
	{
		return false;
	}
	return std::all_of(View.begin() + CreatedPrefix.size(), View.end(),
		[](char C) { return std::isxdigit(static_cast<unsigned char>(C)) != 0; });
}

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
		Context.Figures->SetBoolField("reused", false);
		Suffix = FGuid::NewGuid().ToString().substr(0, SuffixLength);
		Content.GetAvatarManager()->FetchAvatars();
		Stage = EStage::Surveying;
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
		case EStage::Surveying:
		{
			if (!Expect(Context, Event, "fetched", bSuccess))
			{
				return EClientStepStatus::Failed;
			}
			const std::vector<FAvatarMetadata> Avatars = Manager->GetFetchedAvatars();
			if (Avatars.size() < MaxAvatarsPerAccount)
			{
				Manager->CreateAvatar(std::string(CreatedPrefix) + Suffix);
				Stage = EStage::Creating;
				return EClientStepStatus::Running;
			}
			// A full account: every session would fail to create one more, so this one goes on with the oldest
			// avatar an earlier session of this step made.
			const FAvatarMetadata* Oldest = nullptr;
			for (const FAvatarMetadata& Avatar : Avatars)
			{
				if (IsTestAvatarName(Avatar.AvatarName) && (Oldest == nullptr || Avatar.ID < Oldest->ID))
				{
					Oldest = &Avatar;
				}
			}
			Context.Figures->SetNumberField("listed", static_cast<int64>(Avatars.size()));
			if (Oldest == nullptr)
			{
				Context.Error = "the account holds " + std::to_string(Avatars.size()) +
					" avatars, as many as it may, and none of them is a test avatar of an earlier session to take instead";
				return EClientStepStatus::Failed;
			}
			Context.Figures->SetBoolField("reused", true);
			return Rename(Context, *Manager, Oldest->ID);
		}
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
				[this](const FAvatarMetadata& Avatar) { return Avatar.AvatarName == std::string(CreatedPrefix) + Suffix; });
			if (Created == Avatars.end())
			{
				Context.Error = "the new avatar is not in the list";
				return EClientStepStatus::Failed;
			}
			return Rename(Context, *Manager, Created->ID);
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
			const bool bRenamed = Found != Avatars.end() && Found->AvatarName == std::string(RenamedPrefix) + Suffix;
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
		Surveying,
		Creating,
		Listing,
		Renaming,
		Colouring,
		ReadingBack,
	};

	EClientStepStatus Rename(FClientStepContext& Context, AAvatarDataManager& Manager, int64 ID)
	{
		AvatarID = ID;
		Context.Figures->SetNumberField("avatarId", AvatarID);
		Manager.UpdateAvatarName(AvatarID, std::string(RenamedPrefix) + Suffix);
		Stage = EStage::Renaming;
		return EClientStepStatus::Running;
	}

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

	EStage Stage = EStage::Surveying;
	size_t EventsSeen = 0;
	std::string Suffix;
	int64 AvatarID = 0;
	FColorSlotsSaveData Stored;
};
} // namespace

// After the relay (110): the avatar queries need the bearer token of the sign-in.
REGISTER_CLIENT_STEP(FAvatarsStep, 130)
