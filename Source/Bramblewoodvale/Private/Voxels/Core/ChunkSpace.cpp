/*
 * Converts between world positions, absolute chunk coordinates and an origin offset counted in
 * chunks. Going to chunks, a position is floored to a chunk and the offset is added; going back,
 * the offset is subtracted before scaling to world units. The plain conversions clamp their
 * integer sums at the 64-bit limits, whereas ChunkCoordsInRange and ComputeOriginShift return
 * false on overflow. The functions keep no state, so callers must pass the offset that belongs to
 * their position.
 */
#include "Voxels/Core/ChunkSpace.h"

#include <cmath>
#include <limits>

namespace
{
constexpr int64 Int64Max = std::numeric_limits<int64>::max();
constexpr int64 Int64Min = std::numeric_limits<int64>::min();

int64 AbsSaturated(int64 Value)
{
	// INT64_MIN has no positive counterpart, so negating it would overflow; it becomes INT64_MAX
	// instead.
	return Value == Int64Min ? Int64Max : (Value < 0 ? -Value : Value);
}

bool FitsInt32(int64 Value)
{
	return Value >= std::numeric_limits<int32>::min() && Value <= std::numeric_limits<int32>::max();
}
} // namespace

int64 FChunkSpace::SaturatingAdd(int64 A, int64 B)
{
	int64 Result = 0;
	if (__builtin_add_overflow(A, B, &Result))
	{
		// A sum overflows only when both operands have the same sign, so the sign of B alone tells
		// which limit was passed.
		return B > 0 ? Int64Max : Int64Min;
	}
	return Result;
}

int64 FChunkSpace::SaturatingSub(int64 A, int64 B)
{
	int64 Result = 0;
	if (__builtin_sub_overflow(A, B, &Result))
	{
		// Subtracting a negative B can only overflow upwards, and subtracting a positive B only
		// downwards.
		return B < 0 ? Int64Max : Int64Min;
	}
	return Result;
}

int64 FChunkSpace::SaturatingMul(int64 A, int64 B)
{
	int64 Result = 0;
	if (__builtin_mul_overflow(A, B, &Result))
	{
		return ((A < 0) != (B < 0)) ? Int64Min : Int64Max;
	}
	return Result;
}

FInt64Vector FChunkSpace::ChunkAtWorldLocation(const FVector& WorldLocation, const FInt64Vector& OriginOffset)
{
	// Flooring, unlike truncation, keeps positions just below zero out of chunk 0: X = -1 gives
	// chunk -1, and with an offset of 10 the result is 9.
	return FInt64Vector(SaturatingAdd(FMath::FloorToInt64(WorldLocation.X * InvChunkWorldSize), OriginOffset.X),
		SaturatingAdd(FMath::FloorToInt64(WorldLocation.Y * InvChunkWorldSize), OriginOffset.Y),
		SaturatingAdd(FMath::FloorToInt64(WorldLocation.Z * InvChunkWorldSize), OriginOffset.Z));
}

FVector FChunkSpace::ChunkWorldOrigin(int64 X, int64 Y, int64 Z, const FInt64Vector& OriginOffset)
{
	// The subtraction is done in integers first, because a double cannot hold every chunk number
	// above 2^53. Two huge but neighbouring chunks thus still come out one chunk apart.
	return FVector(static_cast<double>(SaturatingSub(X, OriginOffset.X)) * ChunkWorldSize,
		static_cast<double>(SaturatingSub(Y, OriginOffset.Y)) * ChunkWorldSize,
		static_cast<double>(SaturatingSub(Z, OriginOffset.Z)) * ChunkWorldSize);
}

FVector FChunkSpace::ChunkActorLocation(int64 X, int64 Y, int64 Z, const FInt64Vector& OriginOffset)
{
	// The actor sits at the centre of its chunk, half an edge from the minimum corner on each
	// axis.
	const double Half = ChunkWorldSize * 0.5;
	const FVector Origin = ChunkWorldOrigin(X, Y, Z, OriginOffset);
	return FVector(Origin.X + Half, Origin.Y + Half, Origin.Z + Half);
}

int32 FChunkSpace::VoxelCoordinateInChunk(double WorldCoordinate)
{
	const int64 Whole = FMath::FloorToInt64(WorldCoordinate);
	const int64 ChunkUnits = static_cast<int64>(ChunkWorldSize);
	// Integer division truncates towards zero, so negative coordinates leave a negative remainder.
	// For -1 with 1600 units per chunk the remainder is -1, which becomes 1599 and so falls in the
	// chunk's last voxel.
	int64 Remainder = Whole - ChunkUnits * (Whole / ChunkUnits);
	if (Remainder < 0)
	{
		Remainder += ChunkUnits;
	}
	return static_cast<int32>(Remainder / static_cast<int64>(VoxelSize));
}

FCurrentLocation FChunkSpace::LocationOf(const FVector& WorldLocation, const FInt64Vector& OriginOffset)
{
	const FInt64Vector Chunk = ChunkAtWorldLocation(WorldLocation, OriginOffset);
	FCurrentLocation Location;
	Location.ChunkX = Chunk.X;
	Location.ChunkY = Chunk.Y;
	Location.ChunkZ = Chunk.Z;
	// Voxel indices need no offset, since the origin moves by whole chunks and the position inside
	// a chunk stays the same.
	Location.VoxelX = VoxelCoordinateInChunk(WorldLocation.X);
	Location.VoxelY = VoxelCoordinateInChunk(WorldLocation.Y);
	Location.VoxelZ = VoxelCoordinateInChunk(WorldLocation.Z);
	return Location;
}

FOriginOffset FChunkSpace::OriginOffsetInUnits(const FInt64Vector& OriginOffset)
{
	const int64 ChunkUnits = static_cast<int64>(ChunkWorldSize);
	FOriginOffset Result;
	Result.OffsetX = SaturatingMul(OriginOffset.X, ChunkUnits);
	Result.OffsetY = SaturatingMul(OriginOffset.Y, ChunkUnits);
	Result.OffsetZ = SaturatingMul(OriginOffset.Z, ChunkUnits);
	return Result;
}

bool FChunkSpace::ChunkCoordsInRange(int64 X, int64 Y, int64 Z, const FInt64Vector& OriginOffset)
{
	int64 D[3] = {};
	if (__builtin_sub_overflow(X, OriginOffset.X, &D[0]) || __builtin_sub_overflow(Y, OriginOffset.Y, &D[1]) ||
		__builtin_sub_overflow(Z, OriginOffset.Z, &D[2]))
	{
		return false;
	}
	const int64 RadiusSquared = RangeRadius * RangeRadius;
	const double RadiusSquaredD = static_cast<double>(RadiusSquared);
	double Sum = 0.0;
	for (const int64 Axis : D)
	{
		if (Axis > RadiusSquared || Axis < -RadiusSquared)
		{
			return false;
		}
		const double Squared = static_cast<double>(Axis) * static_cast<double>(Axis);
		if (Squared > RadiusSquaredD)
		{
			return false;
		}
		Sum += Squared;
	}
	// The comparison is strict, so a chunk at exactly RangeRadius from the offset is out of range.
	return Sum < RadiusSquaredD;
}

int64 FChunkSpace::ChebyshevDistance(const FInt64Vector& A, const FInt64Vector& B)
{
	// Saturation makes extreme separations read as INT64_MAX instead of wrapping round to a small
	// distance.
	const int64 DX = AbsSaturated(SaturatingSub(A.X, B.X));
	const int64 DY = AbsSaturated(SaturatingSub(A.Y, B.Y));
	const int64 DZ = AbsSaturated(SaturatingSub(A.Z, B.Z));
	return DX > DY ? (DX > DZ ? DX : DZ) : (DY > DZ ? DY : DZ);
}

// Works out how far to move the origin so that the player ends up near it. A false result means no
// shift, and both outputs are then left untouched.
bool FChunkSpace::ComputeOriginShift(const FVector& WorldLocation, const FIntVector& CurrentWorldOrigin, const FInt64Vector& OriginOffset,
	FInt64Vector& OutChunkShift, FIntVector& OutNewWorldOrigin)
{
	const double X = WorldLocation.X;
	const double Y = WorldLocation.Y;
	const double Z = WorldLocation.Z;
	if (!std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(Z))
	{
		return false;
	}
	if (!(X * X + Y * Y + Z * Z >= OriginShiftDistanceSquared))
	{
		return false;
	}
	// Shifting by whole chunks keeps the chunk grid aligned with the world origin. X = 16050 gives
	// a shift of 10 chunks, which adds 16000 units to the world origin and 10 to the offset.
	const int64 Shift[3] = {FMath::FloorToInt64(X * InvChunkWorldSize), FMath::FloorToInt64(Y * InvChunkWorldSize),
		FMath::FloorToInt64(Z * InvChunkWorldSize)};
	const int64 Current[3] = {CurrentWorldOrigin.X, CurrentWorldOrigin.Y, CurrentWorldOrigin.Z};
	const int64 Offset[3] = {OriginOffset.X, OriginOffset.Y, OriginOffset.Z};
	int64 NewOrigin[3] = {};
	int64 NewOffset[3] = {};
	for (int32 Axis = 0; Axis < 3; ++Axis)
	{
		int64 Units = 0;
		// The world origin is stored in 32 bits. A shift that does not fit is refused rather than
		// clamped, because clamping would move the origin and the offset by different amounts.
		if (__builtin_mul_overflow(Shift[Axis], static_cast<int64>(ChunkWorldSize), &Units) || !FitsInt32(Units))
		{
			return false;
		}
		// Both terms already fit 32 bits, so this 64-bit sum cannot overflow before it is checked.
		NewOrigin[Axis] = Current[Axis] + Units;
		if (!FitsInt32(NewOrigin[Axis]) || __builtin_add_overflow(Offset[Axis], Shift[Axis], &NewOffset[Axis]))
		{
			return false;
		}
	}
	OutChunkShift = FInt64Vector(Shift[0], Shift[1], Shift[2]);
	OutNewWorldOrigin = FIntVector(static_cast<int32>(NewOrigin[0]), static_cast<int32>(NewOrigin[1]), static_cast<int32>(NewOrigin[2]));
	return true;
}

FVector FChunkSpace::RebasedLocation(const FVector& OriginalLocation, const FInt64Vector& OriginOffset)
{
	// With an original X of 2000 and an offset of 1 chunk, the actor belongs at 400.
	return FVector(OriginalLocation.X - static_cast<double>(OriginOffset.X) * ChunkWorldSize,
		OriginalLocation.Y - static_cast<double>(OriginOffset.Y) * ChunkWorldSize,
		OriginalLocation.Z - static_cast<double>(OriginOffset.Z) * ChunkWorldSize);
}
