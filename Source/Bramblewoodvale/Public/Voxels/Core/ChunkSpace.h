// Arithmetic between local world positions and global chunk and voxel coordinates under the origin offset (the
// global chunk whose minimum corner sits at the local origin). Used by the world subsystem, the chunk actors and
// the rebaser on the game thread, and by tests; pure functions, any thread. Every step saturates instead of
// wrapping, so huge or non-finite positions give far-away chunks rather than chunks near the player.
#pragma once

#include "CoreMinimal.h"
#include "Voxels/Core/VoxelWorldRecords.h"

struct FChunkSpace
{
	static constexpr int32 ChunkSize = 16;
	static constexpr double VoxelSize = 100.0;
	static constexpr double ChunkWorldSize = 1600.0;
	// Positions are multiplied by this rather than divided by 1600; the results differ in the last bit at times.
	static constexpr double InvChunkWorldSize = 0.000625;
	// Squared distance from the local origin at which the world origin moves.
	static constexpr double OriginShiftDistanceSquared = 1.0e12;
	// Chunks strictly inside this radius of the origin chunk count as in range.
	static constexpr int64 RangeRadius = 625;

	static int64 SaturatingAdd(int64 A, int64 B);
	static int64 SaturatingSub(int64 A, int64 B);
	static int64 SaturatingMul(int64 A, int64 B);

	// Global chunk of a local position: floor(p * 0.000625) + offset per axis.
	static FInt64Vector ChunkAtWorldLocation(const FVector& WorldLocation, const FInt64Vector& OriginOffset);

	// Local position of the chunk's minimum corner; the difference saturates, the product is taken in double.
	static FVector ChunkWorldOrigin(int64 X, int64 Y, int64 Z, const FInt64Vector& OriginOffset);

	// Local position of the chunk's centre, where its actor stands.
	static FVector ChunkActorLocation(int64 X, int64 Y, int64 Z, const FInt64Vector& OriginOffset);

	// Voxel coordinate (0-15) of a position along one axis, inside whatever chunk holds it.
	static int32 VoxelCoordinateInChunk(double WorldCoordinate);

	static FCurrentLocation LocationOf(const FVector& WorldLocation, const FInt64Vector& OriginOffset);

	// The offset in world units; saturates for offsets beyond what 64 bits hold after the multiplication.
	static FOriginOffset OriginOffsetInUnits(const FInt64Vector& OriginOffset);

	// Strictly inside a sphere of RangeRadius chunks around the origin chunk; false whenever the difference overflows.
	static bool ChunkCoordsInRange(int64 X, int64 Y, int64 Z, const FInt64Vector& OriginOffset);

	// max(|dx|, |dy|, |dz|) without wrapping.
	static int64 ChebyshevDistance(const FInt64Vector& A, const FInt64Vector& B);

	// When the player stands far enough from the local origin, the chunk shift to apply and the new engine world
	// origin. False when the player is near, when the position is not finite, or when the shift or the new origin
	// does not fit the world's 32-bit origin (FIntVector) or the 64-bit offset.
	static bool ComputeOriginShift(const FVector& WorldLocation, const FIntVector& CurrentWorldOrigin, const FInt64Vector& OriginOffset,
		FInt64Vector& OutChunkShift, FIntVector& OutNewWorldOrigin);

	// Local position of a global location under an offset: L - offset * 1600, the product in double.
	static FVector RebasedLocation(const FVector& OriginalLocation, const FInt64Vector& OriginOffset);
};
