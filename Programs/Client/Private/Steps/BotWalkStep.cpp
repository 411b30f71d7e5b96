// The second player's walk (--bot only): a circle of radius 600 units around the main client's starting place at
// 250 units/s, crouching for one second, for --walk-seconds of real time (default 15). The local player's actor
// updates carry the pawn's location, rotation, velocity and crouch, so the main client draws this path. A
// sequential step right after the relay: the pawn belongs to one step at a time, and the bot's later steps
// (chunks, the game objects' plates) move it only once the walk is over; steps that leave the pawn alone (voice)
// may run in parallel with it.
// Summary: id (this player's id), path (every sample as [monotonic seconds, x, y, z], world units of the global
// frame), samples, crouchedSamples, radius, speed.
#include "ClientStep.h"
#include "Peer/PeerSummary.h"
#include "Peer/PeerWalk.h"

#include "Components/SceneComponent.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "GameFramework/Character.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Voxels/Core/ChunkSpace.h"
#include "Voxels/Core/VoxelWorldSubsystem.h"

REGISTER_CLIENT_FLAG(WalkSeconds, "walk-seconds", EClientFlagValue::Seconds, "S",
	"how long the second player walks its circle (default 15)")

namespace
{
class FBotWalkStep final : public FClientStep
{
public:
	static constexpr double DefaultWalkSeconds = 15.0;
	// Samples are kept at most this often (the path has to stay a small part of the summary).
	static constexpr double SampleInterval = 1.0 / 30.0;

	std::string GetName() const override { return "botWalk"; }
	bool RunsFor(const FClientFlags& Flags) const override { return PeerSummary::IsBot(Flags); }
	// The walk's own length plus room for slow frames.
	double GetTimeoutSeconds() const override { return WalkSeconds * 3.0 + 30.0; }

	EClientStepStatus Start(FClientStepContext& Context) override
	{
		Character = Cast<ACharacter>(Context.Pawn);
		if (Character == nullptr || Character->GetRootComponent() == nullptr)
		{
			Context.Error = "the bot has no character to walk";
			return EClientStepStatus::Failed;
		}
		WalkSeconds = Context.Flags->GetDouble("walk-seconds").value_or(DefaultWalkSeconds);
		if (UGameSessionSubsystem* Session = UGameInstance::GetSubsystem<UGameSessionSubsystem>(Context.GameInstance))
		{
			Context.Figures->SetStringField("id", Session->GetUUID());
		}
		Context.Figures->SetNumberField("radius", FPeerWalk::Radius);
		Context.Figures->SetNumberField("speed", FPeerWalk::Speed);
		StartSeconds = FPeerWalk::MonotonicSeconds();
		Place(Context, 0.0);
		return EClientStepStatus::Running;
	}

	EClientStepStatus Tick(FClientStepContext& Context, float DeltaSeconds) override
	{
		// Real time, not engine time: a slow frame has its engine delta clamped, and a bot that fell behind the speed
		// its updates announce would be drawn ahead of where it is.
		Elapsed = FPeerWalk::MonotonicSeconds() - StartSeconds;
		const double Clamped = std::min(Elapsed, WalkSeconds);
		Place(Context, Clamped);
		if (Elapsed >= WalkSeconds)
		{
			// Standing still at the end, so the last update the main client extrapolates stays where the bot is.
			Character->GetRootComponent()->ComponentVelocity = FVector::ZeroVector;
			Character->bIsCrouched = false;
			Record(Context);
			return Samples > 0 ? EClientStepStatus::Succeeded : EClientStepStatus::Failed;
		}
		return EClientStepStatus::Running;
	}

	EClientStepStatus Stop(FClientStepContext& Context) override
	{
		Record(Context);
		Context.Error = "the session ended before the walk did";
		return EClientStepStatus::Failed;
	}

private:
	void Place(FClientStepContext& Context, double Seconds)
	{
		const FPeerWalk::FPose Pose = FPeerWalk::PoseAt(Seconds);
		FInt64Vector Origin(0, 0, 0);
		if (const UVoxelWorldSubsystem* Voxels = Context.World ? Context.World->GetSubsystem<UVoxelWorldSubsystem>() : nullptr)
		{
			Origin = Voxels->OriginOffset;
		}
		// The path is global; the pawn stands in the local frame of the current origin.
		const FVector Local = FChunkSpace::RebasedLocation(Pose.Location, Origin);
		Character->SetActorLocationAndRotation(Local, Pose.Rotation);
		Character->GetRootComponent()->ComponentVelocity = Pose.Velocity;
		Character->bIsCrouched = Pose.bCrouch;

		const double Now = FPeerWalk::MonotonicSeconds();
		if (Samples == 0 || Now - LastSampleSeconds >= SampleInterval)
		{
			LastSampleSeconds = Now;
			Path.push_back(FPeerWalk::MakeSample(Now, Pose.Location));
			++Samples;
			CrouchedSamples += Pose.bCrouch ? 1 : 0;
		}
	}

	void Record(FClientStepContext& Context)
	{
		Context.Figures->SetArrayField("path", Path);
		Context.Figures->SetNumberField("samples", Samples);
		Context.Figures->SetNumberField("crouchedSamples", CrouchedSamples);
		Context.Figures->SetNumberField("walkSeconds", std::min(Elapsed, WalkSeconds));
	}

	ACharacter* Character = nullptr;
	double WalkSeconds = DefaultWalkSeconds;
	double StartSeconds = 0.0;
	double Elapsed = 0.0;
	double LastSampleSeconds = 0.0;
	int64 Samples = 0;
	int64 CrouchedSamples = 0;
	std::vector<std::shared_ptr<FJsonValue>> Path;
};
} // namespace

// After the relay step (110), so the walk is what the main client sees from its first update on; before the chunks
// (200), which place the pawn at the start.
REGISTER_CLIENT_STEP(FBotWalkStep, 120)
