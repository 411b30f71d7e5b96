// Other players: places the player managers (the content's wiring), and on the main client three wandering
// characters whose updates it starts; then follows every remote player as this client draws it. On the main client
// (with --peer-summary) it ends when the second player's summary appears: the bot's reported path is compared with
// where this client drew it, after adding back the instance's 89 / 45 unit offset and the origin offset, over
// matching times of the monotonic clock. On the bot it follows the others for as long as the bot's session runs.
// Summary: updatesReceived, remoteSeen (distinct remote ids), timeouts, remote (each {id, location, animState} as
// drawn in the last frame), wanderersAnnounced, and on the main client meanPositionErrorCm and matchedSamples.
// ok only when the bot was seen and followed within 100 cm mean error (on the bot: when it drew another player).
// It holds the main client's session open; the bot's ends with the bot's walk.
#include "ClientStep.h"
#include "Content/PlayersContent.h"
#include "Peer/PeerSummary.h"
#include "Peer/PeerWalk.h"

#include "Engine/World.h"
#include "Player/NonAuthClients/NPC_Manager.h"
#include "Player/NonAuthClients/TroupeInstanceManager.h"
#include "Voxels/Core/ChunkSpace.h"
#include "Voxels/Core/VoxelWorldSubsystem.h"

#include <unordered_map>

namespace
{
class FPlayersStep final : public FClientStep
{
public:
	static constexpr double MaxMeanErrorCm = 100.0;
	static constexpr double PeerPollSeconds = 0.5;
	static constexpr size_t MaxSamplesPerPlayer = 20000;

	std::string GetName() const override { return "players"; }
	bool RunsFor(const FClientFlags& Flags) const override { return PeerSummary::IsBot(Flags) || !PeerSummary::GetPath(Flags).empty(); }
	bool RunsInParallel() const override { return true; }
	// Before Start the role is not known yet, but a step that has not started holds the session anyway.
	bool HoldsSession() const override { return !bBot; }
	// On the bot it runs as long as the session does, however long the bot's other steps take.
	double GetTimeoutSeconds() const override { return bBot ? 0.0 : 180.0; }

	EClientStepStatus Start(FClientStepContext& Context) override
	{
		bBot = PeerSummary::IsBot(*Context.Flags);
		FPlayersContent& Content = FPlayersContent::Get();
		if (!Content.Wire(Context.GameInstance, Context.World, Context.Error))
		{
			return EClientStepStatus::Failed;
		}
		if (!bBot)
		{
			Content.PlaceWanderers(FPeerWalk::Centre());
		}
		return EClientStepStatus::Running;
	}

	EClientStepStatus Tick(FClientStepContext& Context, float DeltaSeconds) override
	{
		Sample(Context);
		Record(Context);
		if (bBot)
		{
			return EClientStepStatus::Running;
		}
		SincePoll += DeltaSeconds;
		if (SincePoll < PeerPollSeconds)
		{
			return EClientStepStatus::Running;
		}
		SincePoll = 0.0;
		const std::shared_ptr<FJsonObject> Walk = PeerSummary::ReadStep(*Context.Flags, "botWalk");
		if (!Walk)
		{
			return EClientStepStatus::Running;
		}
		return Judge(Context, *Walk);
	}

	EClientStepStatus Stop(FClientStepContext& Context) override
	{
		Record(Context);
		if (bBot && SeenFrames > 0)
		{
			return EClientStepStatus::Succeeded;
		}
		Context.Error = bBot ? "no other player was drawn" : "the second player's summary did not appear";
		return EClientStepStatus::Failed;
	}

private:
	void Sample(FClientStepContext& Context)
	{
		const ATroupeInstanceManager* Instances = FPlayersContent::Get().GetInstanceManager();
		if (Instances == nullptr)
		{
			return;
		}
		Instances->GetRemoteInstanceViews(LastViews);
		if (LastViews.empty())
		{
			return;
		}
		++SeenFrames;
		FInt64Vector Origin(0, 0, 0);
		if (const UVoxelWorldSubsystem* Voxels = Context.World ? Context.World->GetSubsystem<UVoxelWorldSubsystem>() : nullptr)
		{
			Origin = Voxels->OriginOffset;
		}
		// The frame the instances were drawn in this frame (a teleport later in the frame has not reached them).
		Origin = Instances->GetDrawnOrigin(Origin);
		const FVector LocalToGlobal = FVector(0.0, 0.0, 0.0) - FChunkSpace::ChunkWorldOrigin(0, 0, 0, Origin);
		// The moment the instances were placed this frame, not now: drawing and the other steps come in between.
		const double Now = Instances->GetLastTickSeconds() > 0.0 ? Instances->GetLastTickSeconds() : FPeerWalk::MonotonicSeconds();
		for (const FRemoteInstanceView& View : LastViews)
		{
			std::vector<FPeerWalk::FTimedLocation>& Samples = Drawn[View.UUID];
			if (Samples.size() >= MaxSamplesPerPlayer)
			{
				continue;
			}
			const double Offset = View.bCrouch ? ATroupeInstanceManager::CrouchingOffset : ATroupeInstanceManager::StandingOffset;
			Samples.push_back({Now, View.DrawnLocation + FVector(0.0, 0.0, Offset) + LocalToGlobal});
		}
	}

	void Record(FClientStepContext& Context)
	{
		FPlayersContent& Content = FPlayersContent::Get();
		const ANPC_Manager* Remote = Content.GetNPCManager();
		const ATroupeInstanceManager* Instances = Content.GetInstanceManager();
		Context.Figures->SetNumberField("updatesReceived", Remote ? Remote->GetNumUpdatesAccepted() : 0);
		Context.Figures->SetNumberField("remoteSeen", Remote ? Remote->GetNumRemoteSeen() : 0);
		Context.Figures->SetNumberField("timeouts", Remote ? Remote->GetNumTimeouts() : 0);
		Context.Figures->SetNumberField("wanderersAnnounced", Instances ? Instances->GetNumLocalStatesAnnounced() : 0);
		Context.Figures->SetNumberField("wanderers", Instances ? static_cast<int64>(Instances->GetLocalInstances().size()) : 0);
		FJsonArray List;
		for (const FRemoteInstanceView& View : LastViews)
		{
			auto Entry = std::make_shared<FJsonObject>();
			Entry->SetStringField("id", View.UUID);
			FJsonArray Location;
			Location.push_back(std::make_shared<FJsonValueNumber>(View.DrawnLocation.X));
			Location.push_back(std::make_shared<FJsonValueNumber>(View.DrawnLocation.Y));
			Location.push_back(std::make_shared<FJsonValueNumber>(View.DrawnLocation.Z));
			Entry->SetArrayField("location", std::move(Location));
			Entry->SetStringField("animState", LexToString(View.AnimState));
			List.push_back(std::make_shared<FJsonValueObject>(Entry));
		}
		Context.Figures->SetArrayField("remote", std::move(List));
	}

	EClientStepStatus Judge(FClientStepContext& Context, const FJsonObject& Walk)
	{
		std::string BotId;
		const FJsonArray* PathField = nullptr;
		if (!Walk.TryGetStringField("id", BotId) || !Walk.TryGetArrayField("path", PathField) || PathField == nullptr)
		{
			Context.Error = "the second player's summary has no id or path";
			return EClientStepStatus::Failed;
		}
		Context.Figures->SetStringField("botId", BotId);
		const std::vector<FPeerWalk::FTimedLocation> Path = FPeerWalk::ReadPath(*PathField);
		std::vector<FPeerWalk::FTimedLocation> Followed;
		for (const auto& [Id, Samples] : Drawn)
		{
			if (FStringUtils::EqualsIgnoreCase(Id, BotId))
			{
				Followed.insert(Followed.end(), Samples.begin(), Samples.end());
			}
		}
		Context.Figures->SetBoolField("botSeen", !Followed.empty());
		const std::optional<FPeerWalk::FFollowError> Error = FPeerWalk::MeasureFollowError(Path, Followed);
		if (!Error)
		{
			Context.Error = Followed.empty() ? "the second player was never drawn" : "no drawn sample falls inside the bot's path";
			return EClientStepStatus::Failed;
		}
		Context.Figures->SetNumberField("meanPositionErrorCm", Error->MeanDistance);
		Context.Figures->SetNumberField("matchedSamples", Error->Matched);
		if (!(Error->MeanDistance <= MaxMeanErrorCm))
		{
			Context.Error = "the second player was drawn too far from its path";
			return EClientStepStatus::Failed;
		}
		return EClientStepStatus::Succeeded;
	}

	bool bBot = false;
	double SincePoll = 0.0;
	int64 SeenFrames = 0;
	std::vector<FRemoteInstanceView> LastViews;
	std::unordered_map<std::string, std::vector<FPeerWalk::FTimedLocation>> Drawn;
};
} // namespace

// Right after sign-in (100), before the relay opens, so no update arrives before the managers exist.
REGISTER_CLIENT_STEP(FPlayersStep, 105)
