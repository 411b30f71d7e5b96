// Simple collision shapes attached to the bones of a skeletal mesh: per body (one bone) a set of spheres, capsules
// ("sphyls", along their local Z) and boxes in the bone's space. Bodies flagged to count for bounds give the mesh's
// animated bounds. Built with the mesh; read-only afterwards (any thread).
#pragma once

#include "CoreMinimal.h"
#include "Math/Box.h"
#include "Math/Rotator.h"
#include "Math/Transform.h"
#include "UObject/Object.h"

#include <string>
#include <vector>

struct FKSphereElem
{
	FVector Center = FVector::ZeroVector;
	float Radius = 1.0f;
};

struct FKSphylElem
{
	FVector Center = FVector::ZeroVector;
	FRotator Rotation = FRotator::ZeroRotator;
	float Radius = 1.0f;
	// Length of the cylinder between the two half spheres.
	float Length = 1.0f;
};

struct FKBoxElem
{
	FVector Center = FVector::ZeroVector;
	FRotator Rotation = FRotator::ZeroRotator;
	// Full extents along the box's local axes.
	float X = 1.0f;
	float Y = 1.0f;
	float Z = 1.0f;
};

struct FKAggregateGeom
{
	std::vector<FKSphereElem> SphereElems;
	std::vector<FKSphylElem> SphylElems;
	std::vector<FKBoxElem> BoxElems;

	// The box around every element placed by BoneTransform (scale included); an invalid box when empty.
	FBox CalcAABB(const FTransform& BoneTransform) const;
};

class UBodySetup : public UObject
{
	GENERATED_CLASS(UBodySetup, UObject)

public:
	std::string BoneName;
	bool bConsiderForBounds = true;
	FKAggregateGeom AggGeom;
};

class UPhysicsAsset : public UObject
{
	GENERATED_CLASS(UPhysicsAsset, UObject)

public:
	// Bodies are owned by the asset (made with it as outer).
	UBodySetup* AddBody(const std::string& BoneName);
	std::vector<UBodySetup*> SkeletalBodySetups;
};
