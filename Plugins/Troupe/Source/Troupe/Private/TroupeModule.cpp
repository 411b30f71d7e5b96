/*
 * Sets up what the plugin needs at load time and hooks it into the engine's frame. Static objects
 * first register the vertex factory types, console variables, shader parameter blocks and custom
 * version; StartupModule then maps the shader directory and binds the delegates, at once or after
 * engine initialisation. From there the begin-frame event resets the transition counter, the actor
 * tick events drive the world's primary ATroupeWorld, and the post-render event recycles the
 * instance buffer pools. ShutdownModule undoes the bindings through the stored handles and empties
 * the pools on the render thread.
 */
#include "TroupeModule.h"

#include "Engine/Engine.h"
#include "Engine/World.h"
#include "Engine/WorldDelegates.h"
#include "HAL/IConsoleManager.h"
#include "Interfaces/IPluginManager.h"
#include "Misc/CoreDelegates.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "RenderCommands.h"
#include "Serialization/CustomVersion.h"
#include "ShaderCore.h"
#include "TroupeConsoleVariables.h"
#include "TroupeCustomVersion.h"
#include "TroupeFrameTrace.h"
#include "TroupeInstanceBuffers.h"
#include "TroupeLog.h"
#include "TroupeShaderParameters.h"
#include "TroupeWorld.h"
#include "TroupeWorldSubsystem.h"
#include "UniformBuffer.h"
#include "VertexFactoryType.h"

DEFINE_LOG_CATEGORY(LogTroupe);

// Everything below registers while the library loads, before any module starts, in this order.

namespace
{
// A virtual path: it resolves through the /Plugin/Troupe mapping that StartupModule adds.
constexpr const char* TroupeShaderFile = "/Plugin/Troupe/Private/TroupeVertexFactory.ush";
constexpr EVertexFactoryFlags TroupeVertexFactoryFlags = static_cast<EVertexFactoryFlags>(16538);
// Ties the literal above to the named flags. 16538 has five bits set (16384 + 128 + 16 + 8 + 2),
// one for each flag here, so the build stops if the engine's flag values change.
static_assert(static_cast<uint32>(EVertexFactoryFlags::UsedWithMaterials | EVertexFactoryFlags::SupportsDynamicLighting |
				  EVertexFactoryFlags::SupportsPrecisePrevWorldPos | EVertexFactoryFlags::SupportsPrimitiveIdStream |
				  EVertexFactoryFlags::SupportsManualVertexFetch) == 16538);

// The four types share one shader source and one set of flags and differ here only in name.
const FVertexFactoryType GTroupeVF2Type("TroupeVF2", TroupeShaderFile, TroupeVertexFactoryFlags);
const FVertexFactoryType GTroupeVF4Type("TroupeVF4", TroupeShaderFile, TroupeVertexFactoryFlags);
const FVertexFactoryType GTroupeVF6Type("TroupeVF6", TroupeShaderFile, TroupeVertexFactoryFlags);
const FVertexFactoryType GTroupeVF8Type("TroupeVF8", TroupeShaderFile, TroupeVertexFactoryFlags);
} // namespace

// These globals hold the defaults until a console variable below changes them. They sit outside
// the unnamed namespace so that other sources can link to them.
bool GTroupeDisableTransition = false;
bool GTroupeDisableTransitionGeneration = false;
bool GTroupeForcePerInstanceLocalBounds = false;
bool GTroupeCallAnimNotifies = true;
float GTroupeClusterCellSize = 40000.0f;
bool GTroupeDisableFrustumCull = false;
bool GTroupeDisableGridCull = false;
bool GTroupeDisableSectionsUnification = false;
float GTroupeDistanceScale = 1.0f;
bool GTroupeFlatInstaneRun = false;
float GTroupeLocalBoundUpdateInterval = 0.04f;
int32 GTroupeNumInstancePerGridCell = 256;
bool GTroupeUseStaticDrawList = false;

// Set back to zero by ResetTransitionBudget when a frame begins, so the count covers one frame.
int32 TransitionsGeneratedThisFrame = 0;
// Derived from GTroupeClusterCellSize in OnWorldPostActorTick; it stays 0 until the first such
// tick of a world with a primary instance.
double InvClusterCellSize = 0.0;

namespace
{
// Each object below binds a console name to its global by reference, so a change at the console is
// seen by code that reads the global directly.
FAutoConsoleVariableRef CVarDisableTransition("troupe.DisableTransition", GTroupeDisableTransition,
	"if true no animation will be played with transition.");
FAutoConsoleVariableRef CVarDisableTransitionGeneration("troupe.DisableTransitionGeneration", GTroupeDisableTransitionGeneration,
	"true if no more transition should be generated. only those in cache are used.");
FAutoConsoleVariableRef CVarForcePerInstanceLocalBounds("troupe.ForcePerInstanceLocalBounds", GTroupeForcePerInstanceLocalBounds, "");
FAutoConsoleVariableRef CVarCallAnimNotifies("Troupe.CallAnimNotifies", GTroupeCallAnimNotifies, "");
FAutoConsoleVariableRef CVarClusterCellSize("troupe.ClusterCellSize", GTroupeClusterCellSize, "");
FAutoConsoleVariableRef CVarDisableFrustumCull("troupe.DisableFrustumCull", GTroupeDisableFrustumCull, "");
FAutoConsoleVariableRef CVarDisableGridCull("troupe.DisableGridCull", GTroupeDisableGridCull, "");
FAutoConsoleVariableRef CVarDisableSectionsUnification("troupe.DisableSectionsUnification", GTroupeDisableSectionsUnification, "");
FAutoConsoleVariableRef CVarDistanceScale("troupe.DistanceScale", GTroupeDistanceScale,
	"scale used for distance based LOD. higher value results in higher LOD.");
FAutoConsoleVariableRef CVarFlatInstaneRun("troupe.FlatInstaneRun", GTroupeFlatInstaneRun, "");
FAutoConsoleVariableRef CVarLocalBoundUpdateInterval("Troupe.LocalBoundUpdateInterval", GTroupeLocalBoundUpdateInterval, "");
FAutoConsoleVariableRef CVarNumInstancePerGridCell("troupe.NumInstancePerGridCell", GTroupeNumInstancePerGridCell, "");
FAutoConsoleVariableRef CVarUseStaticDrawList("troupe.UseStaticDrawList", GTroupeUseStaticDrawList, "");
} // namespace

// The view members are named so they reach the shader as "<block>_<member>".
IMPLEMENT_GLOBAL_SHADER_PARAMETER_STRUCT(FTroupeAnimCollectionUniformParams, "TroupeAC",
	SHADER_PARAMETER_SRV(FTroupeAnimCollectionUniformParams, AnimationBuffer),
	SHADER_PARAMETER_SRV(FTroupeAnimCollectionUniformParams, CurveBuffer));
IMPLEMENT_GLOBAL_SHADER_PARAMETER_STRUCT(FTroupeMeshVertexFetchParams, "TroupeVertexFetch",
	SHADER_PARAMETER_SRV(FTroupeMeshVertexFetchParams, VF_TexCoordBuffer),
	SHADER_PARAMETER_SRV(FTroupeMeshVertexFetchParams, VF_PositionBuffer),
	SHADER_PARAMETER_SRV(FTroupeMeshVertexFetchParams, VF_PackedTangentsBuffer),
	SHADER_PARAMETER_SRV(FTroupeMeshVertexFetchParams, VF_ColorComponentsBuffer),
	SHADER_PARAMETER_SRV(FTroupeMeshVertexFetchParams, VF_BoneWeights), SHADER_PARAMETER_SRV(FTroupeMeshVertexFetchParams, VF_BoneIndices));
// With this block name, Instance_Transforms reaches the shader as TroupeVF_Instance_Transforms.
// Renaming a member or the block therefore means changing the shader source too.
IMPLEMENT_GLOBAL_SHADER_PARAMETER_STRUCT(FTroupeVertexFactoryParameters, "TroupeVF",
	SHADER_PARAMETER_SRV(FTroupeVertexFactoryParameters, Instance_Transforms),
	SHADER_PARAMETER_SRV(FTroupeVertexFactoryParameters, Instance_AnimationFrameIndices),
	SHADER_PARAMETER_SRV(FTroupeVertexFactoryParameters, Instance_CustomData),
	SHADER_PARAMETER_SRV(FTroupeVertexFactoryParameters, Instance_DataIndex));

namespace
{
// Registered during library load, so the version is known before the module starts.
const FCustomVersionRegistration GRegisterTroupeCustomVersion(FTroupeCustomVersion::GUID, FTroupeCustomVersion::LatestVersion,
	FTroupeCustomVersion::FriendlyName);
} // namespace

IMPLEMENT_MODULE(FTroupeModule, Troupe)

void FTroupeModule::StartupModule()
{
	// If the plugin cannot be found the mapping is skipped, but the delegates are still bound.
	if (std::shared_ptr<IPlugin> Plugin = IPluginManager::Get().FindPlugin("Troupe"))
	{
		AddShaderSourceDirectoryMapping("/Plugin/Troupe", FPaths::Combine(Plugin->GetBaseDir(), "Shaders"));
	}
	// A module loaded after the engine finished initialising would wait for an event that already happened.
	if (GEngine != nullptr && GEngine->IsInitialized())
	{
		RegisterWorldDelegates();
	}
	else
	{
		// AddRaw stores a bare pointer to this module, so ShutdownModule has to remove the binding
		// before the module object goes away.
		PostEngineInitHandle = FCoreDelegates::OnPostEngineInit.AddRaw(this, &FTroupeModule::RegisterWorldDelegates);
	}
}

// Also works when the engine never finished initialising: handles that were never assigned match
// no binding, and removing them does nothing.
void FTroupeModule::ShutdownModule()
{
	FWorldDelegates::OnWorldPreSendAllEndOfFrameUpdates.Remove(PreSendEndOfFrameUpdatesHandle);
	FWorldDelegates::OnWorldTickStart.Remove(TickStartHandle);
	FWorldDelegates::OnWorldTickEnd.Remove(TickEndHandle);
	FWorldDelegates::OnWorldPreActorTick.Remove(PreActorTickHandle);
	FWorldDelegates::OnWorldPostActorTick.Remove(PostActorTickHandle);
	FCoreDelegates::OnPostEngineInit.Remove(PostEngineInitHandle);
	FCoreDelegates::OnBeginFrame.Remove(BeginFrameHandle);
	FCoreDelegates::OnEndFrame.Remove(EndFrameHandle);
	// The render delegates belong to the engine object they were added to, so they are removed
	// from the remembered one rather than from whatever GEngine points at now.
	if (UEngine* Engine = BoundEngine.Get())
	{
		Engine->GetPreRenderDelegateEx().Remove(PreRenderHandle);
		Engine->GetPostRenderDelegateEx().Remove(PostRenderHandle);
	}
	PreSendEndOfFrameUpdatesHandle = TickStartHandle = TickEndHandle = PreActorTickHandle = PostActorTickHandle = FDelegateHandle();
	PostEngineInitHandle = BeginFrameHandle = EndFrameHandle = PreRenderHandle = PostRenderHandle = FDelegateHandle();
	BoundEngine.Reset();
	// Lets a later RegisterWorldDelegates bind everything again.
	bWorldDelegatesRegistered = false;
	// Pooled buffers go while the RHI still exists, not in static destructors after it is gone.
	ENQUEUE_RENDER_COMMAND(EmptyTroupeInstanceBufferPools)([](FRHICommandListImmediate&) { FTroupeInstanceBufferPools::EmptyAll(); });
	// Waits until the render thread has run the command above, so the pools are empty, and the
	// lambda's code is no longer needed, before shutdown returns.
	FlushRenderingCommands();
}

void FTroupeModule::RegisterWorldDelegates()
{
	// A second pass would bind each handler twice and overwrite the handles of the first set,
	// which ShutdownModule could then no longer remove.
	if (bWorldDelegatesRegistered)
	{
		return;
	}
	bWorldDelegatesRegistered = true;
	// Only the two render hooks live on the engine object; the remaining delegates are static and
	// are bound with or without it.
	if (GEngine != nullptr)
	{
		BoundEngine = GEngine;
		PreRenderHandle = GEngine->GetPreRenderDelegateEx().AddLambda([](FRDGBuilder&) {});
		PostRenderHandle = GEngine->GetPostRenderDelegateEx().AddStatic(&FTroupeModule::RecycleInstanceBufferPools);
	}
	BeginFrameHandle = FCoreDelegates::OnBeginFrame.AddStatic(&FTroupeModule::ResetTransitionBudget);
	EndFrameHandle = FCoreDelegates::OnEndFrame.AddLambda([] {});
	PreSendEndOfFrameUpdatesHandle = FWorldDelegates::OnWorldPreSendAllEndOfFrameUpdates.AddStatic(&FTroupeModule::OnWorldTickStartOrEnd);
	// The tick delegates pass a tick type and a delta time as well, so a lambda drops them to fit
	// the handler that takes only the world.
	TickStartHandle = FWorldDelegates::OnWorldTickStart.AddLambda([](UWorld* World, ELevelTick, float) { OnWorldTickStartOrEnd(World); });
	TickEndHandle = FWorldDelegates::OnWorldTickEnd.AddLambda([](UWorld* World, ELevelTick, float) { OnWorldTickStartOrEnd(World); });
	PreActorTickHandle = FWorldDelegates::OnWorldPreActorTick.AddStatic(&FTroupeModule::OnWorldPreActorTick);
	PostActorTickHandle = FWorldDelegates::OnWorldPostActorTick.AddStatic(&FTroupeModule::OnWorldPostActorTick);
}

void FTroupeModule::ResetTransitionBudget()
{
	TroupeFrameTrace::Record("ResetTransitionBudget");
	TransitionsGeneratedThisFrame = 0;
}

// Runs after rendering and uses the render thread's own frame number, because the game thread's
// counter may already be ahead. Expiry frames in the pools are measured on this same counter. The
// graph builder is not used.
void FTroupeModule::RecycleInstanceBufferPools(FRDGBuilder& GraphBuilder)
{
	FTroupeInstanceBufferPools::RecycleAll(GFrameNumberRenderThread.load());
}

void FTroupeModule::OnWorldTickStartOrEnd(UWorld* World)
{
	if (World != nullptr)
	{
		World->GetSubsystem<UTroupeWorldSubsystem>();
	}
}

// Forwards the tick to the world's primary instance before its actors tick. A null world, a
// missing subsystem or an unset primary instance each end in a null pointer, and the tick is
// skipped.
void FTroupeModule::OnWorldPreActorTick(UWorld* World, ELevelTick TickType, float DeltaSeconds)
{
	UTroupeWorldSubsystem* Subsystem = World ? World->GetSubsystem<UTroupeWorldSubsystem>() : nullptr;
	if (ATroupeWorld* Primary = Subsystem ? Subsystem->PrimaryInstance.Get() : nullptr)
	{
		Primary->PreActorTickUpdate(TickType, DeltaSeconds);
	}
}

void FTroupeModule::OnWorldPostActorTick(UWorld* World, ELevelTick TickType, float DeltaSeconds)
{
	UTroupeWorldSubsystem* Subsystem = World ? World->GetSubsystem<UTroupeWorldSubsystem>() : nullptr;
	if (ATroupeWorld* Primary = Subsystem ? Subsystem->PrimaryInstance.Get() : nullptr)
	{
		// Recomputed ahead of every PostActorTickUpdate, so a new troupe.ClusterCellSize takes
		// effect on the next tick and the update never works with an old inverse.
		const float CellSize = GTroupeClusterCellSize;
		// The default size of 40000 gives about 0.000025. A zero or negative size gives 0 instead
		// of a division by zero or a negative scale.
		InvClusterCellSize = CellSize > 0.0f ? static_cast<double>(1.0f / CellSize) : 0.0;
		Primary->PostActorTickUpdate(DeltaSeconds);
	}
}
