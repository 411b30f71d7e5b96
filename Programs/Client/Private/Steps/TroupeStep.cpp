// The "troupe" step: the content's crowd. It places N Troupe characters (the code-built humanoid with its idle, walk,
// run and crouch sequences, in several looks) ahead of the player, keeps them on the terrain and walking around
// their spots as the player moves, and reports what the renderer drew of them. Runs alongside the other steps.
//
// Flags: --crowd N (default 200; 0: no crowd, and no step). No step either with --null-rhi, which draws nothing.
// Summary: instances, clusters (of the crowd's description), and of the last rendered frame clustersDrawn,
// instancesDrawn and drawCalls of the crowd's cluster components, msRenderThread (the scene renders of that frame)
// and mode ("gpuScene" or "legacy"). ok only when the last frame drew crowd instances.
#include "ClientStep.h"
#include "Peer/PeerSummary.h"

#include "AnimSequence.h"
#include "DynamicRHI.h"
#include "Camera/PlayerCameraManager.h"
#include "Engine/World.h"
#include "EngineUtils.h"
#include "GameFramework/PlayerController.h"
#include "InstanceSceneData.h"
#include "RendererModule.h"
#include "TroupeAnimCollection.h"
#include "TroupeClusterComponent.h"
#include "TroupeDeveloperSettings.h"
#include "TroupeHumanoid.h"
#include "TroupeRenderParams.h"
#include "TroupeWorld.h"
#include "UObject/WeakObjectPtr.h"
#include "Voxels/Rendering/VoxelChunk.h"

#include <cmath>
#include <numbers>
#include <unordered_map>

REGISTER_CLIENT_FLAG(Crowd, "crowd", EClientFlagValue::Count, "N", "Troupe characters placed near the player (default 200, 0: none)")

namespace
{
constexpr int64 DefaultCrowd = 200;
constexpr int64 MaxCrowd = 100000;
// The crowd stands this far ahead of the player's eye, spread over a disc of this radius.
constexpr double AheadUnits = 1400.0;
constexpr double SpreadUnits = 1100.0;
constexpr double VoxelUnits = 100.0;
constexpr int32 ChunkVoxels = 16;

// Looks: sRGB tints of the body.
constexpr float Looks[][3] = {{0.85f, 0.25f, 0.20f}, {0.20f, 0.45f, 0.85f}, {0.95f, 0.80f, 0.25f}, {0.30f, 0.70f, 0.35f},
	{0.75f, 0.40f, 0.80f}, {0.90f, 0.90f, 0.90f}};

struct FMember
{
	FTroupeInstanceHandle Handle;
	// Spot relative to the crowd's anchor, and the circle walked around it.
	FVector2D Spot;
	double Radius = 0.0;
	double Angle = 0.0;
	// Units per second along the circle (0: stands).
	double Speed = 0.0;
	// Ground height last found under the member, and where it was looked up.
	double GroundZ = 0.0;
	FVector2D GroundAt = FVector2D(1e30, 1e30);
};

class FTroupeStep final : public FClientStep
{
public:
	std::string GetName() const override { return "troupe"; }
	// The second player places no crowd; --crowd 0 turns it off; without rendering (--null-rhi) nothing could be
	// drawn.
	bool RunsFor(const FClientFlags& Flags) const override
	{
		return !PeerSummary::IsBot(Flags) && Flags.GetInt("crowd").value_or(DefaultCrowd) != 0 && !Flags.GetBool("null-rhi");
	}
	bool RunsInParallel() const override { return true; }
	double GetTimeoutSeconds() const override { return 0.0; }

	EClientStepStatus Start(FClientStepContext& Context) override
	{
		const std::optional<int64> Count =
			Context.Flags->Has("crowd") ? Context.Flags->GetInt("crowd") : std::optional<int64>(DefaultCrowd);
		if (!Count || *Count < 0 || *Count > MaxCrowd)
		{
			Context.Error = "--crowd needs a count from 0 to " + std::to_string(MaxCrowd);
			return EClientStepStatus::Failed;
		}
		Troupe = ATroupeWorld::Get(Context.World, true);
		if (Troupe == nullptr)
		{
			Context.Error = "the world has no Troupe instance store";
			return EClientStepStatus::Failed;
		}
		Assets = FTroupeHumanoid::Build(Troupe);
		if (Assets.RenderParams == nullptr || Assets.Collection == nullptr || !Assets.Collection->IsAnimationDataReady())
		{
			Context.Error = "the crowd's humanoid did not bake";
			return EClientStepStatus::Failed;
		}
		// The crowd's own description: three custom floats carry each character's tint.
		Assets.RenderParams->Data.NumCustomDataFloat = 3;
		Assets.RenderParams->Data.Seed = 0xC20Du;
		RenderDescIndex = Troupe->FindOrAddRenderDesc(Assets.RenderParams->Data);
		Place(Context, static_cast<int32>(*Count));
		Context.Figures->SetNumberField("instances", static_cast<int64>(Members.size()));
		return EClientStepStatus::Running;
	}

	EClientStepStatus Tick(FClientStepContext& Context, float DeltaSeconds) override
	{
		Walk(Context, DeltaSeconds);
		Record(Context);
		return EClientStepStatus::Running;
	}

	EClientStepStatus Stop(FClientStepContext& Context) override
	{
		Record(Context);
		if (LastInstancesDrawn == 0)
		{
			Context.Error = "no crowd instance was drawn in the last frame";
			return EClientStepStatus::Failed;
		}
		return EClientStepStatus::Succeeded;
	}

private:
	// The player's eye and the ground point ahead of it the crowd gathers on.
	bool GetAnchor(FClientStepContext& Context, FVector& OutAnchor, FVector* OutEye = nullptr) const
	{
		if (Context.PlayerController == nullptr)
		{
			return false;
		}
		FVector Eye;
		FRotator View;
		Context.PlayerController->GetPlayerViewPoint(Eye, View);
		if (OutEye != nullptr)
		{
			*OutEye = Eye;
		}
		const double Yaw = View.Yaw * std::numbers::pi / 180.0;
		OutAnchor = FVector(Eye.X + AheadUnits * std::cos(Yaw), Eye.Y + AheadUnits * std::sin(Yaw), Eye.Z);
		return true;
	}

	void Place(FClientStepContext& Context, int32 Count)
	{
		UAnimSequence* const Sequences[] = {Assets.Walk, Assets.Walk, Assets.Walk, Assets.Idle, Assets.Run, Assets.Crouch};
		const double Speeds[] = {150.0, 150.0, 150.0, 0.0, 380.0, 0.0};
		FVector Anchor(0.0, 0.0, 0.0);
		GetAnchor(Context, Anchor);
		for (int32 Index = 0; Index < Count; ++Index)
		{
			// A sunflower spread: even density over the disc whatever the count.
			const double Golden = std::numbers::pi * (3.0 - std::sqrt(5.0));
			const double Fraction = std::sqrt((static_cast<double>(Index) + 0.5) / static_cast<double>(Count));
			FMember Member;
			Member.Spot = FVector2D(SpreadUnits * Fraction * std::cos(Golden * Index), SpreadUnits * Fraction * std::sin(Golden * Index));
			Member.Radius = 60.0 + 40.0 * static_cast<double>(Index % 4);
			Member.Angle = Golden * static_cast<double>(Index * 7);
			const size_t Kind = static_cast<size_t>(Index) % std::size(Sequences);
			Member.Speed = Speeds[Kind];
			const FVector Location(Anchor.X + Member.Spot.X, Anchor.Y + Member.Spot.Y, Anchor.Z);
			Member.Handle = Troupe->AllocateInstance(FTransform(FQuat::Identity, Location, FVector(1.0)), RenderDescIndex);
			if (!Troupe->IsValidHandle(Member.Handle))
			{
				continue;
			}
			const float* Look = Looks[static_cast<size_t>(Index) % std::size(Looks)];
			Troupe->SetCustomData(Member.Handle.InstanceIndex, Look, 0, 3);
			FTroupeAnimPlayParams Params;
			Params.Animation = Sequences[Kind];
			Params.bLoop = true;
			Params.TransitionDuration = 0.0f;
			Params.StartAt = static_cast<float>(Index % 10) * 0.1f;
			Troupe->PlayAnimation(Member.Handle.InstanceIndex, Params);
			Members.push_back(Member);
		}
	}

	// Top of the highest solid voxel of the column under (X, Y) among the loaded chunks, or nothing.
	std::optional<double> FindGround(double X, double Y) const
	{
		const double Edge = VoxelUnits * ChunkVoxels;
		const auto Key = [Edge](double Value) { return static_cast<int64>(std::floor(Value / Edge)); };
		const auto Found = Columns.find({Key(X), Key(Y)});
		if (Found == Columns.end())
		{
			return std::nullopt;
		}
		std::optional<double> Best;
		for (const TWeakObjectPtr<AVoxelChunk>& Weak : Found->second)
		{
			// The index is a few frames old: chunks unloaded since are skipped.
			const AVoxelChunk* Chunk = Weak.Get();
			if (Chunk == nullptr)
			{
				continue;
			}
			// Chunk actors stand at their chunk's centre.
			const FVector Origin = Chunk->GetActorLocation() - FVector(Edge * 0.5);
			const int32 VX = static_cast<int32>(std::floor((X - Origin.X) / VoxelUnits));
			const int32 VY = static_cast<int32>(std::floor((Y - Origin.Y) / VoxelUnits));
			if (VX < 0 || VY < 0 || VX >= ChunkVoxels || VY >= ChunkVoxels)
			{
				continue;
			}
			for (int32 VZ = ChunkVoxels - 1; VZ >= 0; --VZ)
			{
				if (Chunk->GetVoxel(VX, VY, VZ) != 0)
				{
					const double Top = Origin.Z + (VZ + 1) * VoxelUnits;
					Best = Best ? std::max(*Best, Top) : Top;
					break;
				}
			}
		}
		return Best;
	}

	void IndexChunks(FClientStepContext& Context)
	{
		Columns.clear();
		const double Edge = VoxelUnits * ChunkVoxels;
		for (AVoxelChunk* Chunk : TActorRange<AVoxelChunk>(Context.World))
		{
			if (IsValid(Chunk))
			{
				const FVector Origin = Chunk->GetActorLocation() - FVector(Edge * 0.5);
				Columns[{static_cast<int64>(std::floor(Origin.X / Edge + 0.5)), static_cast<int64>(std::floor(Origin.Y / Edge + 0.5))}]
					.push_back(Chunk);
			}
		}
	}

	void Walk(FClientStepContext& Context, float DeltaSeconds)
	{
		FVector Anchor;
		FVector Eye;
		if (Troupe == nullptr || !IsValid(Troupe) || !GetAnchor(Context, Anchor, &Eye))
		{
			return;
		}
		// Chunks change slowly: the column index is rebuilt every few frames, and a member looks its ground up again
		// once it moved a voxel's width from where it last did.
		if (FramesSinceIndex++ % ReindexFrames == 0)
		{
			IndexChunks(Context);
		}
		for (FMember& Member : Members)
		{
			if (!Troupe->IsValidHandle(Member.Handle))
			{
				continue;
			}
			if (Member.Speed > 0.0)
			{
				Member.Angle += Member.Speed * DeltaSeconds / Member.Radius;
			}
			const double X = Anchor.X + Member.Spot.X + Member.Radius * std::cos(Member.Angle);
			const double Y = Anchor.Y + Member.Spot.Y + Member.Radius * std::sin(Member.Angle);
			if (std::abs(X - Member.GroundAt.X) > VoxelUnits * 0.5 || std::abs(Y - Member.GroundAt.Y) > VoxelUnits * 0.5 ||
				FramesSinceIndex % ReindexFrames == 1)
			{
				const std::optional<double> Ground = FindGround(X, Y);
				Member.GroundZ = Ground.value_or(Member.GroundAt.X > 1e29 ? Anchor.Z - 170.0 : Member.GroundZ);
				Member.GroundAt = FVector2D(X, Y);
			}
			const double Z = Member.GroundZ;
			// Walkers face along their circle; the others face the player.
			const double Heading = Member.Speed > 0.0 ? Member.Angle * 180.0 / std::numbers::pi + 90.0
													  : std::atan2(Eye.Y - Y, Eye.X - X) * 180.0 / std::numbers::pi;
			Troupe->SetInstanceTransform(Member.Handle.InstanceIndex,
				FTransform(FRotator(0.0, Heading, 0.0), FVector(X, Y, Z), FVector(1.0)));
		}
	}

	void Record(FClientStepContext& Context)
	{
		if (Troupe == nullptr || !IsValid(Troupe))
		{
			return;
		}
		int64 Clusters = 0;
		uint64 ClustersDrawn = 0;
		uint64 InstancesDrawn = 0;
		uint64 DrawCalls = 0;
		const FRenderStats Last = FRendererModule::Get().GetLastFrameStats();
		if (const FTroupeInstanceRenderDescFinal* Desc = Troupe->RenderDescs.Find(RenderDescIndex))
		{
			Clusters = Desc->Clusters.Num();
			const_cast<FTroupeInstanceRenderDescFinal*>(Desc)->Clusters.ForEach([&](int32, FTroupeCluster& Cluster) {
				const auto Found = Last.ByComponent.find(Cluster.Component);
				if (Cluster.Component != nullptr && Found != Last.ByComponent.end())
				{
					++ClustersDrawn;
					InstancesDrawn += Found->second.Instances;
					DrawCalls += Found->second.DrawCalls;
				}
			});
		}
		LastInstancesDrawn = InstancesDrawn;
		const bool bLegacy = !UseGPUScene(GetMaxSupportedShaderPlatform(), GetMaxSupportedFeatureLevel()) ||
			GetDefault<UTroupeDeveloperSettings>()->bForceLegacyMode;
		Context.Figures->SetNumberField("instances", static_cast<int64>(Members.size()));
		Context.Figures->SetNumberField("clusters", Clusters);
		Context.Figures->SetNumberField("clustersDrawn", ClustersDrawn);
		Context.Figures->SetNumberField("instancesDrawn", InstancesDrawn);
		Context.Figures->SetNumberField("drawCalls", DrawCalls);
		Context.Figures->SetNumberField("msRenderThread", Last.RenderMilliseconds);
		Context.Figures->SetStringField("mode", bLegacy ? "legacy" : "gpuScene");
	}

	struct FColumnHash
	{
		size_t operator()(const std::pair<int64, int64>& Key) const { return std::hash<int64>()(Key.first * 73856093LL ^ Key.second); }
	};

	ATroupeWorld* Troupe = nullptr;
	FTroupeHumanoidAssets Assets;
	int32 RenderDescIndex = INDEX_NONE;
	std::vector<FMember> Members;
	uint64 LastInstancesDrawn = 0;
	static constexpr uint64 ReindexFrames = 15;
	uint64 FramesSinceIndex = 0;
	std::unordered_map<std::pair<int64, int64>, std::vector<TWeakObjectPtr<AVoxelChunk>>, FColumnHash> Columns;
};
} // namespace

// After the wiring (10) and the chunk steps' start, so the player and the scene exist; runs to the session's end.
REGISTER_CLIENT_STEP(FTroupeStep, 150)
