// A component that shows one skeletal mesh posed by one animation (single-node playback): it advances its play
// position every tick and keeps the component-space transform of every mesh bone, in the mesh's bone order. Game
// code reads the transforms after the actors ticked (Troupe copies them into dynamic poses). Game thread.
#pragma once

#include "Components/MeshComponent.h"
#include "CoreMinimal.h"
#include "Math/Transform.h"

#include <vector>

class UAnimSequenceBase;
class USkeletalMesh;

class USkeletalMeshComponent : public UMeshComponent
{
	GENERATED_CLASS(USkeletalMeshComponent, UMeshComponent)

public:
	USkeletalMeshComponent();

	// Resets the pose to the mesh's reference pose.
	void SetSkeletalMesh(USkeletalMesh* NewMesh, bool bReinitPose = true);
	USkeletalMesh* GetSkeletalMeshAsset() const { return SkeletalMesh; }

	// Starts Animation from its beginning (null stops playing and shows the reference pose).
	void PlayAnimation(UAnimSequenceBase* Animation, bool bLooping);
	UAnimSequenceBase* GetAnimation() const { return CurrentAnimation; }
	// Moves the play position (clamped, or wrapped when looping) and re-evaluates the pose. Notifies are not
	// dispatched by this component either way.
	void SetPosition(float InPosition, bool bFireNotifies = true);
	float GetPosition() const { return Position; }
	void SetPlayRate(float Rate) { PlayRate = Rate; }
	float GetPlayRate() const { return PlayRate; }
	bool IsLooping() const { return bLooping; }
	bool IsPlaying() const { return bPlaying; }

	// Advances the play position by DeltaTime x play rate and re-evaluates the pose.
	void TickAnimation(float DeltaTime);
	// Evaluates the pose at the current position.
	void RefreshBoneTransforms();

	// Component space, one per mesh bone.
	const std::vector<FTransform>& GetComponentSpaceTransforms() const { return ComponentSpaceTransforms; }
	// Mesh bones the pose is computed for (those LOD 0 needs, or all bones when the mesh lists none).
	const std::vector<uint16>& GetRequiredBones() const { return RequiredBones; }

	virtual void TickComponent(float DeltaTime, ELevelTick TickType, FActorComponentTickFunction* ThisTickFunction) override;

private:
	USkeletalMesh* SkeletalMesh = nullptr;
	UAnimSequenceBase* CurrentAnimation = nullptr;
	float Position = 0.0f;
	float PlayRate = 1.0f;
	bool bLooping = false;
	bool bPlaying = false;
	std::vector<FTransform> ComponentSpaceTransforms;
	std::vector<uint16> RequiredBones;
};
