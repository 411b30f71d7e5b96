/*
 * Spins a cylinder rod around a pivot at a constant rate. UpdateRodLayout sizes and places the
 * parts at construction, and Tick then turns only PivotRoot, carrying rod and pillar together.
 * Keeping the lay-flat rotation and the offset on RodRoot leaves PivotRoot's rotation free to hold
 * the spin alone.
 */
#include "GameObjects/GO_RotatingRod.h"

#include "Components/StaticMeshComponent.h"
#include "Engine/StaticMesh.h"

#include <cmath>

IMPLEMENT_CLASS(AGO_RotatingRod);

AGO_RotatingRod::AGO_RotatingRod()
{
	PrimaryActorTick.bCanEverTick = true;
	Root = CreateDefaultSubobject<USceneComponent>("Root");
	RootComponent = Root;
	PivotRoot = CreateDefaultSubobject<USceneComponent>("PivotRoot");
	PivotRoot->SetupAttachment(Root);
	RodRoot = CreateDefaultSubobject<USceneComponent>("RodRoot");
	RodRoot->SetupAttachment(PivotRoot);
	Pillar = CreateDefaultSubobject<UStaticMeshComponent>("Pillar");
	Pillar->SetupAttachment(PivotRoot);
	RotatingRod = CreateDefaultSubobject<UStaticMeshComponent>("RotatingRod");
	RotatingRod->SetupAttachment(RodRoot);
	// The loader keeps one cylinder for every rod; a missing file is logged there and leaves the meshes empty.
	if (UStaticMesh* Cylinder = LoadObject<UStaticMesh>(nullptr, CylinderMeshPath))
	{
		Pillar->SetStaticMesh(Cylinder);
		RotatingRod->SetStaticMesh(Cylinder);
	}
}

void AGO_RotatingRod::UpdateRodLayout()
{
	// A zero height would divide by zero in the scales below, so 1 stands in for it. With a height
	// of 100, a rod length of 400 gives a scale of 4.
	const double Height = CylinderHeight != 0.0f ? CylinderHeight : 1.0;
	RotatingRod->SetRelativeScale3D(FVector(0.25, 0.25, RodLength / Height));
	// Rolls the rod by 90 degrees, so its length runs along Y instead of Z.
	RodRoot->SetRelativeRotation(FRotator(0.0, 0.0, 90.0));
	const FVector Axis = RotationAxis.SizeSquared() < 1e-8 ? FVector::ZeroVector : RotationAxis.GetSafeNormal();
	FVector Side = FVector::CrossProduct(FVector(0.0, 0.0, 1.0), Axis);
	if (std::abs(Side.X) <= 0.0001 && std::abs(Side.Y) <= 0.0001 && std::abs(Side.Z) <= 0.0001)
	{
		// An axis parallel to Z, or a zero axis, has no cross product to use, so the offset goes
		// along Y, the way the rod lies.
		Side = FVector(0.0, 1.0, 0.0);
	}
	else
	{
		Side = Side.GetSafeNormal();
	}
	// Distance from the rod's middle to the pivot point. A ratio of 0.5 keeps the rod centred;
	// 0.75 with a length of 400 gives 100, and the rod shifts by that much against Side.
	const double G = (static_cast<double>(PivotRatio) - 0.5) * RodLength;
	RodRoot->SetRelativeLocation(FVector(-G * Side.X, -G * Side.Y, RodHeight * 0.5));
	Pillar->SetRelativeScale3D(FVector(0.5, 0.5, RodHeight / Height));
}

void AGO_RotatingRod::OnConstruction(const FTransform& Transform)
{
	Super::OnConstruction(Transform);
	UpdateRodLayout();
}

void AGO_RotatingRod::BeginPlay()
{
	Super::BeginPlay();
	CurrentAngle = 0.0f;
}

void AGO_RotatingRod::Tick(float DeltaSeconds)
{
	Super::Tick(DeltaSeconds);
	const float Step = RotationSpeedDegreesPerSecond * DeltaSeconds;
	// The angle is kept from 0 up to but not including 360, so it loses no precision over a long
	// run: 350 + 20 wraps to 10, and 5 - 20 gives -15, then 345.
	CurrentAngle = std::fmod(bReverseDirection ? CurrentAngle - Step : CurrentAngle + Step, 360.0f);
	if (CurrentAngle < 0.0f)
	{
		CurrentAngle += 360.0f;
	}
	// Adding 360 to a tiny negative angle can round to exactly 360, and a non-finite speed or
	// frame time would otherwise stay in the angle for good; both restart at 0.
	if (!std::isfinite(CurrentAngle) || CurrentAngle >= 360.0f)
	{
		CurrentAngle = 0.0f;
	}
	const FVector Axis = RotationAxis.SizeSquared() < 1e-8 ? FVector::ZeroVector : RotationAxis.GetSafeNormal();
	if (Axis.IsZero())
	{
		// With no usable axis the angle still advances, but the pivot keeps its rotation.
		return;
	}
	// FQuat takes a unit axis and an angle in radians.
	const float Radians = CurrentAngle * 0.017453292f;
	PivotRoot->SetRelativeRotation(FQuat(Axis, static_cast<double>(Radians)));
}
