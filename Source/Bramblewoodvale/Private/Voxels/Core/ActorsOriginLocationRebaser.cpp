/*
 * Moves actors that implement UOriginRebasable when the voxel world's origin offset changes.
 * BeginPlay collects the actors once, SetVoxelWorldController subscribes to the subsystem's rebase
 * event, and the handler then reads the new offset and places each collected actor. Ticking is off
 * because that event drives all the work.
 */
#include "Voxels/Core/ActorsOriginLocationRebaser.h"

#include "Kismet/GameplayStatics.h"
#include "Voxels/Core/ChunkSpace.h"
#include "Voxels/Core/OriginRebasable.h"
#include "Voxels/Core/VoxelWorldSubsystem.h"

IMPLEMENT_CLASS(AActorsOriginLocationRebaser);
IMPLEMENT_INTERFACE(UOriginRebasable);

AActorsOriginLocationRebaser::AActorsOriginLocationRebaser()
{
	PrimaryActorTick.bCanEverTick = false;
}

void AActorsOriginLocationRebaser::BeginPlay()
{
	Super::BeginPlay();
	UGameplayStatics::GetAllActorsWithInterface(this, UOriginRebasable::StaticClass(), ActorsToRebase);
}

void AActorsOriginLocationRebaser::SetVoxelWorldController(UVoxelWorldSubsystem* WorldController)
{
	VoxelWorldController = WorldController;
	if (VoxelWorldController)
	{
		// The unique form keeps a second call with the same controller from binding the handler
		// twice.
		VoxelWorldController->OnOriginRebased.AddUniqueDynamic(this, &AActorsOriginLocationRebaser::RebaseActorLocations);
	}
}

void AActorsOriginLocationRebaser::RebaseActorLocations()
{
	if (!IsValid(VoxelWorldController))
	{
		return;
	}
	const FInt64Vector Offset = VoxelWorldController->OriginOffset;
	for (AActor* Actor : ActorsToRebase)
	{
		if (!IsValid(Actor))
		{
			continue;
		}
		// Starting from the reported original location rather than the current one keeps rounding
		// errors from adding up over repeated rebases.
		const FVector Original = IOriginRebasable::Execute_GetActorOriginalLocation(Actor);
		// Products in double: offset x 1600 overflows 64-bit integers for offsets beyond about 5.7e15 chunks.
		Actor->SetActorLocation(FChunkSpace::RebasedLocation(Original, Offset), false, nullptr, ETeleportType::None);
	}
}
