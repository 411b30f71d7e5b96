/*
 * Carries the collection through load, save and destruction, and answers lookups on its authored
 * lists and baked data. PostInitProperties hooks a live object to the world and frame delegates,
 * and PostLoad starts the animation buffer only once the meshes pass their check. Destruction is
 * staged: BeginDestroy queues a render release and a fence, IsReadyForFinishDestroy waits on that
 * fence, and FinishDestroy drops the render data. Templates take no part in binding, buffer
 * creation or render release. The bake calls CollectAnimNotifies and fills the table that
 * GetCachedBoneTransform reads.
 */
#include "TroupeAnimCollection.h"

#include "AnimNotify.h"
#include "AnimNotify_TroupePlayNiagaraEffect.h"
#include "AnimNotify_TroupePlaySound.h"
#include "AnimSequenceBase.h"
#include "Engine/WorldDelegates.h"
#include "Misc/CoreDelegates.h"
#include "Misc/StringUtils.h"
#include "RenderCommands.h"
#include "Serialization/Archive.h"
#include "SkeletalMesh.h"
#include "Skeleton.h"
#include "TroupeCustomVersion.h"
#include "TroupeLog.h"
#include "TroupeNotifyInterface.h"
#include "UObject/Package.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(UTroupeAnimCollection);

namespace
{
// The influence limit of the Troupe vertex factories.
constexpr int32 MaxSupportedInfluences = 8;

template <typename ElementType, typename GetterType>
auto* PickByFraction(const std::vector<ElementType>& Entries, double Fraction, GetterType Getter)
{
	using ResultType = decltype(Getter(Entries.front()));
	if (Entries.empty() || !(Fraction >= 0.0))
	{
		return static_cast<ResultType>(nullptr);
	}
	const int64 Count = static_cast<int64>(Entries.size());
	const int64 Index = std::min(static_cast<int64>(std::trunc(Fraction * static_cast<double>(Count))), Count - 1);
	return Getter(Entries[static_cast<size_t>(Index)]);
}

// Scales the low 15 bits, 0 to 32767, by about 1/32767. The top value lands on about 1.0 rather
// than clearly below it, so PickByFraction needs its upper clamp.
float SharedRandFraction()
{
	return static_cast<float>(FMath::Rand() & 0x7FFF) * 3.0518509e-05f;
}
} // namespace

struct UTroupeAnimCollection::FDelegateHandles
{
	FDelegateHandle PreSendEndOfFrameUpdates;
	FDelegateHandle BeginFrame;
	FDelegateHandle EndFrame;
	bool bBound = false;
};

UTroupeAnimCollection::UTroupeAnimCollection() : DelegateHandles(std::make_unique<FDelegateHandles>()) {}

UTroupeAnimCollection::~UTroupeAnimCollection()
{
	UnbindFrameDelegates();
}

// Compares without regard to case and keeps the first spelling. The bake adds physics body names
// through here, so a repeated bake doesn't lengthen the list.
void UTroupeAnimCollection::AddBoneToCache(const std::string& Name)
{
	for (const std::string& Known : BonesToCache)
	{
		if (FStringUtils::EqualsIgnoreCase(Known, Name))
		{
			return;
		}
	}
	BonesToCache.push_back(Name);
}

void UTroupeAnimCollection::PostInitProperties()
{
	Super::PostInitProperties();
	if (!IsTemplate())
	{
		BindFrameDelegates();
	}
}

void UTroupeAnimCollection::BindFrameDelegates()
{
	// A second binding would overwrite the stored handles, and the first set of handlers could no
	// longer be removed.
	if (DelegateHandles->bBound)
	{
		return;
	}
	DelegateHandles->PreSendEndOfFrameUpdates =
		FWorldDelegates::OnWorldPreSendAllEndOfFrameUpdates.AddUObject(this, &UTroupeAnimCollection::UploadPendingTransitions);
	DelegateHandles->BeginFrame = FCoreDelegates::OnBeginFrame.AddUObject(this, &UTroupeAnimCollection::MoveReleasedTransitions);
	DelegateHandles->EndFrame = FCoreDelegates::OnEndFrame.AddLambda([] {});
	DelegateHandles->bBound = true;
}

void UTroupeAnimCollection::UnbindFrameDelegates()
{
	if (!DelegateHandles || !DelegateHandles->bBound)
	{
		return;
	}
	FWorldDelegates::OnWorldPreSendAllEndOfFrameUpdates.Remove(DelegateHandles->PreSendEndOfFrameUpdates);
	FCoreDelegates::OnBeginFrame.Remove(DelegateHandles->BeginFrame);
	FCoreDelegates::OnEndFrame.Remove(DelegateHandles->EndFrame);
	DelegateHandles->bBound = false;
}

void UTroupeAnimCollection::PostLoad()
{
	Super::PostLoad();
	if (IsTemplate())
	{
		return;
	}
	std::string Error;
	if (!ValidateMeshes(Error))
	{
		// ValidateMeshes fails without a text when there is no skeleton, no mesh entry or no valid
		// mesh; such a collection has nothing to build.
		if (!Error.empty())
		{
			UE_LOG(LogTroupe, Warning, "%s", Error);
		}
		return;
	}
	if (!InitAnimationBuffer())
	{
		DestroyRenderData();
	}
}

// One routine handles both directions: the LOD count, then each LOD's bone index buffer. A load is
// all or nothing, since a bad count or a failed LOD leaves the list empty. A failed save keeps the
// LODs, which are its source.
void FTroupeMeshData::Serialize(FArchive& Ar)
{
	int32 NumLODs = static_cast<int32>(LODs.size());
	Ar << NumLODs;
	if (Ar.IsLoading())
	{
		// Each entry holds at least its three header values and the array's size and count.
		if (Ar.IsError() || !Ar.ValidateCount(NumLODs, 5 * sizeof(int32)))
		{
			LODs.clear();
			Ar.SetError();
			return;
		}
		LODs = std::vector<FTroupeMeshLODData>(static_cast<size_t>(NumLODs));
	}
	for (FTroupeMeshLODData& LOD : LODs)
	{
		LOD.BoneIndexBuffer.Serialize(Ar);
		if (Ar.IsError())
		{
			if (Ar.IsLoading())
			{
				LODs.clear();
			}
			return;
		}
	}
}

// After the parent's data come 16 bits of strip flags, then for each mesh a 32-bit flag, with LOD
// data following a 1. The number of meshes isn't written here, so on load Meshes must already have
// the length and order it had on save.
void UTroupeAnimCollection::Serialize(FArchive& Ar)
{
	Super::Serialize(Ar);
	Ar.UsingCustomVersion(FTroupeCustomVersion::GUID);
	if (IsTemplate())
	{
		return;
	}
	uint16 StripFlags = 0;
	Ar << StripFlags;
	for (FTroupeMeshDef& MeshDef : Meshes)
	{
		uint32 bHasMeshData = (MeshDef.MeshLODData && !MeshDef.MeshLODData->LODs.empty()) ? 1u : 0u;
		Ar << bHasMeshData;
		if (Ar.IsLoading())
		{
			// Saving writes only 0 or 1, so a larger value means the stream is damaged or out of
			// step.
			if (bHasMeshData > 1)
			{
				Ar.SetError();
			}
			if (Ar.IsError())
			{
				return;
			}
			if (bHasMeshData == 1)
			{
				// Read into a new object and attached only after success, so an error leaves the
				// mesh's previous data in place.
				auto MeshData = std::make_shared<FTroupeMeshData>();
				MeshData->Serialize(Ar);
				if (Ar.IsError())
				{
					return;
				}
				MeshDef.MeshLODData = std::move(MeshData);
			}
		}
		else if (bHasMeshData == 1)
		{
			MeshDef.MeshLODData->Serialize(Ar);
		}
	}
}

void UTroupeAnimCollection::BeginDestroy()
{
	Super::BeginDestroy();
	if (!IsTemplate() && FRenderCommands::CanEverRender())
	{
		// The fence has to follow the release command, so that its completion proves the command
		// has run. The command holds a bare pointer to this object, which must live until then.
		ENQUEUE_RENDER_COMMAND(ReleaseResoruces)([this](FRHICommandListImmediate&) { ReleaseRenderResources_RenderThread(); });
		ReleaseFence.BeginFence();
	}
	UnbindFrameDelegates();
}

bool UTroupeAnimCollection::IsReadyForFinishDestroy()
{
	return IsTemplate() || ReleaseFence.IsFenceComplete();
}

void UTroupeAnimCollection::FinishDestroy()
{
	Super::FinishDestroy();
	DestroyRenderData();
}

// Counts the object and the animation table, whose matrices have 12 values of 4 or 2 bytes. At the
// lower precision, 100 frames of 50 bones take 100 * 50 * 24 = 120000 bytes. The first cast keeps
// the product in 64 bits.
int64 UTroupeAnimCollection::GetResourceSizeBytes() const
{
	return static_cast<int64>(sizeof(*this)) + static_cast<int64>(TotalFrameCount) * RenderBoneCount * (bHighPrecision ? 48 : 24);
}

bool UTroupeAnimCollection::ValidateMeshes(std::string& OutError) const
{
	if (Skeleton == nullptr || Meshes.empty())
	{
		return false;
	}
	bool bAnyPassed = false;
	for (const FTroupeMeshDef& MeshDef : Meshes)
	{
		const USkeletalMesh* Mesh = MeshDef.Mesh;
		if (!IsValid(Mesh))
		{
			continue;
		}
		if (Mesh->GetSkeleton() != Skeleton)
		{
			OutError = fmt::sprintf("Skeleton Mismatch. AnimSet:%s SkeletalMesh:%s", GetName(), Mesh->GetName());
			return false;
		}
		if (const FSkeletalMeshRenderData* RenderData = Mesh->GetResourceForRendering())
		{
			// Starts at BaseLOD because SelectRenderBones ignores the LODs before it as well. A
			// mesh without render data, or with BaseLOD past its last LOD, passes with nothing
			// checked.
			for (size_t LOD = MeshDef.BaseLOD; LOD < RenderData->LODRenderData.size(); ++LOD)
			{
				const FSkinWeightVertexBuffer& Weights = RenderData->LODRenderData[LOD].GetSkinWeightVertexBuffer();
				if (Weights.GetVariableBonesPerVertex() || Weights.GetMaxBoneInfluences() > MaxSupportedInfluences)
				{
					OutError = fmt::sprintf("Can't build SkeletalMesh %s at LOD %d. MaxBoneInfluence supported is <= %d.", Mesh->GetName(),
						static_cast<int32>(LOD), MaxSupportedInfluences);
					return false;
				}
			}
		}
		bAnyPassed = true;
	}
	return bAnyPassed;
}

void UTroupeAnimCollection::CollectAnimNotifies(const FAnimNotifyEvent& Event, FTroupeSequenceDef& Def)
{
	if (Event.Notify != nullptr)
	{
		UClass* NotifyClass = Event.Notify->GetClass();
		if (std::find(ForbiddenNotifies.begin(), ForbiddenNotifies.end(), NotifyClass) != ForbiddenNotifies.end())
		{
			return;
		}
		// Tested before the sound and effect casts, so a notify that already has the interface is
		// stored as it is instead of being copied.
		if (ITroupeNotifyInterface* Interface = dynamic_cast<ITroupeNotifyInterface*>(Event.Notify))
		{
			Def.Notifies.push_back({Event.TriggerTime, Event.NotifyName, Event.Notify, Interface});
			return;
		}
		// The Animation module's sound and effect notifies are kept as Troupe variants with the same settings. The
		// copies belong to the collection, so they go with it instead of piling up at every load.
		if (const UAnimNotify_PlaySound* Sound = Cast<UAnimNotify_PlaySound>(Event.Notify))
		{
			UAnimNotify_TroupePlaySound* Copy = NewObject<UAnimNotify_TroupePlaySound>(this);
			Copy->CopyFrom(*Sound);
			Def.Notifies.push_back({Event.TriggerTime, Event.NotifyName, Copy, Copy});
		}
		else if (const UAnimNotify_PlayNiagaraEffect* Effect = Cast<UAnimNotify_PlayNiagaraEffect>(Event.Notify))
		{
			UAnimNotify_TroupePlayNiagaraEffect* Copy = NewObject<UAnimNotify_TroupePlayNiagaraEffect>(this);
			Copy->CopyFrom(*Effect);
			Def.Notifies.push_back({Event.TriggerTime, Event.NotifyName, Copy, Copy});
		}
		// Any other notify object is not collected.
		return;
	}
	// An event with neither a notify nor a state class is just a name and a time, kept with null
	// pointers. State events are left out.
	if (Event.NotifyStateClass == nullptr)
	{
		Def.Notifies.push_back({Event.TriggerTime, Event.NotifyName, nullptr, nullptr});
	}
}

// A sequence listed twice yields its lower index. A null argument matches the first entry that has
// no sequence set.
int32 UTroupeAnimCollection::FindSequenceIndex(const UAnimSequenceBase* Sequence) const
{
	for (size_t Index = 0; Index < Sequences.size(); ++Index)
	{
		if (Sequences[Index].Sequence == Sequence)
		{
			return static_cast<int32>(Index);
		}
	}
	return INDEX_NONE;
}

// Takes the first hit in list order, not the closest one: a search for Run returns SprintRun if
// that is listed ahead of Run.
UAnimSequenceBase* UTroupeAnimCollection::FindAnimByName(const std::string& ContainingName) const
{
	for (const FTroupeSequenceDef& Def : Sequences)
	{
		if (Def.Sequence != nullptr && FStringUtils::ContainsIgnoreCase(Def.Sequence->GetName(), ContainingName))
		{
			return Def.Sequence;
		}
	}
	return nullptr;
}

USkeletalMesh* UTroupeAnimCollection::FindMeshByName(const std::string& ContainingName) const
{
	for (const FTroupeMeshDef& MeshDef : Meshes)
	{
		if (MeshDef.Mesh != nullptr && FStringUtils::ContainsIgnoreCase(MeshDef.Mesh->GetName(), ContainingName))
		{
			return MeshDef.Mesh;
		}
	}
	return nullptr;
}

UAnimSequenceBase* UTroupeAnimCollection::GetRandomAnimSequence() const
{
	if (Sequences.empty())
	{
		return nullptr;
	}
	return PickByFraction(Sequences, SharedRandFraction(), [](const FTroupeSequenceDef& Def) { return Def.Sequence; });
}

UAnimSequenceBase* UTroupeAnimCollection::GetRandomAnimSequenceFromStream(FRandomStream& RandomSteam) const
{
	if (Sequences.empty())
	{
		return nullptr;
	}
	return PickByFraction(Sequences, RandomSteam.GetFraction(), [](const FTroupeSequenceDef& Def) { return Def.Sequence; });
}

USkeletalMesh* UTroupeAnimCollection::GetRandomMesh() const
{
	if (Meshes.empty())
	{
		return nullptr;
	}
	return PickByFraction(Meshes, SharedRandFraction(), [](const FTroupeMeshDef& Def) { return Def.Mesh; });
}

USkeletalMesh* UTroupeAnimCollection::GetRandomMeshFromStream(FRandomStream& RandomSteam) const
{
	if (Meshes.empty())
	{
		return nullptr;
	}
	return PickByFraction(Meshes, RandomSteam.GetFraction(), [](const FTroupeMeshDef& Def) { return Def.Mesh; });
}

std::vector<std::string> UTroupeAnimCollection::GetCurveNames() const
{
	std::vector<std::string> Names = {"None"};
	if (Skeleton != nullptr)
	{
		const std::vector<std::string>& Known = Skeleton->GetCurveMetaDataNames();
		Names.insert(Names.end(), Known.begin(), Known.end());
	}
	return Names;
}

std::vector<std::string> UTroupeAnimCollection::GetValidBones() const
{
	std::vector<std::string> Names;
	if (Skeleton != nullptr)
	{
		for (const FMeshBoneInfo& Bone : Skeleton->GetReferenceSkeleton().GetRefBoneInfo())
		{
			Names.push_back(Bone.Name);
		}
	}
	return Names;
}

// The table is laid out frame by frame, one transform per cached bone: with 3 cached bones, slot 2
// of frame 10 is entry 2 + 10 * 3 = 32. Null means the bone isn't cached or an index is out of
// range. The pointer leads into the table, so don't keep it across a bake.
const FTransform3f* UTroupeAnimCollection::GetCachedBoneTransform(int32 SkeletonBone, int32 Frame) const
{
	if (SkeletonBone < 0 || static_cast<size_t>(SkeletonBone) >= CachedBoneSlot.size() || Frame < 0 || Frame >= TotalFrameCount)
	{
		return nullptr;
	}
	const int32 Slot = CachedBoneSlot[static_cast<size_t>(SkeletonBone)];
	if (Slot < 0)
	{
		return nullptr;
	}
	const size_t Entry = static_cast<size_t>(Slot) + static_cast<size_t>(Frame) * CachedBones.size();
	return Entry < CachedBoneTransforms.size() ? &CachedBoneTransforms[Entry] : nullptr;
}

// Accepts any enclosing package except the transient one, so an object created there isn't taken
// for content even without the transient flag.
bool UTroupeAnimCollection::IsAsset() const
{
	if (HasAnyFlags(RF_Transient) || IsTemplate())
	{
		return false;
	}
	for (const UObject* Outer = GetOuter(); Outer != nullptr; Outer = Outer->GetOuter())
	{
		if (Outer->IsA<UPackage>() && Outer != GetTransientPackage())
		{
			return true;
		}
	}
	return false;
}
