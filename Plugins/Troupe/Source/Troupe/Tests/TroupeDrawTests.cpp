// Troupe instances drawn by the renderer: on the Null back end (the draws it records) in both proxy modes, the
// scene's previous instance transforms in GPU-scene mode, and on OpenGL (Mesa's llvmpipe) at small sizes: what is in
// view shows, what is behind the camera does not, a mirrored instance shows its front where it stands, and a walking
// instance moves.

#include "AnimSequence.h"
#include "HAL/IConsoleManager.h"
#include "RendererModule.h"
#include "TroupeClusterComponent.h"
#include "TroupeInstanceBuffers.h"
#include "TroupeProxy.h"
#include "TroupeRenderScene.h"
#include "TroupeVertexFactory.h"
#include "TroupeVertexProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace
{
const FVector Camera(-400.0, 0.0, 90.0);

// Each test loop builds a fresh scene per entry: Name labels its failures through SCOPED_TRACE,
// and bLegacy goes to the FTroupeRenderScene constructor to pick the proxy mode.
struct FModeCase
{
	const char* Name;
	bool bLegacy;
};
const FModeCase Modes[] = {{"gpu scene", false}, {"legacy", true}};

// Sums instances over draws, so an instance counts once for each mesh that draws it: 1700
// instances carrying 40 meshes give 68000. Draws by other programs are ignored.
uint64 InstancesDrawn(const std::vector<FRHIDrawRecord>& Draws)
{
	uint64 Total = 0;
	for (const FRHIDrawRecord& Draw : Draws)
	{
		// rfind with position 0 can only match at the very start, which makes this a prefix test.
		if (Draw.Program.rfind("TroupeVF", 0) == 0)
		{
			Total += Draw.NumInstances;
		}
	}
	return Total;
}

// Callers skip when this is true. When it is false for a scene that is not ready, as under CI, the
// ASSERT_TRUE on IsReady that follows each call fails the test instead.
bool GLMissing(const FTroupeRenderScene& Scene)
{
	// Mesa's software renderer is part of the machine; only a machine without it may skip, and never under CI.
	return !Scene.IsReady() && std::getenv("CI") == nullptr;
}
} // namespace

TEST(TroupeDrawTest, NullBackendDrawsWhatIsInViewInBothModes)
{
	for (const FModeCase& Mode : Modes)
	{
		SCOPED_TRACE(Mode.Name);
		FTroupeRenderScene Scene(ERHIBackend::Null, Mode.bLegacy);
		ASSERT_TRUE(Scene.IsReady());
		Scene.Spawn(FVector(0.0, 0.0, 0.0));
		Scene.Spawn(FVector(0.0, 150.0, 0.0));
		// Behind the camera.
		Scene.Spawn(FVector(-1200.0, 0.0, 0.0));
		Scene.Tick();
		Scene.Tick();
		// Cleared after the ticks so that the records checked below come from this one Render
		// call.
		GDynamicRHI->ClearDrawRecords();
		Scene.Render(Camera, FRotator::ZeroRotator, 32);
		const std::vector<FRHIDrawRecord>& Draws = *GDynamicRHI->GetDrawRecords();
		// Three instances were spawned and one stands 800 units behind the camera, which leaves
		// two.
		EXPECT_EQ(InstancesDrawn(Draws), 2u);
		for (const FRHIDrawRecord& Draw : Draws)
		{
			if (Draw.Program.rfind("TroupeVF", 0) == 0)
			{
				EXPECT_EQ(Draw.Program.substr(0, 9), "TroupeVF2") << "the humanoid is rigidly skinned";
				const auto Has = [&Draw](const char* Name) {
					return std::find(Draw.UniformBuffers.begin(), Draw.UniformBuffers.end(), Name) != Draw.UniformBuffers.end();
				};
				EXPECT_TRUE(Has("TroupeAC"));
				EXPECT_TRUE(Has("TroupeVertexFetch"));
				// Comparing with the mode checks both directions: the block must be bound in
				// legacy mode and must be absent in GPU-scene mode.
				EXPECT_EQ(Has("TroupeVF"), Mode.bLegacy) << "only per-view draws carry the instance block";
			}
		}
		const UTroupeClusterComponent* Component = Scene.FindClusterComponent();
		ASSERT_NE(Component, nullptr);
		const auto* Proxy = static_cast<const FTroupeProxy*>(Component->SceneProxy);
		ASSERT_NE(Proxy, nullptr);
		// Confirms that the loop exercised two different paths and did not draw the same one
		// twice.
		EXPECT_EQ(Proxy->IsLegacyMode(), Mode.bLegacy);
	}
}

TEST(TroupeDrawTest, ForcedLODAndEmptyViewsOnTheLegacyPath)
{
	FTroupeRenderScene Scene(ERHIBackend::Null, true);
	ASSERT_TRUE(Scene.IsReady());
	Scene.Spawn(FVector(0.0));
	Scene.Tick();
	GDynamicRHI->ClearDrawRecords();
	// Looking away: nothing visible, no batch.
	Scene.Render(Camera, FRotator(0.0, 180.0, 0.0), 32);
	EXPECT_EQ(InstancesDrawn(*GDynamicRHI->GetDrawRecords()), 0u);

	IConsoleVariable* ForceLOD = IConsoleManager::Get().FindConsoleVariable("r.ForceLOD");
	ASSERT_NE(ForceLOD, nullptr);
	EXPECT_EQ(ForceLOD->GetInt(), -1) << "off by default";
	// The humanoid has one LOD: any forced LOD clamps to it and still draws.
	ForceLOD->Set("5");
	GDynamicRHI->ClearDrawRecords();
	Scene.Render(Camera, FRotator::ZeroRotator, 32);
	EXPECT_EQ(InstancesDrawn(*GDynamicRHI->GetDrawRecords()), 1u);
	// The variable outlives this test and others expect -1, so it is put back. The checks since it
	// was set are EXPECTs, which do not return, so this line is reached even when one of them
	// fails.
	ForceLOD->Set("-1");
}

// The scene instances of one record in table order, each with its rows (current, previous) and the C++ vertex
// program's positions of its first vertices.
struct FSceneInstanceSnapshot
{
	int32 InstanceIndex = INDEX_NONE;
	// Twelve floats copied out of the scene's table, so a snapshot keeps its values when the next
	// frame rewrites that table.
	std::vector<float> Rows;
	std::vector<float> PrevRows;
	std::vector<FTroupeVertexProgram::FResult> Vertices;
};

// Reads the state left by the last Render, so call it after rendering. ASSERT macros need a void
// function; problems are therefore recorded with ADD_FAILURE and an empty or partial result is
// returned, and the caller must check the size before indexing.
std::vector<FSceneInstanceSnapshot> SnapshotSceneInstances(FTroupeRenderScene& Scene)
{
	std::vector<FSceneInstanceSnapshot> Out;
	const UTroupeClusterComponent* Component = Scene.FindClusterComponent();
	const auto* Proxy = Component ? static_cast<const FTroupeProxy*>(Component->SceneProxy) : nullptr;
	const FPrimitiveSceneInfo* Info = Proxy ? Proxy->GetPrimitiveSceneInfo() : nullptr;
	const FTroupeVertexFactory* Factory = Scene.GetLOD0Factory();
	// Info is null whenever the component or the proxy is, so testing it first is what makes the
	// Proxy call after it valid.
	if (Info == nullptr || Proxy->IsLegacyMode() || Factory == nullptr)
	{
		ADD_FAILURE() << "no GPU-scene cluster proxy or vertex factory in the scene";
		return Out;
	}
	const std::vector<float>& Table = Scene.Scene->GetInstanceTransformData();
	const std::vector<float>& PrevTable = Scene.Scene->GetInstancePrevTransformData();
	// Counted in floats, 12 for each instance: an offset of 3 with 2 entries needs tables of at
	// least 60 floats.
	const size_t End = static_cast<size_t>(Info->InstanceSceneDataOffset + Info->NumInstanceSceneDataEntries) * 12;
	if (Component->GetCluster()->SortedInstances.size() < Info->NumInstanceSceneDataEntries || Table.size() < End || PrevTable.size() < End)
	{
		ADD_FAILURE() << "the scene's tables or the cluster's instances are shorter than the record";
		return Out;
	}
	const FTroupeVertexProgram Program(*Factory, FTroupeVertexProgram::FSceneInstances::FromScene(*Scene.Scene, *Info));
	const FTroupeMeshLODData& LOD = Scene.Humanoid.Collection->Meshes[0].MeshLODData->LODs[0];
	// At most 64 vertices are run per instance, fewer when the LOD has fewer.
	const uint32 NumVertices = std::min<uint32>(64, static_cast<uint32>(LOD.BoneIndexBuffer.GetNumVertices()));
	for (uint32 Position = 0; Position < Info->NumInstanceSceneDataEntries; ++Position)
	{
		FSceneInstanceSnapshot& Instance = Out.emplace_back();
		// Position indexes the sorted instances and the record's scene entries alike. That shared
		// order is what ties a table row back to an instance index.
		Instance.InstanceIndex = Component->GetCluster()->SortedInstances[Position].InstanceIndex;
		const size_t First = static_cast<size_t>(Info->InstanceSceneDataOffset + Position) * 12;
		Instance.Rows.assign(Table.begin() + static_cast<std::ptrdiff_t>(First), Table.begin() + static_cast<std::ptrdiff_t>(First + 12));
		Instance.PrevRows.assign(PrevTable.begin() + static_cast<std::ptrdiff_t>(First),
			PrevTable.begin() + static_cast<std::ptrdiff_t>(First + 12));
		for (uint32 Vertex = 0; Vertex < NumVertices; ++Vertex)
		{
			FTroupeVertexProgram::FResult Result;
			EXPECT_TRUE(Program.Run(Vertex, Info->InstanceSceneDataOffset + Position, Result));
			// Pushed even if Run failed, so that entry N stays vertex N when two snapshots are
			// compared.
			Instance.Vertices.push_back(Result);
		}
	}
	return Out;
}

// Takes a snapshot after each of two frames and compares them: what the second calls previous must
// equal what the first called current, both in the table rows and in the vertex positions computed
// from them. The walker changes between the frames and the still instance does not, so a table
// that merely copies current into previous fails on the walker.
TEST(TroupeDrawTest, SceneInstancesCarryTheLastFramesTransformsAsPrevious)
{
	FTroupeRenderScene Scene(ERHIBackend::Null, false);
	ASSERT_TRUE(Scene.IsReady());
	const FTroupeInstanceHandle Walker = Scene.Spawn(FVector(0.0, -100.0, 0.0));
	const FTroupeInstanceHandle Still = Scene.Spawn(FVector(0.0, 200.0, 0.0), FRotator(0.0, 45.0, 0.0));
	ASSERT_GT(Scene.Troupe->PlayAnimation(Walker.InstanceIndex, MakeDirectPlayParams(Scene.Humanoid.Walk)), 0.0f);
	// The game moves its instances during the frame, after Troupe kept the last frame's transforms.
	int32 Step = 0;
	Scene.Troupe->PreActorTickDelegate.BindLambda([&](ATroupeWorld* Troupe, ELevelTick, float) {
		// Step is captured by reference and advances once per tick: the first frame puts the
		// walker at X 50 with yaw 20, the second at X 100 with yaw 40.
		++Step;
		Troupe->SetInstanceTransform(Walker.InstanceIndex,
			FTransform(FRotator(0.0, 20.0 * Step, 0.0), FVector(50.0 * Step, -100.0, 0.0), FVector(1.0)));
	});
	Scene.Tick(0.1f);
	Scene.Render(Camera, FRotator::ZeroRotator, 16);
	const std::vector<FSceneInstanceSnapshot> Before = SnapshotSceneInstances(Scene);
	Scene.Tick(0.1f);
	Scene.Render(Camera, FRotator::ZeroRotator, 16);
	const std::vector<FSceneInstanceSnapshot> After = SnapshotSceneInstances(Scene);
	ASSERT_EQ(Before.size(), 2u);
	ASSERT_EQ(After.size(), 2u);

	for (size_t Position = 0; Position < After.size(); ++Position)
	{
		const FSceneInstanceSnapshot& Then = Before[Position];
		const FSceneInstanceSnapshot& Now = After[Position];
		// The comparison is by position, so it only means something if both frames sorted the
		// instances alike.
		ASSERT_EQ(Then.InstanceIndex, Now.InstanceIndex);
		ASSERT_FALSE(Now.Vertices.empty());
		const bool bWalker = Now.InstanceIndex == Walker.InstanceIndex;
		SCOPED_TRACE(bWalker ? "walker" : "still");
		EXPECT_TRUE(bWalker || Now.InstanceIndex == Still.InstanceIndex);
		EXPECT_EQ(Now.PrevRows, Then.Rows) << "the previous world transform is the last frame's current one";
		// The rows must differ for the walker and be identical for the still instance; one
		// comparison covers both.
		EXPECT_EQ(Now.Rows != Then.Rows, bWalker);
		float Moved = 0.0f;
		for (size_t Vertex = 0; Vertex < Now.Vertices.size(); ++Vertex)
		{
			const FTroupeVertexProgram::FResult& Current = Now.Vertices[Vertex];
			// Last frame's frame index and transform give last frame's position.
			EXPECT_EQ(Current.PrevPosition, Then.Vertices[Vertex].Position) << "vertex " << Vertex;
			Moved = std::max(Moved, (Current.Position - Current.PrevPosition).Size());
		}
		if (bWalker)
		{
			// The largest movement over the sampled vertices is used. The limit lies below the
			// 50-unit step because the turn and the pose can shorten or lengthen the path of a
			// single vertex.
			EXPECT_GT(Moved, 40.0f) << "a 50-unit step and a turn since the previous frame";
		}
		else
		{
			// Exact equality is right here: the same frame index and the same transform go through
			// the same arithmetic twice.
			EXPECT_EQ(Moved, 0.0f) << "a still instance's previous position is its current one";
		}
	}
}

class TroupeGLDrawTest : public ::testing::Test
{
protected:
	// Locals of the test body, the scenes among them, are destroyed before this runs, so there may
	// be no RHI left to ask; the null check allows for that.
	void TearDown() override
	{
		if (GDynamicRHI != nullptr)
		{
			EXPECT_EQ(GDynamicRHI->GetStats().Errors, 0u) << "the GL debug output reported errors";
		}
	}
};

TEST_F(TroupeGLDrawTest, InstanceInViewIsDrawnAndOneBehindTheCameraIsNot)
{
	for (const FModeCase& Mode : Modes)
	{
		SCOPED_TRACE(Mode.Name);
		FTroupeRenderScene Scene(ERHIBackend::OpenGL, Mode.bLegacy);
		if (GLMissing(Scene))
		{
			// GTEST_SKIP returns from the test body, so the remaining mode is skipped too.
			GTEST_SKIP() << "no OpenGL 4.5 context (EGL surfaceless with Mesa is needed)";
		}
		ASSERT_TRUE(Scene.IsReady());
		Scene.Spawn(FVector(-1200.0, 0.0, 0.0));
		Scene.Tick();
		// The baseline: with nothing covered here, the pixels counted after the second spawn
		// belong to the instance at the origin.
		EXPECT_EQ(CountCoveredPixels(Scene.Render(Camera, FRotator::ZeroRotator)), 0) << "only an instance behind the camera";
		Scene.Spawn(FVector(0.0));
		Scene.Tick();
		const std::vector<FColor> Pixels = Scene.Render(Camera, FRotator::ZeroRotator);
		const int32 Covered = CountCoveredPixels(Pixels);
		EXPECT_GT(Covered, 25) << "a 175-unit figure 400 units away is about 14 pixels tall in a 64-pixel view";
		EXPECT_LT(Covered, 64 * 64 / 2);
		// Pixels are stored row by row, 64 to a row, so this is column 32 of row 32.
		EXPECT_NE(Pixels[32 * 64 + 32], FTroupeRenderScene::Background.ToFColor(true)) << "the figure stands at the centre";
		// Checked inside the loop while this mode's scene still exists; TearDown runs once, after
		// both modes.
		EXPECT_EQ(GDynamicRHI->GetStats().Errors, 0u);
	}
}

// Draws the same instance plain and then mirrored, and compares the two images. The pixel count
// shows that its faces were not culled, and the share in the right half shows that its position
// was not mirrored along with its shape.
TEST_F(TroupeGLDrawTest, MirroredInstanceShowsItsFrontInPlace)
{
	for (const FModeCase& Mode : Modes)
	{
		SCOPED_TRACE(Mode.Name);
		FTroupeRenderScene Scene(ERHIBackend::OpenGL, Mode.bLegacy);
		if (GLMissing(Scene))
		{
			GTEST_SKIP() << "no OpenGL 4.5 context";
		}
		ASSERT_TRUE(Scene.IsReady());
		// Set on the shared render parameters before the first Spawn, so the instance is created
		// from a description that already allows mirroring.
		Scene.Humanoid.RenderParams->Data.bMayHaveNegativeDeterminant = true;
		// Off to the side so a copy mirrored through the origin would land elsewhere.
		const FTroupeInstanceHandle Plain = Scene.Spawn(FVector(0.0, 150.0, 0.0));
		Scene.Tick();
		const int32 PlainCovered = CountCoveredPixels(Scene.Render(Camera, FRotator::ZeroRotator));
		ASSERT_GT(PlainCovered, 25);
		// One negative axis gives a determinant of -1; two would cancel out. The scale is written
		// straight into the instance arrays, and the ticks that follow have to notice it and move
		// the instance to the mirrored description.
		Scene.Troupe->SOA.Scales[static_cast<size_t>(Plain.InstanceIndex)] = FVector3f(1.0f, -1.0f, 1.0f);
		Scene.Tick();
		Scene.Tick();
		const FTroupeInstanceRenderDescFinal* Desc = Scene.Troupe->GetInstanceRenderDesc(Plain.InstanceIndex);
		ASSERT_NE(Desc, nullptr);
		ASSERT_TRUE(Desc->bNegativeDeterminant) << "moved to the mirrored variant";
		const std::vector<FColor> Pixels = Scene.Render(Camera, FRotator::ZeroRotator);
		// The figure is symmetric about its own XZ plane: mirrored in Y it covers about the same pixels, on the
		// same (right) side of the view, with its front faces drawn rather than culled away.
		const int32 Covered = CountCoveredPixels(Pixels);
		// The tolerance is an integer quarter of the plain count: 40 pixels accept 30 to 50.
		EXPECT_NEAR(Covered, PlainCovered, PlainCovered / 4);
		int32 RightHalf = 0;
		const FColor Clear = FTroupeRenderScene::Background.ToFColor(true);
		for (int32 Y = 0; Y < 64; ++Y)
		{
			// Columns 32 to 63 are the right half, where positive Y lies for a camera looking
			// along +X.
			for (int32 X = 32; X < 64; ++X)
			{
				RightHalf += Pixels[static_cast<size_t>(Y * 64 + X)] != Clear ? 1 : 0;
			}
		}
		EXPECT_GT(RightHalf, Covered * 3 / 4) << "drawn where it stands, not mirrored to the other side";
	}
}

// The instance's transform and the camera stay the same between the two renders, so changed pixels
// come from the animated pose.
TEST_F(TroupeGLDrawTest, WalkingInstanceChangesPixelsBetweenFrames)
{
	FTroupeRenderScene Scene(ERHIBackend::OpenGL, false);
	if (GLMissing(Scene))
	{
		GTEST_SKIP() << "no OpenGL 4.5 context";
	}
	ASSERT_TRUE(Scene.IsReady());
	// Seen from the side so the legs' swing shows.
	const FTroupeInstanceHandle Walker = Scene.Spawn(FVector(0.0), FRotator(0.0, 90.0, 0.0));
	ASSERT_GT(Scene.Troupe->PlayAnimation(Walker.InstanceIndex, MakeDirectPlayParams(Scene.Humanoid.Walk)), 0.0f);
	Scene.Tick(0.05f);
	const std::vector<FColor> First = Scene.Render(Camera, FRotator::ZeroRotator);
	Scene.Tick(0.25f);
	const std::vector<FColor> Second = Scene.Render(Camera, FRotator::ZeroRotator);
	// Guards the comparison below: without a visible figure in the first image, changed pixels
	// would say nothing about its limbs.
	ASSERT_GT(CountCoveredPixels(First), 25);
	int32 Changed = 0;
	for (size_t Pixel = 0; Pixel < First.size(); ++Pixel)
	{
		Changed += First[Pixel] != Second[Pixel] ? 1 : 0;
	}
	EXPECT_GT(Changed, 10) << "a quarter of a walk cycle later the limbs are elsewhere";
}

TEST(TroupeDrawTest, ManySubmeshesPerInstanceFitTheDataIndexAndPoolsEmptyAtShutDown)
{
	// The settings object is shared by the whole process, so the old limit is kept here and put
	// back as the last step.
	UTroupeDeveloperSettings* Settings = GetMutableDefault<UTroupeDeveloperSettings>();
	const uint32 PreviousSubmeshes = Settings->MaxSubmeshPerInstance;
	// 1700 instances of 40 meshes each write 68000 data-index entries; a set sized 16 per element (2 x 1700
	// rounded up to 4096 elements) holds 65536.
	Settings->MaxSubmeshPerInstance = 64;
	{
		// The inner block ends the scene's life before the pools are checked again after it.
		FTroupeRenderScene Scene(ERHIBackend::Null, true);
		ASSERT_TRUE(Scene.IsReady());
		FTroupeInstanceRenderDesc Desc = Scene.Humanoid.RenderParams->Data;
		Desc.Meshes.assign(40, Desc.Meshes[0]);
		for (FTroupeMeshRenderDesc& Mesh : Desc.Meshes)
		{
			Mesh.bAttachByDefault = true;
		}
		const int32 Index = Scene.Troupe->FindOrAddRenderDesc(Desc);
		for (int32 Instance = 0; Instance < 1700; ++Instance)
		{
			// Y runs from -100 to 95 in steps of 5, which keeps every instance in view, as the
			// exact count below requires.
			Scene.Troupe->AllocateInstance(FTransform(FVector(0.0, (Instance % 40) * 5.0 - 100.0, 0.0)), Index);
		}
		Scene.Tick();
		GDynamicRHI->ClearDrawRecords();
		Scene.Render(Camera, FRotator::ZeroRotator, 32);
		const std::vector<FRHIDrawRecord>& Draws = *GDynamicRHI->GetDrawRecords();
		EXPECT_EQ(InstancesDrawn(Draws), 1700u * 40u) << "each of the 40 meshes draws every instance";
		// Shows that the pools held something while the scene was alive; otherwise the zero
		// expected after the block would prove nothing.
		EXPECT_GT(FTroupeInstanceBufferPools::Transforms().GetNumFree() + FTroupeInstanceBufferPools::Transforms().GetNumInUse(), 0);
	}
	EXPECT_EQ(FTroupeInstanceBufferPools::Transforms().GetNumFree() + FTroupeInstanceBufferPools::Transforms().GetNumInUse(), 0)
		<< "the module empties the pools when it shuts down";
	Settings->MaxSubmeshPerInstance = PreviousSubmeshes;
}
