// The second player's voxel changes (--bot only): every half second, for as long as its session runs, it changes
// the voxel of PeerEdit through the relay (message 51), alternating two types, so the main client sees another
// player's edit arrive in a chunk it holds. Runs in parallel with the walk and ends with the session. Summary: editsSent,
// editsConfirmed (the relay's answers, message 52).
#include "ClientStep.h"
#include "Peer/PeerEdit.h"
#include "Peer/PeerSummary.h"

#include "Engine/GameInstance.h"
#include "Network/Services/GameData/VoxelServiceSubsystem.h"

#include <memory>

namespace
{
class FBotVoxelEditStep final : public FClientStep
{
public:
	std::string GetName() const override { return "botVoxelEdit"; }
	bool RunsFor(const FClientFlags& Flags) const override { return PeerSummary::IsBot(Flags); }
	bool RunsInParallel() const override { return true; }
	double GetTimeoutSeconds() const override { return 0.0; }

	EClientStepStatus Start(FClientStepContext& Context) override
	{
		Service = UGameInstance::GetSubsystem<UVoxelServiceSubsystem>(Context.GameInstance);
		if (!Service)
		{
			Context.Error = "the voxel service is missing";
			return EClientStepStatus::Failed;
		}
		std::weak_ptr<int32> Weak = Confirmed;
		Service->OnVoxelUpdateResponse.AddLambda([Weak](int64 X, int64 Y, int64 Z, int32 Vx, int32 Vy, int32 Vz) {
			const std::shared_ptr<int32> Live = Weak.lock();
			if (Live && FInt64Vector(X, Y, Z) == PeerEdit::Chunk && FIntVector(Vx, Vy, Vz) == PeerEdit::Voxel)
			{
				++*Live;
			}
		});
		return EClientStepStatus::Running;
	}

	EClientStepStatus Tick(FClientStepContext& Context, float DeltaSeconds) override
	{
		SinceLast += DeltaSeconds;
		if (SinceLast >= PeerEdit::Interval && Service.IsValid())
		{
			SinceLast = 0.0;
			const uint8 Type = Sent % 2 == 0 ? PeerEdit::FirstType : PeerEdit::SecondType;
			Sent += Service->SendVoxelStateUpdateRequest(PeerEdit::Chunk.X, PeerEdit::Chunk.Y, PeerEdit::Chunk.Z, PeerEdit::Voxel.X,
				PeerEdit::Voxel.Y, PeerEdit::Voxel.Z, Type, FVoxelState(), false);
		}
		Context.Figures->SetNumberField("editsSent", Sent);
		Context.Figures->SetNumberField("editsConfirmed", *Confirmed);
		return EClientStepStatus::Running;
	}

	// The session ends with the walk; the step did its part when the relay confirmed a change.
	EClientStepStatus Stop(FClientStepContext& Context) override
	{
		Context.Figures->SetNumberField("editsSent", Sent);
		Context.Figures->SetNumberField("editsConfirmed", *Confirmed);
		if (*Confirmed == 0)
		{
			Context.Error = "the relay confirmed none of the bot's voxel changes";
			return EClientStepStatus::Failed;
		}
		return EClientStepStatus::Succeeded;
	}

private:
	TWeakObjectPtr<UVoxelServiceSubsystem> Service;
	std::shared_ptr<int32> Confirmed = std::make_shared<int32>(0);
	double SinceLast = 0.0;
	int32 Sent = 0;
};
} // namespace

REGISTER_CLIENT_STEP(FBotVoxelEditStep, 115)
