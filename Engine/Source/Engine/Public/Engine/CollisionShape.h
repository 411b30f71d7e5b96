// A simple collision shape (box half extent, sphere radius or capsule radius and half height) and the exact
// overlap tests between two shapes placed by transforms (non-uniform scale applied to the shape).
// Plain values and pure functions; any thread.
#pragma once

#include "CoreMinimal.h"

namespace ECollisionShape
{
enum Type : uint8
{
	Line,
	Box,
	Sphere,
	Capsule,
};
} // namespace ECollisionShape

struct FCollisionShape
{
	ECollisionShape::Type ShapeType = ECollisionShape::Line;
	// Box: half extent. Sphere: X = radius. Capsule: X = radius, Y = half height (including the caps).
	FVector Extent = FVector::ZeroVector;

	static FCollisionShape MakeBox(const FVector& BoxHalfExtent);
	static FCollisionShape MakeSphere(float SphereRadius);
	static FCollisionShape MakeCapsule(float CapsuleRadius, float CapsuleHalfHeight);

	bool IsBox() const { return ShapeType == ECollisionShape::Box; }
	bool IsSphere() const { return ShapeType == ECollisionShape::Sphere; }
	bool IsCapsule() const { return ShapeType == ECollisionShape::Capsule; }
	bool IsLine() const { return ShapeType == ECollisionShape::Line; }
	FVector GetBox() const { return Extent; }
	float GetSphereRadius() const { return static_cast<float>(Extent.X); }
	float GetCapsuleRadius() const { return static_cast<float>(Extent.X); }
	float GetCapsuleHalfHeight() const { return static_cast<float>(Extent.Y); }
	// Radius of a sphere about the shape's centre that contains it.
	double GetBoundingRadius() const;
};

namespace CollisionShapes
{
// True when the two shapes, placed by their transforms, touch or intersect. Boxes are oriented; scale is
// applied per shape: boxes per axis, spheres by the smallest absolute scale component, capsules with
// the radius by the smaller of X and Y and the half height by Z.
bool Overlap(const FCollisionShape& A, const FTransform& TransformA, const FCollisionShape& B, const FTransform& TransformB);
// Direction from B towards A at their contact, for hit normals: from B's surface point closest to A's centre
// (a unit vector; +Z when the centres coincide).
FVector ContactNormal(const FCollisionShape& A, const FTransform& TransformA, const FCollisionShape& B, const FTransform& TransformB);
// World-space bounds of the placed shape.
FBoxSphereBounds CalcBounds(const FCollisionShape& Shape, const FTransform& Transform);
} // namespace CollisionShapes
