// One cluster of a render description: the instances drawn together by one cluster component, with the sorted
// order and per-mesh instance runs the component rebuilds while the cluster is dirty. Lives in its description's
// cluster set inside ATroupeWorld; game thread.
#pragma once

#include "CoreMinimal.h"
#include "Math/IntPoint.h"
#include "SparseArray.h"

#include <unordered_map>
#include <vector>

class UPrimitiveComponent;

struct FTroupeInstanceRun
{
	int32 First = 0;
	int32 Last = 0;
};

struct FTroupeSortedInstance
{
	int32 InstanceIndex = INDEX_NONE;
	uint32 SortKey = 0;
};

struct FTroupeCluster
{
	// Cell of the cluster; (-1, -1) for the one cluster of the untiled mode.
	FIntPoint Key = FIntPoint(-1, -1);
	// The cluster's draw component, kept alive through the root set while the cluster exists.
	UPrimitiveComponent* Component = nullptr;
	// Instance indices in no particular order; removal moves the last one into the hole.
	std::vector<int32> Instances;
	std::vector<FTroupeSortedInstance> SortedInstances;
	// One list of runs per mesh of the description.
	std::vector<std::vector<FTroupeInstanceRun>> MeshRuns;
	uint32 IdleFrames = 0;
	// Membership or attached meshes changed since the component last rebuilt the order.
	bool bDirty = true;
};

// The clusters of one description, keyed by cell; an element's index is its cluster index.
class FTroupeClusterSet
{
public:
	// INDEX_NONE when no cluster has the key.
	int32 FindIndex(const FIntPoint& Key) const;
	// The key must not be present yet.
	int32 Add(FTroupeCluster&& Cluster);
	void RemoveAt(int32 ClusterIndex);
	void Empty();

	int32 Num() const { return Clusters.Num(); }
	bool IsValidIndex(int32 ClusterIndex) const { return Clusters.IsValidIndex(ClusterIndex); }
	FTroupeCluster& operator[](int32 ClusterIndex) { return Clusters[ClusterIndex]; }
	const FTroupeCluster& operator[](int32 ClusterIndex) const { return Clusters[ClusterIndex]; }
	template <typename VisitorType>
	void ForEach(VisitorType&& Visitor)
	{
		Clusters.ForEach(std::forward<VisitorType>(Visitor));
	}

private:
	TSparseArray<FTroupeCluster> Clusters;
	std::unordered_map<FIntPoint, int32> IndexByKey;
};
