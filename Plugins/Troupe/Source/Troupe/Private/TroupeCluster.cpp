/*
 * Stores clusters by index and finds them by key through a map that has to change together with
 * the container.
 */
#include "TroupeCluster.h"

int32 FTroupeClusterSet::FindIndex(const FIntPoint& Key) const
{
	const auto Found = IndexByKey.find(Key);
	return Found != IndexByKey.end() ? Found->second : INDEX_NONE;
}

int32 FTroupeClusterSet::Add(FTroupeCluster&& Cluster)
{
	// Copied first, because the cluster is moved from on the next line.
	const FIntPoint Key = Cluster.Key;
	const int32 Index = Clusters.Add(std::move(Cluster));
	IndexByKey[Key] = Index;
	return Index;
}

void FTroupeClusterSet::RemoveAt(int32 ClusterIndex)
{
	if (!Clusters.IsValidIndex(ClusterIndex))
	{
		return;
	}
	// The key is read from the cluster, so the map entry goes first.
	IndexByKey.erase(Clusters[ClusterIndex].Key);
	Clusters.RemoveAt(ClusterIndex);
}

void FTroupeClusterSet::Empty()
{
	Clusters.Empty();
	IndexByKey.clear();
}
