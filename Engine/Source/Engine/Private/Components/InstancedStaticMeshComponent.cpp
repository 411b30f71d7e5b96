/*
 * Keeps a list of instance transforms relative to the component and derives bounds and collision
 * boxes from them and the one shared mesh. World-space transforms are converted on the way in and
 * back again on the way out. Each successful edit ends in InstancesChanged, which refreshes the
 * bounds and marks the render state dirty. An instance index is just a position in the list, so it
 * can change meaning after a removal.
 */
#include "Components/InstancedStaticMeshComponent.h"

#include "Engine/StaticMesh.h"

IMPLEMENT_CLASS(UInstancedStaticMeshComponent);

UInstancedStaticMeshComponent::UInstancedStaticMeshComponent() = default;

FTransform UInstancedStaticMeshComponent::ToLocal(const FTransform& Transform, bool bWorldSpace) const
{
	return bWorldSpace ? Transform.GetRelativeTransform(GetComponentTransform()) : Transform;
}

int32 UInstancedStaticMeshComponent::AddInstance(const FTransform& InstanceTransform, bool bWorldSpace)
{
	InstanceTransforms.push_back(ToLocal(InstanceTransform, bWorldSpace));
	InstancesChanged(true);
	return GetInstanceCount() - 1;
}

std::vector<int32> UInstancedStaticMeshComponent::AddInstances(const std::vector<FTransform>& InInstanceTransforms,
	bool bShouldReturnIndices, bool bWorldSpace, bool bUpdateNavigation)
{
	std::vector<int32> Indices;
	if (bShouldReturnIndices)
	{
		Indices.reserve(InInstanceTransforms.size());
	}
	InstanceTransforms.reserve(InstanceTransforms.size() + InInstanceTransforms.size());
	for (const FTransform& Transform : InInstanceTransforms)
	{
		if (bShouldReturnIndices)
		{
			// Read before the push, so the count equals the index this instance is about to get.
			Indices.push_back(GetInstanceCount());
		}
		InstanceTransforms.push_back(ToLocal(Transform, bWorldSpace));
	}
	// The whole batch costs one bounds and render update, and an empty batch costs none.
	if (!InInstanceTransforms.empty())
	{
		InstancesChanged(bUpdateNavigation);
	}
	return Indices;
}

bool UInstancedStaticMeshComponent::RemoveInstance(int32 InstanceIndex)
{
	if (!IsValidInstance(InstanceIndex))
	{
		return false;
	}
	// The last instance fills the gap, so nothing else shifts but one index changes: removing 1
	// from 0..4 turns the old 4 into 1.
	InstanceTransforms[static_cast<size_t>(InstanceIndex)] = InstanceTransforms.back();
	InstanceTransforms.pop_back();
	InstancesChanged(true);
	return true;
}

void UInstancedStaticMeshComponent::ClearInstances()
{
	InstanceTransforms.clear();
	InstancesChanged(true);
}

bool UInstancedStaticMeshComponent::UpdateInstanceTransform(int32 InstanceIndex, const FTransform& NewInstanceTransform, bool bWorldSpace)
{
	if (!IsValidInstance(InstanceIndex))
	{
		return false;
	}
	InstanceTransforms[static_cast<size_t>(InstanceIndex)] = ToLocal(NewInstanceTransform, bWorldSpace);
	InstancesChanged(true);
	return true;
}

bool UInstancedStaticMeshComponent::GetInstanceTransform(int32 InstanceIndex, FTransform& OutInstanceTransform, bool bWorldSpace) const
{
	if (!IsValidInstance(InstanceIndex))
	{
		return false;
	}
	const FTransform& Local = InstanceTransforms[static_cast<size_t>(InstanceIndex)];
	OutInstanceTransform = bWorldSpace ? Local * GetComponentTransform() : Local;
	return true;
}

FBoxSphereBounds UInstancedStaticMeshComponent::CalcBounds(const FTransform& LocalToWorld) const
{
	UStaticMesh* Mesh = GetStaticMesh();
	if (!Mesh || InstanceTransforms.empty())
	{
		// With nothing to enclose, the bounds shrink to a point at the component's location
		// instead of staying an unset box.
		return FBoxSphereBounds(FBox(LocalToWorld.GetLocation(), LocalToWorld.GetLocation()));
	}
	const FBox MeshBox = Mesh->GetBoundingBox();
	FBox Box(ForceInit);
	for (const FTransform& Instance : InstanceTransforms)
	{
		Box += MeshBox.TransformBy(Instance * LocalToWorld);
	}
	return FBoxSphereBounds(Box);
}

void UInstancedStaticMeshComponent::InstancesChanged(bool bUpdateNavigation)
{
	if (bUpdateNavigation)
	{
		++NumNavigationUpdates;
	}
	UpdateBounds();
	MarkRenderStateDirty();
}

void UInstancedStaticMeshComponent::GetCollisionElements(const FBox& QueryBox, std::vector<FCollisionElement>& OutElements) const
{
	const UStaticMesh* Mesh = GetStaticMesh();
	if (Mesh == nullptr || InstanceTransforms.empty())
	{
		return;
	}
	const FBox MeshBox = Mesh->GetBoundingBox();
	if (!MeshBox.IsValid)
	{
		return;
	}
	FVector MeshCenter;
	FVector MeshExtent;
	MeshBox.GetCenterAndExtents(MeshCenter, MeshExtent);
	const FTransform& ToWorld = GetComponentTransform();
	for (const FTransform& Instance : InstanceTransforms)
	{
		const FTransform InstanceToWorld = Instance * ToWorld;
		// A box shape is centred on its own origin, so the offset to the mesh box's centre must be
		// applied first, in mesh space, before the instance and component transforms.
		const FTransform BoxToWorld = FTransform(MeshCenter) * InstanceToWorld;
		const FCollisionShape Shape = FCollisionShape::MakeBox(MeshExtent);
		// Instances whose world bounds miss the query are left out, which keeps the list short for
		// large instance counts.
		if (!CollisionShapes::CalcBounds(Shape, BoxToWorld).GetBox().Intersect(QueryBox))
		{
			continue;
		}
		OutElements.push_back(FCollisionElement{Shape, BoxToWorld});
	}
}
