// The "gameObjects" step: goes back to the spawn chunk (the bot once its walk is over), places the course (plates, door, light, rod, checkpoints),
// the minimap and the metrics, and plays its part of the two-player round:
// - the second player (--bot) steps on the plates and throws a ball every round until it has heard of the main
//   client and a few rounds more (so it does not matter which process gets here first); it reports where its
//   ball, spawned from its own event as it came back through the relay, first touched the ground;
// - the main client (--peer-summary PATH) announces itself every round, waits until a received activation has
//   swung its door fully open and turned the light green and a ball from the bot's event has landed, then reads
//   the bot's landing point from its summary;
// - alone (neither flag) it does both parts itself against its own events coming back from the relay.
// Summary: ok, role, activationsSent, activationsReceived, doorOpened, lightState, ballsSpawned, ballLanding
// {x, y, z} (global), ballLandingErrorCm (main client: against the bot's landing point), minimapPlayers, fps,
// memoryGiB, cpuPercent. The main client is ok only when a received activation moved the door, the light is
// green and the bot's ball landed within 100 cm of where its own landed.
#include "ClientStep.h"
#include "Content/GameObjectsContent.h"
#include "Content/VoxelContent.h"
#include "Peer/PeerSummary.h"
#include "Render/HudOverlay.h"

#include "Components/PointLightComponent.h"
#include "Components/StaticMeshComponent.h"
#include "Engine/World.h"
#include "GameFramework/Pawn.h"
#include "GameFramework/PlayerController.h"
#include "GameObjects/Ball.h"
#include "GameObjects/GameObjectsManager.h"
#include "GameObjects/GO_Door.h"
#include "GameObjects/GO_Light.h"
#include "Minimap/MinimapManager.h"
#include "Network/Services/GameData/GameObjectsServiceSubsystem.h"
#include "PerformanceMetrics/PerformanceMetrics.h"
#include "Voxels/Core/VoxelWorldSubsystem.h"

#include <cmath>
#include <optional>

namespace
{
enum class ERole : uint8
{
	Solo,
	Main,
	Bot,
};

const char* RoleName(ERole Role)
{
	switch (Role)
	{
	case ERole::Main: return "main";
	case ERole::Bot: return "bot";
	default: return "solo";
	}
}

std::shared_ptr<FJsonObject> VectorObject(const FVector& Vector)
{
	auto Object = std::make_shared<FJsonObject>();
	Object->SetNumberField("x", Vector.X);
	Object->SetNumberField("y", Vector.Y);
	Object->SetNumberField("z", Vector.Z);
	return Object;
}

class FGameObjectsStep final : public FClientStep
{
public:
	static constexpr double RoundSeconds = 2.0;
	static constexpr double StepOffSeconds = 1.0;
	// Rounds the bot plays on after it first heard of the main client.
	static constexpr int32 RoundsAfterPeer = 3;
	static constexpr double MaxLandingErrorCm = 100.0;
	// The spawn chunk and the main client's look-out over the course (global).
	static constexpr double LookoutX = 300.0;
	static constexpr double LookoutY = 700.0;

	std::string GetName() const override { return "gameObjects"; }
	double GetTimeoutSeconds() const override { return 180.0; }

	EClientStepStatus Start(FClientStepContext& Context) override
	{
		Role = PeerSummary::IsBot(*Context.Flags) ? ERole::Bot : (PeerSummary::GetPath(*Context.Flags).empty() ? ERole::Solo : ERole::Main);
		Context.Figures->SetStringField("role", RoleName(Role));
		return EClientStepStatus::Running;
	}

	// The bot's walk moves its pawn and reports the path the main client checks: hands off until it is over.
	static bool IsWalkOver(const FClientStepContext& Context)
	{
		const std::shared_ptr<FJsonObject> Walk = Context.GetStepFigures ? Context.GetStepFigures("botWalk") : nullptr;
		bool bOk = false;
		return Walk == nullptr || Walk->TryGetBoolField("ok", bOk);
	}

	// Every client plays at the spawn point, so all of them share one origin and build the same course. The bot
	// has no world of its own before this (it walked without one), so it wires the voxel content here.
	bool GoToSpawnChunk(FClientStepContext& Context)
	{
		FVoxelContent& Voxels = FVoxelContent::Get();
		if (!Voxels.Wire(Context.GameInstance, Context.World, Context.Pawn, Context.Error))
		{
			return false;
		}
		UVoxelWorldSubsystem* World = Voxels.GetVoxelWorld();
		APawn* Pawn = Voxels.GetPlayer();
		if (World == nullptr || Pawn == nullptr)
		{
			Context.Error = "the voxel world or the player is missing";
			return false;
		}
		if (World->OriginOffset != FInt64Vector(0, 0, 0))
		{
			World->TeleportToChunk(0, 0, 0);
		}
		Pawn->SetActorLocation(FVector(800.0, 800.0, 800.0));
		World->RequestChunksAround(FInt64Vector(0, 0, 0), 3);
		return true;
	}

	EClientStepStatus Tick(FClientStepContext& Context, float DeltaSeconds) override
	{
		if (!bAtSpawnChunk)
		{
			if (Role == ERole::Bot && !IsWalkOver(Context))
			{
				return EClientStepStatus::Running;
			}
			if (!GoToSpawnChunk(Context))
			{
				return EClientStepStatus::Failed;
			}
			bAtSpawnChunk = true;
		}
		FVoxelContent& Voxels = FVoxelContent::Get();
		Voxels.Tick();
		FGameObjectsContent& Course = FGameObjectsContent::Get();
		if (!Course.IsPlaced())
		{
			const FVoxelContent::FCubeCount Cube = Voxels.CountCube(FInt64Vector(0, 0, 0));
			if (Cube.Loaded < 343 || Cube.Meshed < Cube.NonEmpty)
			{
				return EClientStepStatus::Running;
			}
			if (!Course.PlaceCourse(Context.GameInstance, Context.World, Voxels.GetPlayer(), Voxels.GetVoxelWorld(), Context.Error))
			{
				return EClientStepStatus::Failed;
			}
			PlacePlayer(Context, Course);
			RoundStarted = Context.StepSeconds - RoundSeconds;
		}
		Course.Tick();
		UpdateHud(Course);
		PlayRounds(Context, Course);
		Observe(Course);
		Report(Context, Course);
		const EClientStepStatus Status = Decide(Context, Course);
		if (Status == EClientStepStatus::Succeeded)
		{
			GoToLookout(Context, Course);
		}
		return Status;
	}

private:
	void PlacePlayer(FClientStepContext& Context, FGameObjectsContent& Course)
	{
		if (Role == ERole::Main)
		{
			GoToLookout(Context, Course);
		}
		else
		{
			Course.GetPlayer()->SetActorLocation(Course.ToLocal(OffPlatePlace(Course)));
		}
	}

	// Where the course and the thrown balls are in view (the session's last picture is taken from here).
	void GoToLookout(FClientStepContext& Context, FGameObjectsContent& Course)
	{
		const double Ground = Course.GroundHeightAt(LookoutX, LookoutY).value_or(0.0);
		Course.GetPlayer()->SetActorLocation(Course.ToLocal(FVector(LookoutX, LookoutY, Ground + 250.0)));
		if (Context.PlayerController != nullptr)
		{
			Context.PlayerController->SetControlRotation(FRotator(-14.0, 25.0, 0.0));
		}
	}

	static void UpdateHud(const FGameObjectsContent& Course)
	{
		FHudFrame Frame;
		const AMinimapManager* Minimap = Course.GetMinimap();
		const APawn* Pawn = Course.GetPlayer();
		if (Minimap == nullptr || Pawn == nullptr)
		{
			return;
		}
		Frame.bVisible = true;
		Frame.MinimapSize = Minimap->MinimapSize;
		const FVector Owner = Pawn->GetActorLocation();
		Frame.PlayerPoints.push_back(Minimap->GetPlayerMinimapPosition2D(Course.GetPlayerId(), Owner));
		for (const auto& [Id, Location] : Minimap->PlayerLocations)
		{
			if (Id != Course.GetPlayerId())
			{
				Frame.PlayerPoints.push_back(Minimap->GetPlayerMinimapPosition2D(Id, Owner));
			}
		}
		if (const APerformanceMetrics* Metrics = Course.GetMetrics())
		{
			Frame.FramesPerSecond = Metrics->GetFramesPerSecond();
			Frame.UsedMemoryGiB = Metrics->GetUsedMemory();
			Frame.CPUPercent = Metrics->GetCPUUsage();
		}
		if (const AGO_Light* Light = Course.GetLight(); Light != nullptr && Light->Light->Intensity > 0.0f)
		{
			Frame.LightColor = Light->Light->LightColor;
		}
		FHudOverlay::Get().SetFrame(std::move(Frame));
	}

	FVector OffPlatePlace(const FGameObjectsContent& Course) const { return Course.PlateStandPlace() - FVector(450.0, 0.0, 0.0); }

	void PlayRounds(FClientStepContext& Context, FGameObjectsContent& Course)
	{
		const bool bActs = Role != ERole::Main;
		if (bActs && bOnPlate && Context.StepSeconds - RoundStarted >= StepOffSeconds)
		{
			Course.GetPlayer()->SetActorLocation(Course.ToLocal(OffPlatePlace(Course)));
			bOnPlate = false;
		}
		if (Context.StepSeconds - RoundStarted < RoundSeconds)
		{
			return;
		}
		RoundStarted = Context.StepSeconds;
		++Rounds;
		Course.AnnouncePlayer();
		if (bActs && !bDoneActing)
		{
			// Stepping on anew each round: an overlap begins only after the player has left the plates.
			Course.GetPlayer()->SetActorLocation(Course.ToLocal(Course.PlateStandPlace()));
			bOnPlate = true;
			Course.ThrowBall();
		}
		if (HeardPeer(Course) && !RoundOfPeer)
		{
			RoundOfPeer = Rounds;
		}
	}

	bool HeardPeer(const FGameObjectsContent& Course) const
	{
		const std::string Self = FGameObjectsContent::PeerKey(Course.GetPlayerId());
		for (const std::string& Key : Course.GetPeersHeard())
		{
			if (Key != Self)
			{
				return true;
			}
		}
		return false;
	}

	void Observe(const FGameObjectsContent& Course)
	{
		const AGO_Door* Door = Course.GetDoor();
		const AGameObjectsManager* Manager = Course.GetManager();
		if (Door != nullptr && Manager != nullptr && Manager->GetNumActivationsApplied() > 0)
		{
			const FRotator Rotation = Door->GetDoorMesh()->GetRelativeRotation();
			bDoorOpened = bDoorOpened || Rotation.Equals(Door->DoorFinalRotation, 0.5);
		}
		if (!Landing && Manager != nullptr)
		{
			for (const ABall* Ball : Manager->GetLiveBalls())
			{
				if (Ball->bFirstContact)
				{
					Landing = Course.ToGlobal(Ball->GetFirstContactLocation());
					break;
				}
			}
		}
	}

	static std::string LightState(const AGO_Light* Light)
	{
		if (Light == nullptr || Light->Light->Intensity <= 0.0f)
		{
			return "off";
		}
		if (Light->Light->LightColor == FColor(0, 255, 0, 255))
		{
			return "green";
		}
		return Light->Light->LightColor == FColor(255, 0, 0, 255) ? "red" : "other";
	}

	void Report(FClientStepContext& Context, const FGameObjectsContent& Course)
	{
		const UGameObjectsServiceSubsystem* Service = Course.GetService();
		const AGameObjectsManager* Manager = Course.GetManager();
		FJsonObject& Figures = *Context.Figures;
		Figures.SetNumberField("activationsSent", Service ? Service->GetNumActivationsSent() : 0);
		Figures.SetNumberField("activationsReceived", Service ? Service->GetNumActivationsReceived() : 0);
		Figures.SetNumberField("activationsApplied", Manager ? Manager->GetNumActivationsApplied() : 0);
		Figures.SetNumberField("plateSteps", Course.GetPlateActivationRequests());
		Figures.SetBoolField("doorOpened", bDoorOpened);
		Figures.SetStringField("lightState", LightState(Course.GetLight()));
		Figures.SetNumberField("ballsSpawned", Manager ? Manager->GetNumBallsSpawned() : 0);
		Figures.SetNumberField("rounds", Rounds);
		if (Landing)
		{
			Figures.SetObjectField("ballLanding", VectorObject(*Landing));
		}
		if (const AMinimapManager* Minimap = Course.GetMinimap())
		{
			Figures.SetNumberField("minimapPlayers", static_cast<int64>(Minimap->PlayerLocations.size()));
		}
		if (const APerformanceMetrics* Metrics = Course.GetMetrics())
		{
			Figures.SetNumberField("fps", Metrics->GetFramesPerSecond());
			Figures.SetNumberField("memoryGiB", Metrics->GetUsedMemory());
			Figures.SetNumberField("cpuPercent", Metrics->GetCPUUsage());
		}
	}

	EClientStepStatus Decide(FClientStepContext& Context, const FGameObjectsContent& Course)
	{
		const bool bGreen = LightState(Course.GetLight()) == "green";
		const bool bOwnPartSeen = bDoorOpened && bGreen && Landing.has_value();
		switch (Role)
		{
		case ERole::Solo: return bOwnPartSeen ? EClientStepStatus::Succeeded : EClientStepStatus::Running;
		case ERole::Bot:
			// The main client may come later: keep playing until it is known and has had a few rounds.
			bDoneActing = bOwnPartSeen && RoundOfPeer > 0 && Rounds >= RoundOfPeer + RoundsAfterPeer;
			return bDoneActing ? EClientStepStatus::Succeeded : EClientStepStatus::Running;
		case ERole::Main:
		default: break;
		}
		if (!bOwnPartSeen)
		{
			return EClientStepStatus::Running;
		}
		// The bot's summary appears when its session ends.
		const std::shared_ptr<FJsonObject> Peer = PeerSummary::ReadStep(*Context.Flags, GetName());
		const std::shared_ptr<FJsonObject>* PeerLanding = nullptr;
		if (!Peer || !Peer->TryGetObjectField("ballLanding", PeerLanding) || !PeerLanding || !*PeerLanding)
		{
			return EClientStepStatus::Running;
		}
		double X = 0.0;
		double Y = 0.0;
		double Z = 0.0;
		if (!(*PeerLanding)->TryGetNumberField("x", X) || !(*PeerLanding)->TryGetNumberField("y", Y) ||
			!(*PeerLanding)->TryGetNumberField("z", Z))
		{
			Context.Error = "the second player's summary has no readable ball landing point";
			return EClientStepStatus::Failed;
		}
		const double Error = FVector::Dist(*Landing, FVector(X, Y, Z));
		Context.Figures->SetNumberField("ballLandingErrorCm", Error);
		if (!(Error <= MaxLandingErrorCm))
		{
			Context.Error = "the ball from the second player's event landed " + std::to_string(Error) + " cm from where its own did";
			return EClientStepStatus::Failed;
		}
		return EClientStepStatus::Succeeded;
	}

	ERole Role = ERole::Solo;
	bool bAtSpawnChunk = false;
	double RoundStarted = 0.0;
	int32 Rounds = 0;
	int32 RoundOfPeer = 0;
	bool bOnPlate = false;
	bool bDoneActing = false;
	bool bDoorOpened = false;
	std::optional<FVector> Landing;
};
} // namespace

REGISTER_CLIENT_STEP(FGameObjectsStep, 240)
