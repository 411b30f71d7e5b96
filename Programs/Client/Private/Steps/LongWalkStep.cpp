// With --long-walk N: walks the player N chunks along +X and back, looking where it walks, driving UpdateWorld every
// frame, and every 10 chunks (once the cube around the player has loaded) records the process's resident memory, the
// mean frame time since the last sample, the game thread's own CPU time per frame (its work without its waits for
// the render thread and the pacing) and what the last frame drew, so a long session can show that neither grows.
// Off in the default session.
#include "ClientStep.h"
#include "Content/VoxelContent.h"
#include "Peer/PeerSummary.h"

#include "Engine/World.h"
#include "GameFramework/Pawn.h"
#include "GameFramework/PlayerController.h"
#include "HAL/PlatformMemory.h"
#include "HAL/PlatformTime.h"
#include "RendererModule.h"
#include "Scene.h"
#include "Voxels/Core/ChunkSpace.h"
#include "Voxels/Core/VoxelWorldSubsystem.h"
#include "Voxels/Data/ChunkDataManager.h"

#include <chrono>
#include <cmath>

REGISTER_CLIENT_FLAG(LongWalk, "long-walk", EClientFlagValue::Count, "N",
	"walk N chunks along +X and back, sampling resident memory and frame time every 10 chunks (longWalk)")

namespace
{
class FLongWalkStep final : public FClientStep
{
public:
	static constexpr double WalkUnitsPerFrame = 160.0;
	static constexpr int64 MaxChunks = 100000;
	static constexpr int64 SampleEveryChunks = 10;

	std::string GetName() const override { return "longWalk"; }
	bool RunsFor(const FClientFlags& Flags) const override
	{
		return !PeerSummary::IsBot(Flags) && Flags.Has("long-walk") && Flags.GetInt("long-walk").value_or(0) > 0;
	}
	double GetTimeoutSeconds() const override { return 1800.0; }

	std::string DescribeWait(const FClientStepContext& Context) const override
	{
		if (Context.VoxelWorld == nullptr)
		{
			return "the voxel world";
		}
		const FInt64Vector Center = Context.VoxelWorld->LastRequestedCenterChunk;
		return "chunk " + std::to_string(NextSampleChunk) + " of the walk, the cube around " + std::to_string(Center.X) + "," +
			std::to_string(Center.Y) + "," + std::to_string(Center.Z) + ": " +
			FVoxelContent::Get().DescribeCube(Center, Context.GameInstance);
	}

	EClientStepStatus Start(FClientStepContext& Context) override
	{
		Chunks = Context.Flags->GetInt("long-walk").value_or(0);
		// Far more than a run's time allows, and small enough that 2 N and the walk's coordinates stay exact.
		if (Chunks > MaxChunks)
		{
			Context.Error = "--long-walk takes at most " + std::to_string(MaxChunks) + " chunks, not " + std::to_string(Chunks);
			return EClientStepStatus::Failed;
		}
		if (!Context.RequireVoxelWorld())
		{
			return EClientStepStatus::Failed;
		}
		StartX = Context.Pawn->GetActorLocation().X;
		NextSampleChunk = 0;
		LastSampleTime = std::chrono::steady_clock::now();
		LastSampleCpuSeconds = FPlatformTime::ThreadCpuSeconds();
		return EClientStepStatus::Running;
	}

	EClientStepStatus Tick(FClientStepContext& Context, float DeltaSeconds) override
	{
		if (!Context.RequireVoxelWorld())
		{
			return EClientStepStatus::Failed;
		}
		++FramesSinceSample;
		FVoxelContent& Content = FVoxelContent::Get();
		APawn* Pawn = Context.Pawn;
		// Walked so far in chunks, out and back: 0 .. 2 N.
		const int64 TargetWalked = std::min(NextSampleChunk, 2 * Chunks);
		const double TargetX =
			StartX + static_cast<double>(TargetWalked <= Chunks ? TargetWalked : 2 * Chunks - TargetWalked) * FChunkSpace::ChunkWorldSize;
		FVector Location = Pawn->GetActorLocation();
		if (Location.X != TargetX)
		{
			const double Step = std::min(WalkUnitsPerFrame, std::abs(TargetX - Location.X));
			const bool bForward = TargetX > Location.X;
			Location.X += bForward ? Step : -Step;
			Pawn->SetActorLocation(Location);
			FaceAlongX(Context, bForward);
		}
		Content.Tick();
		if (Location.X != TargetX)
		{
			return EClientStepStatus::Running;
		}
		// At a sample point: wait for the cube around the player, as a player standing there would see it.
		const FInt64Vector Center = Context.VoxelWorld->LastRequestedCenterChunk;
		const int64 PlayerChunk = static_cast<int64>(std::floor(Location.X / FChunkSpace::ChunkWorldSize));
		if (std::abs(Center.X - PlayerChunk) > UVoxelWorldSubsystem::CubeRadius || Content.CountCube(Center).Loaded < 343)
		{
			return EClientStepStatus::Running;
		}
		Sample(Context, TargetWalked);
		if (TargetWalked >= 2 * Chunks)
		{
			Finish(Context);
			return EClientStepStatus::Succeeded;
		}
		NextSampleChunk += SampleEveryChunks;
		return EClientStepStatus::Running;
	}

	EClientStepStatus Stop(FClientStepContext& Context) override
	{
		Finish(Context);
		return EClientStepStatus::Failed;
	}

private:
	// The player looks where it walks, as a player would: walking back while looking out would draw every chunk
	// kept behind the player, a different (and much larger) picture than the walk out drew.
	static void FaceAlongX(FClientStepContext& Context, bool bForward)
	{
		const double Yaw = bForward ? 0.0 : 180.0;
		if (APlayerController* Controller = Context.PlayerController)
		{
			FRotator View = Controller->GetControlRotation();
			if (View.Yaw != Yaw)
			{
				View.Yaw = Yaw;
				Controller->SetControlRotation(View);
			}
		}
		FRotator Body = Context.Pawn->GetActorRotation();
		if (Body.Yaw != Yaw)
		{
			Body.Yaw = Yaw;
			Context.Pawn->SetActorRotation(Body);
		}
	}

	void Sample(FClientStepContext& Context, int64 Walked)
	{
		const auto Now = std::chrono::steady_clock::now();
		const double Seconds = std::chrono::duration<double>(Now - LastSampleTime).count();
		const double FrameMs = FramesSinceSample > 0 ? 1000.0 * Seconds / static_cast<double>(FramesSinceSample) : 0.0;
		const double CpuSeconds = FPlatformTime::ThreadCpuSeconds();
		const double GameThreadMs =
			FramesSinceSample > 0 ? 1000.0 * (CpuSeconds - LastSampleCpuSeconds) / static_cast<double>(FramesSinceSample) : 0.0;
		const double ResidentMB = static_cast<double>(FPlatformMemory::GetResidentBytes()) / (1024.0 * 1024.0);
		auto Entry = std::make_shared<FJsonObject>();
		Entry->SetNumberField("chunksWalked", static_cast<double>(Walked));
		Entry->SetNumberField("residentMB", ResidentMB);
		// The first sample's frames include waiting for the first cube; only later ones are compared.
		Entry->SetNumberField("frameMs", FrameMs);
		Entry->SetNumberField("gameThreadMs", GameThreadMs);
		Entry->SetNumberField("chunkActors", Context.VoxelWorld->GetNumChunks());
		Entry->SetNumberField("dataManagerEntries", Context.ChunkDataManager ? Context.ChunkDataManager->GetNumChunkEntries() : -1);
		// What the last frame drew: a frame time that grows with these is the view, not the walk.
		const FRenderStats Drawn = FRendererModule::Get().GetLastFrameStats();
		Entry->SetNumberField("drawCalls", static_cast<double>(Drawn.DrawCalls));
		Entry->SetNumberField("triangles", static_cast<double>(Drawn.Triangles));
		Entry->SetNumberField("visiblePrimitives", static_cast<double>(Drawn.VisiblePrimitives));
		const FScene* Scene = Context.World ? dynamic_cast<const FScene*>(Context.World->Scene) : nullptr;
		Entry->SetNumberField("scenePrimitives", Scene ? Scene->GetNumPrimitives_GameThread() : -1);
		Samples.push_back(std::make_shared<FJsonValueObject>(Entry));
		ResidentSamples.push_back(ResidentMB);
		FrameSamples.push_back(FrameMs);
		GameThreadSamples.push_back(GameThreadMs);
		LastSampleTime = Now;
		LastSampleCpuSeconds = CpuSeconds;
		FramesSinceSample = 0;
	}

	void Finish(FClientStepContext& Context)
	{
		Context.Figures->SetNumberField("chunks", static_cast<double>(Chunks));
		Context.Figures->SetArrayField("samples", Samples);
		// The first and the last figures are means of two neighbouring samples: the cube is asked for every
		// CubeRadius + 1 chunks, so samples 10 chunks apart alternate between two states of the loaded window (441
		// and 539 chunk actors, a frontier seen near or far), and one sample of each is what a cycle holds. The first
		// pair starts after the first cube, whose sample includes loading it.
		const size_t Count = ResidentSamples.size();
		if (Count >= 4)
		{
			const double FirstResident = (ResidentSamples[1] + ResidentSamples[2]) / 2.0;
			const double LastResident = (ResidentSamples[Count - 2] + ResidentSamples[Count - 1]) / 2.0;
			const double FirstFrame = (FrameSamples[1] + FrameSamples[2]) / 2.0;
			const double LastFrame = (FrameSamples[Count - 2] + FrameSamples[Count - 1]) / 2.0;
			if (FirstResident > 0.0 && FirstFrame > 0.0)
			{
				Context.Figures->SetNumberField("firstResidentMB", FirstResident);
				Context.Figures->SetNumberField("lastResidentMB", LastResident);
				Context.Figures->SetNumberField("residentRatio", LastResident / FirstResident);
				Context.Figures->SetNumberField("firstFrameMs", FirstFrame);
				Context.Figures->SetNumberField("lastFrameMs", LastFrame);
				Context.Figures->SetNumberField("frameRatio", LastFrame / FirstFrame);
			}
			// Two samples are at the mercy of a busy machine; the means of the walk out and of the walk back say
			// whether frames grew on the way. Left out: the first cube's sample, the one at the turn and the first
			// one back, whose frames include the turn (the chunks kept behind are drawn for the first time); the two
			// means then have as many samples each.
			const auto OutAndBack = [&](const std::vector<double>& Values, const char* OutName, const char* BackName,
										const char* RatioName) {
				double Out = 0.0;
				double Back = 0.0;
				size_t OutCount = 0;
				size_t BackCount = 0;
				const size_t Turn = Count / 2;
				for (size_t Index = 1; Index < Count; ++Index)
				{
					if (Index < Turn)
					{
						Out += Values[Index];
						++OutCount;
					}
					else if (Index > Turn + 1)
					{
						Back += Values[Index];
						++BackCount;
					}
				}
				if (OutCount > 0 && BackCount > 0 && Out > 0.0)
				{
					const double OutMean = Out / static_cast<double>(OutCount);
					const double BackMean = Back / static_cast<double>(BackCount);
					Context.Figures->SetNumberField(OutName, OutMean);
					Context.Figures->SetNumberField(BackName, BackMean);
					Context.Figures->SetNumberField(RatioName, BackMean / OutMean);
				}
			};
			OutAndBack(FrameSamples, "outMeanFrameMs", "backMeanFrameMs", "backOverOutFrameRatio");
			OutAndBack(GameThreadSamples, "outMeanGameThreadMs", "backMeanGameThreadMs", "backOverOutGameThreadRatio");
		}
	}

	int64 Chunks = 0;
	double StartX = 0.0;
	int64 NextSampleChunk = 0;
	uint64 FramesSinceSample = 0;
	std::chrono::steady_clock::time_point LastSampleTime;
	std::vector<std::shared_ptr<FJsonValue>> Samples;
	std::vector<double> ResidentSamples;
	std::vector<double> FrameSamples;
	std::vector<double> GameThreadSamples;
	double LastSampleCpuSeconds = 0.0;
};
} // namespace

REGISTER_CLIENT_STEP(FLongWalkStep, 215)
