// A static mesh component that draws its mesh once per instance. Instances are kept relative to the component,
// so they move with it (and with world-origin shifts); callers may give and read them in world space. Game thread.
#pragma once

#include "Components/StaticMeshComponent.h"

#include <vector>

class UInstancedStaticMeshComponent : public UStaticMeshComponent
{
	GENERATED_CLASS(UInstancedStaticMeshComponent, UStaticMeshComponent)

public:
	UInstancedStaticMeshComponent();

	// Index of the new instance.
	int32 AddInstance(const FTransform& InstanceTransform, bool bWorldSpace = false);
	// The new indices when bShouldReturnIndices, else an empty array.
	std::vector<int32> AddInstances(const std::vector<FTransform>& InstanceTransforms, bool bShouldReturnIndices, bool bWorldSpace = false,
		bool bUpdateNavigation = true);
	// The last instance moves into the removed one's index (callers holding indices must expect it).
	bool RemoveInstance(int32 InstanceIndex);
	void ClearInstances();
	bool UpdateInstanceTransform(int32 InstanceIndex, const FTransform& NewInstanceTransform, bool bWorldSpace = false);
	bool GetInstanceTransform(int32 InstanceIndex, FTransform& OutInstanceTransform, bool bWorldSpace = false) const;

	int32 GetInstanceCount() const { return static_cast<int32>(InstanceTransforms.size()); }
	bool IsValidInstance(int32 InstanceIndex) const { return InstanceIndex >= 0 && InstanceIndex < GetInstanceCount(); }
	// Relative to the component.
	const std::vector<FTransform>& GetInstanceTransforms() const { return InstanceTransforms; }
	// How many changes asked for a navigation update (there is no navigation system; tests read it).
	int32 GetNumNavigationUpdates() const { return NumNavigationUpdates; }

	virtual FBoxSphereBounds CalcBounds(const FTransform& LocalToWorld) const override;
	// The mesh's bounding box placed by each instance near QueryBox (nothing without a mesh).
	virtual void GetCollisionElements(const FBox& QueryBox, std::vector<FCollisionElement>& OutElements) const override;

private:
	FTransform ToLocal(const FTransform& Transform, bool bWorldSpace) const;
	void InstancesChanged(bool bUpdateNavigation);

	std::vector<FTransform> InstanceTransforms;
	int32 NumNavigationUpdates = 0;
};
