/*
 * Turns one cluster of instances in the owning troupe world into what the renderer needs: bounds,
 * materials and a record of transforms, animation frames and mesh runs. The component keeps
 * indices and resolves them again through GetRenderDesc and GetCluster, so the methods cope with a
 * description or cluster that is gone. To send an update, BuildDynamicData refreshes the bounds,
 * rebuilds the sorted order if the cluster is dirty and copies instance state in that order. A
 * render command then hands the record to the proxy.
 */
#include "TroupeClusterComponent.h"

#include "Materials/MaterialInterface.h"
#include "RenderCommands.h"
#include "SkeletalMesh.h"
#include "TroupeAnimCollection.h"
#include "TroupeConsoleVariables.h"
#include "TroupeProxy.h"
#include "TroupeRenderParams.h"
#include "TroupeWorld.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

IMPLEMENT_CLASS(UTroupeBaseComponent);
IMPLEMENT_CLASS(UTroupeClusterComponent);

namespace
{
// Size of the table of open runs, so RebuildOrder makes runs for mesh indices 0 to 254.
constexpr size_t MaxIndexedMeshes = 255;

// Rows of the rotation-and-scale matrix and the origin, in double, stored as float.
FRenderTransform MakeRenderTransform(const FVector& Location, const FQuat4f& Rotation, const FVector3f& Scale)
{
	const double X = Rotation.X;
	const double Y = Rotation.Y;
	const double Z = Rotation.Z;
	const double W = Rotation.W;
	const double X2 = X + X;
	const double Y2 = Y + Y;
	const double Z2 = Z + Z;
	const double Sx = Scale.X;
	const double Sy = Scale.Y;
	const double Sz = Scale.Z;
	FRenderTransform Out;
	// This expansion assumes a unit quaternion; nothing here normalises it. A row is where one
	// mesh axis ends up: for a 90 degree turn about Z (Z = W = 0.7071) row 0 is (0, Sx, 0) and row
	// 1 is (-Sy, 0, 0).
	Out.TransformRows[0] = FVector3f(static_cast<float>((1.0 - (Y * Y2 + Z * Z2)) * Sx), static_cast<float>((X * Y2 + W * Z2) * Sx),
		static_cast<float>((X * Z2 - W * Y2) * Sx));
	Out.TransformRows[1] = FVector3f(static_cast<float>((X * Y2 - W * Z2) * Sy), static_cast<float>((1.0 - (X * X2 + Z * Z2)) * Sy),
		static_cast<float>((Y * Z2 + W * X2) * Sy));
	Out.TransformRows[2] = FVector3f(static_cast<float>((X * Z2 + W * Y2) * Sz), static_cast<float>((Y * Z2 - W * X2) * Sz),
		static_cast<float>((1.0 - (X * X2 + Y * Y2)) * Sz));
	Out.Origin = FVector3f(static_cast<float>(Location.X), static_cast<float>(Location.Y), static_cast<float>(Location.Z));
	return Out;
}

const FTroupeMeshDef* FindMeshDef(const UTroupeAnimCollection& Collection, const USkeletalMesh* Mesh)
{
	for (const FTroupeMeshDef& Def : Collection.Meshes)
	{
		// A null mesh matches nothing, not even a definition whose own mesh is null. With
		// duplicates the first definition wins.
		if (Mesh != nullptr && Def.Mesh == Mesh)
		{
			return &Def;
		}
	}
	return nullptr;
}

void MergeBox(FBox& Into, const FTroupeBoundsBox& Box)
{
	if (!Box.IsEmpty())
	{
		Into += FBox(FVector(Box.Min.X, Box.Min.Y, Box.Min.Z), FVector(Box.Max.X, Box.Max.Y, Box.Max.Z));
	}
}
} // namespace

UTroupeClusterComponent::UTroupeClusterComponent()
{
	bCanEverAffectNavigation = false;
	bCastStaticShadow = false;
	bComputeFastLocalBounds = false;
}

void UTroupeClusterComponent::ApplyRenderDescSettings(const FTroupeInstanceRenderDesc& Desc)
{
	MinDrawDistance = Desc.MinDrawDistance.GetValue();
	SetCullDistance(Desc.MaxDrawDistance.GetValue());
	bRenderInMainPass = Desc.bRenderInMainPass;
	bRenderInDepthPass = Desc.bRenderInDepthPass;
	bReceivesDecals = Desc.bReceivesDecals;
	bUseAsOccluder = Desc.bUseAsOccluder;
	// One description flag drives both shadow switches, so they agree after this call.
	CastShadow = Desc.bCastDynamicShadow;
	bCastDynamicShadow = Desc.bCastDynamicShadow;
	bRenderCustomDepth = Desc.bRenderCustomDepth;
	CustomDepthStencilWriteMask = static_cast<uint32>(Desc.CustomDepthStencilWriteMask);
	CustomDepthStencilValue = Desc.CustomDepthStencilValue;
	bLightingChannel0 = Desc.LightingChannels.bChannel0;
	bLightingChannel1 = Desc.LightingChannels.bChannel1;
	bLightingChannel2 = Desc.LightingChannels.bChannel2;
	// CalcBounds multiplies its result by this, so a new value shows at the next bounds update.
	BoundsScale = Desc.BoundsScale;
}

ATroupeWorld* UTroupeClusterComponent::GetTroupeWorld() const
{
	return Cast<ATroupeWorld>(GetOwner());
}

const FTroupeInstanceRenderDescFinal* UTroupeClusterComponent::GetRenderDesc() const
{
	const ATroupeWorld* World = GetTroupeWorld();
	// The pointer leads into the world's RenderDescs, so callers look it up again instead of
	// keeping it.
	return World != nullptr && RenderDescIndex != INDEX_NONE ? World->RenderDescs.Find(RenderDescIndex) : nullptr;
}

const FTroupeCluster* UTroupeClusterComponent::GetCluster() const
{
	const FTroupeInstanceRenderDescFinal* Desc = GetRenderDesc();
	return Desc != nullptr && Desc->Clusters.IsValidIndex(ClusterIndex) ? &Desc->Clusters[ClusterIndex] : nullptr;
}

bool UTroupeClusterComponent::ShouldCreateRenderState() const
{
	const FTroupeInstanceRenderDescFinal* Desc = GetRenderDesc();
	// The cluster is not tested here; BuildDynamicData returns null when ClusterIndex is not
	// valid.
	return Desc != nullptr && Desc->GetCollection() != nullptr;
}

FPrimitiveSceneProxy* UTroupeClusterComponent::CreateSceneProxy()
{
	if (!ShouldCreateRenderState())
	{
		return nullptr;
	}
	return new FTroupeProxy(*this, GetName());
}

FBox UTroupeClusterComponent::CalcMeshBounds() const
{
	const FTroupeInstanceRenderDescFinal* Desc = GetRenderDesc();
	FBox Result(ForceInit);
	// The collection is read through the description's weak reference: content may have destroyed it.
	const UTroupeAnimCollection* Collection = Desc ? Desc->GetCollection() : nullptr;
	if (Collection == nullptr)
	{
		return Result;
	}
	// Records that a definition matched, not that it had a box. If the matching definitions are
	// all empty, the result stays invalid and CalcBounds reports zero bounds; the collection-wide
	// box is used when no mesh of the description is in the collection.
	bool bFound = false;
	for (const FTroupeMeshRenderDesc& Mesh : Desc->Meshes)
	{
		if (const FTroupeMeshDef* Def = Mesh.Mesh ? FindMeshDef(*Collection, Mesh.Mesh) : nullptr)
		{
			bFound = true;
			MergeBox(Result, Def->BoundsBox);
		}
	}
	if (!bFound)
	{
		const FVector Center(Collection->GetBoundsCenter());
		const FVector Extent(Collection->GetBoundsExtent());
		Result = FBox(Center - Extent, Center + Extent);
	}
	return Result;
}

FBoxSphereBounds UTroupeClusterComponent::CalcBounds(const FTransform& LocalToWorld) const
{
	const FTroupeCluster* Cluster = GetCluster();
	const ATroupeWorld* World = GetTroupeWorld();
	if (Cluster == nullptr || World == nullptr || Cluster->Instances.empty())
	{
		return FBoxSphereBounds(FVector(0.0), FVector(0.0), 0.0);
	}
	const FBox MeshBox = CalcMeshBounds();
	if (!MeshBox.IsValid)
	{
		return FBoxSphereBounds(FVector(0.0), FVector(0.0), 0.0);
	}
	// The box of each transformed mesh box, in double: centre moved by the matrix, extent by its absolute
	// values (what transforming the eight corners and boxing them gives).
	const FVector Center = MeshBox.GetCenter();
	const FVector Extent = MeshBox.GetExtent();
	// Starting from inverted limits lets the first instance set both corners. The instance list is
	// known not to be empty here, so the loop does run.
	FVector Min(std::numeric_limits<double>::max());
	FVector Max(std::numeric_limits<double>::lowest());
	for (const int32 Index : Cluster->Instances)
	{
		const size_t Slot = static_cast<size_t>(Index);
		const FQuat4f& Q = World->SOA.Rotations[Slot];
		const FVector3f& S = World->SOA.Scales[Slot];
		const FVector& L = World->SOA.Locations[Slot];
		const double X = Q.X, Y = Q.Y, Z = Q.Z, W = Q.W;
		const double X2 = X + X, Y2 = Y + Y, Z2 = Z + Z;
		// Rows: where each mesh axis goes, scaled.
		const double R[3][3] = {{(1.0 - (Y * Y2 + Z * Z2)) * S.X, (X * Y2 + W * Z2) * S.X, (X * Z2 - W * Y2) * S.X},
			{(X * Y2 - W * Z2) * S.Y, (1.0 - (X * X2 + Z * Z2)) * S.Y, (Y * Z2 + W * X2) * S.Y},
			{(X * Z2 + W * Y2) * S.Z, (Y * Z2 - W * X2) * S.Z, (1.0 - (X * X2 + Y * Y2)) * S.Z}};
		for (int32 Axis = 0; Axis < 3; ++Axis)
		{
			// Column Axis of R holds what the three mesh axes contribute to one world axis. For a
			// mesh extent of (10, 20, 90) turned 90 degrees about Z at unit scale, the reach
			// becomes (20, 10, 90). R has to follow the same convention as MakeRenderTransform, or
			// the bounds would not fit the drawn instances.
			const double Moved = Center.X * R[0][Axis] + Center.Y * R[1][Axis] + Center.Z * R[2][Axis] + L[Axis];
			const double Reach = Extent.X * std::abs(R[0][Axis]) + Extent.Y * std::abs(R[1][Axis]) + Extent.Z * std::abs(R[2][Axis]);
			Min[Axis] = std::min(Min[Axis], Moved - Reach);
			Max[Axis] = std::max(Max[Axis], Moved + Reach);
		}
	}
	const FBox Merged(Min, Max);
	const FVector HalfSize = Merged.GetExtent();
	// The sphere radius is half the box diagonal, so the sphere encloses the box: a half size of
	// (3, 4, 12) gives 13 before scaling.
	return FBoxSphereBounds(Merged.GetCenter(), HalfSize * static_cast<double>(BoundsScale), HalfSize.Size() * BoundsScale);
}

// Material indices run on across the description's meshes in order, and a null mesh takes up none.
// GetMaterial and GetMaterialSlotNames walk the list the same way; all three must stay in step for
// an index to mean the same slot.
int32 UTroupeClusterComponent::GetNumMaterials() const
{
	const FTroupeInstanceRenderDescFinal* Desc = GetRenderDesc();
	int32 Count = 0;
	for (size_t Mesh = 0; Desc != nullptr && Mesh < Desc->Meshes.size(); ++Mesh)
	{
		if (const USkeletalMesh* Skeletal = Desc->Meshes[Mesh].Mesh)
		{
			Count += static_cast<int32>(Skeletal->GetMaterials().size());
		}
	}
	return Count;
}

UMaterialInterface* UTroupeClusterComponent::GetMaterial(int32 ElementIndex) const
{
	const FTroupeInstanceRenderDescFinal* Desc = GetRenderDesc();
	if (Desc == nullptr || ElementIndex < 0)
	{
		return nullptr;
	}
	// Counts down through the meshes to a slot within one of them. With meshes of 2 and 3
	// materials, index 3 passes the first mesh, leaves 1 and picks the second slot of the second
	// mesh.
	int32 Remaining = ElementIndex;
	for (const FTroupeMeshRenderDesc& Mesh : Desc->Meshes)
	{
		if (Mesh.Mesh == nullptr)
		{
			continue;
		}
		const int32 Count = static_cast<int32>(Mesh.Mesh->GetMaterials().size());
		if (Remaining < Count)
		{
			const size_t Slot = static_cast<size_t>(Remaining);
			// The override list may be shorter than the material list or hold null entries; in
			// both cases the mesh's own material is used.
			if (Slot < Mesh.OverrideMaterials.size() && Mesh.OverrideMaterials[Slot] != nullptr)
			{
				return Mesh.OverrideMaterials[Slot];
			}
			return Mesh.Mesh->GetMaterials()[Slot].MaterialInterface;
		}
		Remaining -= Count;
	}
	return nullptr;
}

std::vector<std::string> UTroupeClusterComponent::GetMaterialSlotNames() const
{
	std::vector<std::string> Names;
	const FTroupeInstanceRenderDescFinal* Desc = GetRenderDesc();
	for (size_t Mesh = 0; Desc != nullptr && Mesh < Desc->Meshes.size(); ++Mesh)
	{
		if (const USkeletalMesh* Skeletal = Desc->Meshes[Mesh].Mesh)
		{
			for (const FSkeletalMaterial& Material : Skeletal->GetMaterials())
			{
				Names.push_back(Material.MaterialSlotName);
			}
		}
	}
	return Names;
}

int32 UTroupeClusterComponent::GetMaterialIndex(const std::string& MaterialSlotName) const
{
	const std::vector<std::string> Names = GetMaterialSlotNames();
	// When several meshes share a slot name, the first one in mesh order is returned.
	const auto Found = std::find(Names.begin(), Names.end(), MaterialSlotName);
	return Found == Names.end() ? INDEX_NONE : static_cast<int32>(Found - Names.begin());
}

bool UTroupeClusterComponent::IsMaterialSlotNameValid(const std::string& MaterialSlotName) const
{
	return GetMaterialIndex(MaterialSlotName) >= 0;
}

// Sorts by key in three counting passes, lowest digit first. Each pass must be stable, since it
// relies on the order the earlier ones left; as a result, instances with equal keys keep their
// input order.
void UTroupeClusterComponent::RadixSortInstanceKeys(std::vector<FTroupeSortedInstance>& InOut)
{
	const size_t Count = InOut.size();
	if (Count < 2)
	{
		return;
	}
	std::vector<FTroupeSortedInstance> Scratch(Count);
	// The 32-bit key is split into digits of 10, 11 and 11 bits. Key 5000 gives 904, then 4, then
	// 0.
	constexpr int32 Shifts[3] = {0, 10, 21};
	constexpr uint32 Masks[3] = {0x3FF, 0x7FF, 0x7FF};
	FTroupeSortedInstance* Source = InOut.data();
	FTroupeSortedInstance* Target = Scratch.data();
	for (int32 Pass = 0; Pass < 3; ++Pass)
	{
		std::array<uint32, 2048> Counters{};
		for (size_t Item = 0; Item < Count; ++Item)
		{
			++Counters[(Source[Item].SortKey >> Shifts[Pass]) & Masks[Pass]];
		}
		// Turns counts into start offsets: counts of 2, 0, 3 become 0, 2, 2.
		uint32 Sum = 0;
		for (uint32& Counter : Counters)
		{
			const uint32 Value = Counter;
			Counter = Sum;
			Sum += Value;
		}
		for (size_t Item = 0; Item < Count; ++Item)
		{
			// Reading forwards and advancing the offset after each write is what keeps the pass
			// stable.
			Target[Counters[(Source[Item].SortKey >> Shifts[Pass]) & Masks[Pass]]++] = Source[Item];
		}
		std::swap(Source, Target);
	}
	// Three passes leave the result in the scratch array.
	std::memcpy(InOut.data(), Source, Count * sizeof(FTroupeSortedInstance));
}

// Reorders the cluster so that instances with the same meshes tend to lie together, then records
// for each mesh the inclusive position ranges that use it. Fewer, longer runs are the point of the
// sort; the runs stay correct even if different mesh sets produce the same key, because they are
// read from the sorted instances' actual lists.
void UTroupeClusterComponent::RebuildOrder(FTroupeCluster& Cluster, const ATroupeWorld& World, size_t NumMeshes)
{
	// An instance's list has room for MaxSubmeshPerInstance entries plus the end marker.
	const size_t Stride = static_cast<size_t>(World.MaxSubmeshPerInstance) + 1;
	const uint8* Lists = World.SOA.AttachedSubmeshes.data();
	const auto ForEachMesh = [&](int32 Index, auto&& Visit) {
		const uint8* List = Lists + static_cast<size_t>(Index) * Stride;
		for (size_t Position = 0; Position < Stride && List[Position] != ATroupeWorld::SubmeshListEnd; ++Position)
		{
			Visit(List[Position]);
		}
	};
	std::array<uint32, 256> Counters{};
	for (const int32 Index : Cluster.Instances)
	{
		ForEachMesh(Index, [&](uint8 Mesh) { ++Counters[Mesh]; });
	}
	Cluster.SortedInstances.resize(Cluster.Instances.size());
	for (size_t Position = 0; Position < Cluster.Instances.size(); ++Position)
	{
		// The key is the sum of how often the instance's meshes occur in the cluster. For
		// instances A {0,1}, B {0}, C {0,1}, mesh 0 counts 3 and mesh 1 counts 2, so the keys are
		// 5, 3, 5 and the order becomes B, A, C. Mesh 0 then has the run 0 to 2 and mesh 1 the run
		// 1 to 2.
		uint32 Key = 0;
		ForEachMesh(Cluster.Instances[Position], [&](uint8 Mesh) { Key += Counters[Mesh]; });
		Cluster.SortedInstances[Position] = {Cluster.Instances[Position], Key};
	}
	RadixSortInstanceKeys(Cluster.SortedInstances);

	const size_t RunMeshes = std::min(NumMeshes, MaxIndexedMeshes);
	// There is an entry for each mesh of the description, but those from index 255 on keep an
	// empty run list.
	Cluster.MeshRuns.assign(NumMeshes, {});
	std::array<int32, MaxIndexedMeshes> Starts;
	// INDEX_NONE means that no run is open for that mesh.
	Starts.fill(INDEX_NONE);
	std::array<bool, 256> Has{};
	const int32 Count = static_cast<int32>(Cluster.SortedInstances.size());
	for (int32 Position = 0; Position < Count; ++Position)
	{
		Has.fill(false);
		ForEachMesh(Cluster.SortedInstances[static_cast<size_t>(Position)].InstanceIndex, [&](uint8 Mesh) {
			Has[Mesh] = true;
			if (Mesh < MaxIndexedMeshes && Starts[Mesh] == INDEX_NONE)
			{
				Starts[Mesh] = Position;
			}
		});
		for (size_t Mesh = 0; Mesh < RunMeshes; ++Mesh)
		{
			if (!Has[Mesh] && Starts[Mesh] != INDEX_NONE)
			{
				// The current instance lacks the mesh, so the run ended one position earlier.
				Cluster.MeshRuns[Mesh].push_back({Starts[Mesh], Position - 1});
				Starts[Mesh] = INDEX_NONE;
			}
		}
	}
	// A run that reaches the last instance has nothing after it to close it, so it is closed here.
	for (size_t Mesh = 0; Mesh < RunMeshes; ++Mesh)
	{
		if (Starts[Mesh] != INDEX_NONE)
		{
			Cluster.MeshRuns[Mesh].push_back({Starts[Mesh], Count - 1});
		}
	}
}

std::unique_ptr<FTroupeDynamicData> UTroupeClusterComponent::BuildDynamicData(bool bWithInstanceLocalBounds)
{
	ATroupeWorld* World = GetTroupeWorld();
	FTroupeInstanceRenderDescFinal* Desc = World != nullptr ? World->RenderDescs.Find(RenderDescIndex) : nullptr;
	if (Desc == nullptr || Desc->GetCollection() == nullptr || !Desc->Clusters.IsValidIndex(ClusterIndex))
	{
		return nullptr;
	}
	FTroupeCluster& Cluster = Desc->Clusters[ClusterIndex];
	auto Data = std::make_unique<FTroupeDynamicData>();
	// Must come before Bounds is copied, or the record would carry the bounds of the previous
	// update.
	UpdateBounds();
	Data->Bounds = Bounds;
	const FBox MeshBox = CalcMeshBounds();
	Data->LocalBounds = MeshBox.IsValid ? FBoxSphereBounds(MeshBox) : FBoxSphereBounds(FVector(0.0), FVector(0.0), 0.0);
	Data->Origin = GetComponentLocation();
	// The component itself is recorded as not having moved; instance motion comes from the
	// previous transforms below.
	Data->PrevOrigin = Data->Origin;
	Data->Proxy = static_cast<FTroupeProxy*>(SceneProxy);

	// Sorting is skipped while the cluster is clean, though the state below is copied on every
	// call. Whatever changes the cluster's members or their attached meshes must set bDirty, or
	// the old order and runs are used again.
	if (Cluster.bDirty)
	{
		RebuildOrder(Cluster, *World, Desc->Meshes.size());
	}
	const size_t Count = Cluster.SortedInstances.size();
	const int32 NumCustom = std::max(Desc->NumCustomDataFloat, 0);
	const size_t Stride = static_cast<size_t>(FTroupeDynamicData::GetDataStride(NumCustom));
	// The store keeps at most its own stride of custom floats; the rest of the words stay zero.
	const size_t StoredCustom =
		std::min<size_t>(static_cast<size_t>(NumCustom), static_cast<size_t>(std::max(World->SOA.NumCustomDataFloats, 0)));
	const size_t StoreStride = static_cast<size_t>(std::max(World->SOA.NumCustomDataFloats, 0));
	Data->InstanceTransforms.reserve(Count);
	Data->PrevInstanceTransforms.reserve(Count);
	Data->InstanceData.assign(Count * Stride, 0u);
	if (bWithInstanceLocalBounds)
	{
		Data->InstanceLocalBounds.resize(Count);
	}
	const FTroupeInstancesSOA& SOA = World->SOA;
	const UTroupeAnimCollection& Collection = *Desc->GetCollection();
	for (size_t Position = 0; Position < Count; ++Position)
	{
		const size_t Slot = static_cast<size_t>(Cluster.SortedInstances[Position].InstanceIndex);
		uint32* Words = Data->InstanceData.data() + Position * Stride;
		// The words of an instance are its current frame, its previous frame and then its custom
		// floats.
		Words[0] = static_cast<uint32>(SOA.AnimationFrameIndices[Slot]);
		Words[1] = static_cast<uint32>(SOA.PrevAnimationFrameIndices[Slot]);
		if (StoredCustom > 0)
		{
			// Source and destination have different strides. If the store keeps 4 floats per
			// instance and the description uses 2, slot 5 supplies floats 20 and 21. The bytes are
			// copied unconverted, so the words hold float bit patterns.
			std::memcpy(Words + 2, SOA.CustomData.data() + Slot * StoreStride, StoredCustom * sizeof(float));
		}
		Data->InstanceTransforms.push_back(MakeRenderTransform(SOA.Locations[Slot], SOA.Rotations[Slot], SOA.Scales[Slot]));
		Data->PrevInstanceTransforms.push_back(MakeRenderTransform(SOA.PrevLocations[Slot], SOA.PrevRotations[Slot], SOA.PrevScales[Slot]));
		if (bWithInstanceLocalBounds)
		{
			FVector3f Min(std::numeric_limits<float>::max());
			FVector3f Max(std::numeric_limits<float>::lowest());
			const int32 Frame = SOA.AnimationFrameIndices[Slot];
			// Merges the boxes of all the description's meshes, whether or not this instance has
			// them attached.
			for (const int32 DefIndex : Desc->MeshDefIndices)
			{
				if (DefIndex < 0 || static_cast<size_t>(DefIndex) >= Collection.Meshes.size())
				{
					continue;
				}
				const FTroupeMeshDef& Def = Collection.Meshes[static_cast<size_t>(DefIndex)];
				FVector3f BoxMin;
				FVector3f BoxMax;
				// The box of the current frame is preferred; a frame outside the table falls back
				// to the mesh's overall box.
				if (Frame >= 0 && static_cast<size_t>(Frame) < Def.FrameBoundsView.size())
				{
					const FTroupeFrameBounds& FrameBounds = Def.FrameBoundsView[static_cast<size_t>(Frame)];
					BoxMin = FrameBounds.Center - FrameBounds.Extent;
					BoxMax = FrameBounds.Center + FrameBounds.Extent;
				}
				else if (!Def.BoundsBox.IsEmpty())
				{
					BoxMin = FVector3f(Def.BoundsBox.Min.X, Def.BoundsBox.Min.Y, Def.BoundsBox.Min.Z);
					BoxMax = FVector3f(Def.BoundsBox.Max.X, Def.BoundsBox.Max.Y, Def.BoundsBox.Max.Z);
				}
				else
				{
					continue;
				}
				Min = FVector3f(std::min(Min.X, BoxMin.X), std::min(Min.Y, BoxMin.Y), std::min(Min.Z, BoxMin.Z));
				Max = FVector3f(std::max(Max.X, BoxMax.X), std::max(Max.Y, BoxMax.Y), std::max(Max.Z, BoxMax.Z));
			}
			Data->InstanceLocalBounds[Position] = FRenderBounds(Min, Max);
		}
	}
	// Copied rather than moved, because a clean cluster supplies the same runs to the next update.
	Data->MeshRuns = Cluster.MeshRuns;
	Cluster.bDirty = false;
	return Data;
}

void UTroupeClusterComponent::SendRenderDynamicData_Concurrent()
{
	Super::SendRenderDynamicData_Concurrent();
	FTroupeProxy* Proxy = static_cast<FTroupeProxy*>(SceneProxy);
	// Returning before BuildDynamicData leaves bDirty set, so the new order is still built once a
	// proxy exists.
	if (Proxy == nullptr)
	{
		return;
	}
	const FTroupeInstanceRenderDescFinal* Desc = GetRenderDesc();
	const bool bLocalBounds =
		Desc != nullptr && (Desc->bPerInstanceLocalBounds || GTroupeForcePerInstanceLocalBounds) && !Proxy->IsLegacyMode();
	std::unique_ptr<FTroupeDynamicData> Data = BuildDynamicData(bLocalBounds);
	if (!Data)
	{
		return;
	}
	// A std::function must be copyable, so the record travels as a shared pointer the proxy takes apart.
	std::shared_ptr<FTroupeDynamicData> Shared(Data.release());
	// Proxy is captured as a raw pointer, so it must stay alive until this command has run.
	ENQUEUE_RENDER_COMMAND(SendInstances)
	([Proxy, Shared](FRHICommandListImmediate&) mutable {
		// Moving out of the shared record empties it, so the command can deliver its data just
		// once.
		Proxy->UpdateInstances_RenderThread(std::make_unique<FTroupeDynamicData>(std::move(*Shared)));
	});
}
