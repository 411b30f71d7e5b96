// The cluster passes of the post-actor update: mirrored instances move to their description's mirrored variant,
// unclustered instances join the cluster of their cell, and clusters and descriptions nobody used for long enough
// are removed. Game thread.
#include "TroupeClusterComponent.h"
#include "TroupeConsoleVariables.h"
#include "TroupeFrameTrace.h"
#include "TroupeWorld.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// In tiled mode, instances are checked against their cluster's cell once per this many assignment
// passes, so a moving instance can stay in its old cluster for up to that long.
constexpr int32 RetileInterval = 32;

int32 FloorToCell(double Scaled)
{
	// Rounding to single precision comes before the floor, so a value just under a cell border can
	// land on it: 0.99999999 becomes 1.0 and gives cell 1, not 0.
	const float Narrow = static_cast<float>(Scaled);
	// A NaN location has no cell; it is kept with the instances around the origin instead of an undefined value.
	if (std::isnan(Narrow))
	{
		return 0;
	}
	// A floor, not a truncation: -0.25 belongs to cell -1, whereas a plain cast would merge it
	// into cell 0 and make that cell twice as wide.
	const float Floored = std::floor(Narrow);
	// Past +-2^31 the conversion is undefined; such instances share the outermost cell.
	if (Floored >= 2147483648.0f)
	{
		return std::numeric_limits<int32>::max();
	}
	if (Floored < -2147483648.0f)
	{
		return std::numeric_limits<int32>::min();
	}
	return static_cast<int32>(Floored);
}

bool IsDeterminantNegative(const FVector3f& Scale)
{
	// One or three negative axes mirror the instance, two cancel out: (-1, 1, 1) gives -1, (-1,
	// -1, 1) gives 1. A zero scale counts as not mirrored.
	const float Product = Scale.Y * Scale.X * Scale.Z;
	// A NaN product counts as negative: !(x >= 0).
	return !(Product >= 0.0f);
}
} // namespace

// Height is ignored, so instances above one another share a cell. With cells of 1000 units, X =
// -250 and Y = 2500 give cell (-1, 2).
FIntPoint ATroupeWorld::ComputeClusterCell(const FVector& Location, double InvCellSize)
{
	return FIntPoint(FloorToCell(Location.X * InvCellSize), FloorToCell(Location.Y * InvCellSize));
}

// The instance must not be in a cluster when this is called: its link is overwritten without
// taking it out of the old instance list.
void ATroupeWorld::AddToCluster(FTroupeInstanceRenderDescFinal& Desc, int32 ClusterIndex, int32 Index)
{
	FTroupeCluster& Cluster = Desc.Clusters[ClusterIndex];
	FTroupeRenderDescLink& Link = SOA.RenderDescLinks[static_cast<size_t>(Index)];
	Link.ClusterIndex = ClusterIndex;
	// Read before the push, so the old size is the new element's position. Link and list have to
	// agree, or a later removal would take out the wrong instance.
	Link.IndexInCluster = static_cast<int32>(Cluster.Instances.size());
	Cluster.Instances.push_back(Index);
	Cluster.bDirty = true;
	// New components are created unregistered; the first instance to join registers them.
	if (Cluster.Component != nullptr && !Cluster.Component->IsRegistered())
	{
		Cluster.Component->RegisterComponent();
		Cluster.Component->MarkRenderDynamicDataDirty();
	}
}

int32 ATroupeWorld::FindOrCreateCluster(FTroupeInstanceRenderDescFinal& Desc, int32 RenderDescIndex, const FIntPoint& Key)
{
	const int32 Found = Desc.Clusters.FindIndex(Key);
	if (Found != INDEX_NONE)
	{
		return Found;
	}
	FTroupeCluster Cluster;
	Cluster.Key = Key;
	// The cluster is added first because its component has to know the resulting index. The local
	// has been moved from by then, so the component is stored through that index.
	const int32 ClusterIndex = Desc.Clusters.Add(std::move(Cluster));
	UTroupeClusterComponent* Component = CreateClusterComponent(Desc, RenderDescIndex);
	Component->ClusterIndex = ClusterIndex;
	Desc.Clusters[ClusterIndex].Component = Component;
	return ClusterIndex;
}

UTroupeClusterComponent* ATroupeWorld::CreateClusterComponent(const FTroupeInstanceRenderDescFinal& Desc, int32 RenderDescIndex)
{
	UTroupeClusterComponent* Component = NewObject<UTroupeClusterComponent>(this);
	Component->RenderDescIndex = RenderDescIndex;
	Component->ApplyRenderDescSettings(Desc);
	return Component;
}

void ATroupeWorld::UpdateNegativeDeterminantInstances(float DeltaSeconds)
{
	TroupeFrameTrace::Record("UpdateNegativeDeterminantInstances");
	struct FMisplaced
	{
		int32 RenderDescIndex = INDEX_NONE;
		std::vector<int32> Instances;
	};
	// Collected first and moved afterwards, because moving can add descriptions and change the
	// instance lists being walked here.
	std::vector<FMisplaced> Collected;
	RenderDescs.ForEach([this, &Collected](int32 DescIndex, FTroupeInstanceRenderDescFinal& Desc) {
		if (!Desc.bMayHaveNegativeDeterminant)
		{
			return;
		}
		FMisplaced Entry;
		Entry.RenderDescIndex = DescIndex;
		Desc.Clusters.ForEach([this, &Desc, &Entry](int32, FTroupeCluster& Cluster) {
			for (const int32 Index : Cluster.Instances)
			{
				// Catches both directions: a mirrored instance under a plain description, and one
				// whose scale is no longer mirrored under a mirrored description.
				if (IsDeterminantNegative(SOA.Scales[static_cast<size_t>(Index)]) != static_cast<bool>(Desc.bNegativeDeterminant))
				{
					Entry.Instances.push_back(Index);
				}
			}
		});
		if (!Entry.Instances.empty())
		{
			Collected.push_back(std::move(Entry));
		}
	});
	for (FMisplaced& Entry : Collected)
	{
		// Works on a copy, so the stored description keeps its flag for the instances that still
		// match it.
		FTroupeInstanceRenderDesc Variant = RenderDescs[Entry.RenderDescIndex];
		Variant.bNegativeDeterminant = !Variant.bNegativeDeterminant;
		const int32 VariantIndex = FindOrAddRenderDesc(Variant);
		for (const int32 Index : Entry.Instances)
		{
			SetInstanceRenderParams(Index, VariantIndex);
		}
	}
}

void ATroupeWorld::AssignInstancesToClusters()
{
	TroupeFrameTrace::Record("AssignInstancesToClusters");
	const bool bTiled = ClusterMode == ETroupeClusterMode::Tiled;
	const double InvCellSize = InvClusterCellSize;
	for (const int32 Index : UnclusteredInstances)
	{
		// Only the back reference is cleared here; the list itself is emptied after the loop, as
		// erasing from it now would disturb the iteration.
		UnclusteredPositions[static_cast<size_t>(Index)] = INDEX_NONE;
		const int32 DescIndex = SOA.RenderDescLinks[static_cast<size_t>(Index)].RenderDescIndex;
		FTroupeInstanceRenderDescFinal* Desc = RenderDescs.Find(DescIndex);
		if (Desc == nullptr)
		{
			continue;
		}
		// Without tiling, one fixed key puts all instances of a description into a single cluster.
		const FIntPoint Key = bTiled ? ComputeClusterCell(SOA.Locations[static_cast<size_t>(Index)], InvCellSize) : FIntPoint(-1, -1);
		AddToCluster(*Desc, FindOrCreateCluster(*Desc, DescIndex, Key), Index);
	}
	UnclusteredInstances.clear();
	if (!bTiled)
	{
		return;
	}
	const int32 Before = RetileFrameCounter++;
	// The counter runs from 0 to 31, so every 32nd tiled pass retiles.
	if (Before == RetileInterval - 1)
	{
		RetileFrameCounter = 0;
		RenderDescs.ForEach([this](int32 DescIndex, FTroupeInstanceRenderDescFinal& Desc) { RetileRenderDesc(Desc, DescIndex); });
	}
}

void ATroupeWorld::RetileRenderDesc(FTroupeInstanceRenderDescFinal& Desc, int32 RenderDescIndex)
{
	const double InvCellSize = InvClusterCellSize;
	// Moved instances are added back only after the walk: joining a cell may create a cluster,
	// which would alter the container during its iteration.
	std::vector<std::pair<FIntPoint, int32>> Moves;
	Desc.Clusters.ForEach([this, InvCellSize, &Moves](int32, FTroupeCluster& Cluster) {
		size_t Position = 0;
		while (Position < Cluster.Instances.size())
		{
			const int32 Index = Cluster.Instances[Position];
			const FIntPoint Cell = ComputeClusterCell(SOA.Locations[static_cast<size_t>(Index)], InvCellSize);
			if (Cell == Cluster.Key)
			{
				++Position;
				continue;
			}
			Moves.emplace_back(Cell, Index);
			// Swap-removal puts the former last instance at Position, which is tested next.
			RemoveFromCluster(Index);
		}
	});
	for (const auto& [Cell, Index] : Moves)
	{
		AddToCluster(Desc, FindOrCreateCluster(Desc, RenderDescIndex, Cell), Index);
	}
}

void ATroupeWorld::RemoveExpiredClustersAndRenderDescs(float DeltaSeconds)
{
	TroupeFrameTrace::Record("RemoveExpiredClustersAndRenderDescs");
	const UTroupeDeveloperSettings* Settings = GetDefault<UTroupeDeveloperSettings>();
	const uint32 ClusterLifeTime = Settings->ClusterLifeTime;
	const uint32 RenderDescLifetime = Settings->RenderDescLifetime;
	std::vector<int32> ExpiredDescs;
	RenderDescs.ForEach([&](int32 DescIndex, FTroupeInstanceRenderDescFinal& Desc) {
		std::vector<int32> ExpiredClusters;
		Desc.Clusters.ForEach([&](int32 ClusterIndex, FTroupeCluster& Cluster) {
			if (Cluster.Component != nullptr)
			{
				Cluster.Component->MarkRenderDynamicDataDirty();
			}
			if (!Cluster.Instances.empty())
			{
				return;
			}
			const uint32 Idle = Cluster.IdleFrames++;
			// The count is compared before its increment: with a lifetime of 2, empty passes see
			// 0, 1, 2 and 3, and the fourth one expires the cluster.
			if (Idle > ClusterLifeTime)
			{
				ExpiredClusters.push_back(ClusterIndex);
			}
		});
		for (const int32 ClusterIndex : ExpiredClusters)
		{
			FTroupeCluster& Cluster = Desc.Clusters[ClusterIndex];
			Cluster.IdleFrames = 0;
			if (Cluster.Component != nullptr)
			{
				Cluster.Component->DestroyComponent(false);
				Cluster.Component = nullptr;
			}
			Desc.Clusters.RemoveAt(ClusterIndex);
			if (Desc.Clusters.Num() == 0)
			{
				// The description's own idle time starts when its last cluster goes; the check
				// below already counts this pass as its first.
				Desc.IdleFrames = 0;
			}
		}
		if (Desc.Clusters.Num() == 0)
		{
			const uint32 Idle = Desc.IdleFrames++;
			if (Idle > RenderDescLifetime)
			{
				Desc.IdleFrames = 0;
				ExpiredDescs.push_back(DescIndex);
			}
		}
	});
	// Removal waits until the walk over the descriptions has ended, as it changes the container
	// being walked.
	for (const int32 DescIndex : ExpiredDescs)
	{
		RenderDescs.RemoveAt(DescIndex);
	}
}
