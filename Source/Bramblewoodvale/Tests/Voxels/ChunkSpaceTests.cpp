/*
 * Checks the conversions between world positions, chunk coordinates and voxel indices, and the
 * decision to move the world origin. A chunk is 1600 units wide and holds 16 voxels of 100 units
 * per axis, and chunk coordinates are 64-bit values relative to an origin offset counted in
 * chunks. The functions are static and keep no state, so tables of inputs suffice. Many rows sit
 * at the numeric limits, where results must saturate or be refused rather than wrap to a place
 * near the player.
 */
#include "Voxels/Core/ChunkSpace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr int64 Int64Max = std::numeric_limits<int64>::max();
constexpr int64 Int64Min = std::numeric_limits<int64>::min();

struct FPositionCase
{
	double X;
	FInt64Vector Offset;
	int64 ExpectedChunkX;
	// Depends on X alone: the offset moves whole chunks and leaves the voxel within a chunk
	// unchanged.
	int32 ExpectedVoxelX;
};

TEST(ChunkSpace, PositionToChunkAndVoxelTable)
{
	const double Nan = std::numeric_limits<double>::quiet_NaN();
	// Positions round down, not toward zero: -0.5 is the last voxel of chunk -1, while truncation
	// would put it in chunk 0. The offset is added afterwards, so 150 with offset 10 is chunk 10,
	// voxel 1. NaN counts as position 0 and yields the offset itself.
	const FPositionCase Cases[] = {
		{0.0, FInt64Vector(0, 0, 0), 0, 0},
		{-0.5, FInt64Vector(0, 0, 0), -1, 15},
		{1599.99, FInt64Vector(0, 0, 0), 0, 15},
		{1600.0, FInt64Vector(0, 0, 0), 1, 0},
		{-1600.0, FInt64Vector(0, 0, 0), -1, 0},
		{-1600.5, FInt64Vector(0, 0, 0), -2, 15},
		{150.0, FInt64Vector(10, 0, -3), 10, 1},
		{-3200.0 * 1000.0 - 1.0, FInt64Vector(0, 0, 0), -2001, 15},
		// Huge and non-finite positions saturate instead of wrapping into chunks near the player.
		{1.0e300, FInt64Vector(0, 0, 0), Int64Max, 14},
		{-1.0e300, FInt64Vector(0, 0, 0), Int64Min, 1},
		{1.0e300, FInt64Vector(Int64Max, 0, 0), Int64Max, 14},
		{-1.0e300, FInt64Vector(-5, 0, 0), Int64Min, 1},
		{Nan, FInt64Vector(7, 0, 0), 7, 0},
	};
	for (const FPositionCase& Case : Cases)
	{
		const FInt64Vector Chunk = FChunkSpace::ChunkAtWorldLocation(FVector(Case.X, 0.0, 0.0), Case.Offset);
		EXPECT_EQ(Chunk.X, Case.ExpectedChunkX) << "x=" << Case.X;
		// Y and Z are 0 in each row, so their chunks must equal the offset.
		EXPECT_EQ(Chunk.Y, Case.Offset.Y);
		EXPECT_EQ(Chunk.Z, Case.Offset.Z);
		EXPECT_EQ(FChunkSpace::VoxelCoordinateInChunk(Case.X), Case.ExpectedVoxelX) << "x=" << Case.X;
	}
}

TEST(ChunkSpace, LocationStringCombinesChunkAndVoxel)
{
	// X rounds down to -1 and gives 2 - 1 = 1, Y gives 3 + 1 = 4, and Z stays in chunk 4 at voxel
	// 3, since 320 / 100 rounds down to 3.
	const FCurrentLocation Location = FChunkSpace::LocationOf(FVector(-0.5, 1650.0, 320.0), FInt64Vector(2, 3, 4));
	EXPECT_EQ(Location.ChunkX, 1);
	EXPECT_EQ(Location.ChunkY, 4);
	EXPECT_EQ(Location.ChunkZ, 4);
	EXPECT_EQ(Location.VoxelX, 15);
	EXPECT_EQ(Location.VoxelY, 0);
	EXPECT_EQ(Location.VoxelZ, 3);
}

TEST(ChunkSpace, ChunkOriginAndOffsetInUnits)
{
	const FInt64Vector Offset(10, 0, -3);
	const FVector Origin = FChunkSpace::ChunkWorldOrigin(10, 0, -3, Offset);
	EXPECT_EQ(Origin, FVector(0.0, 0.0, 0.0));
	// The actor stands at the chunk's centre, half a chunk (800) from its origin: (11 - 10) * 1600
	// + 800 = 2400.
	EXPECT_EQ(FChunkSpace::ChunkActorLocation(11, -1, -3, Offset), FVector(2400.0, -800.0, 800.0));
	const FOriginOffset Units = FChunkSpace::OriginOffsetInUnits(Offset);
	EXPECT_EQ(Units.OffsetX, 16000);
	EXPECT_EQ(Units.OffsetY, 0);
	EXPECT_EQ(Units.OffsetZ, -4800);

	// Differences and products that do not fit 64 bits saturate rather than wrap to the other side.
	const FVector Far = FChunkSpace::ChunkWorldOrigin(Int64Max, Int64Min, 0, FInt64Vector(-1, 1, 0));
	EXPECT_GT(Far.X, 1.0e22);
	EXPECT_LT(Far.Y, -1.0e22);
	// The inputs fit 64 bits but 1600 times them does not. Each axis saturates by itself, so Z
	// still gives an exact 1600.
	const FOriginOffset Saturated = FChunkSpace::OriginOffsetInUnits(FInt64Vector(Int64Max / 100, Int64Min / 100, 1));
	EXPECT_EQ(Saturated.OffsetX, Int64Max);
	EXPECT_EQ(Saturated.OffsetY, Int64Min);
	EXPECT_EQ(Saturated.OffsetZ, 1600);
}

struct FRangeCase
{
	int64 X, Y, Z;
	FInt64Vector Offset;
	bool bExpected;
};

TEST(ChunkSpace, ChunkCoordsInRangeTable)
{
	const FInt64Vector Zero(0, 0, 0);
	// The range is a straight-line distance that must stay below 625 chunks, or 1000000 units. It
	// is not a limit per axis: 600 and 175 give exactly 625 (360000 + 30625 = 390625) and are out,
	// while 624 and 1 are in.
	const FRangeCase Cases[] = {
		{624, 0, 0, Zero, true},
		{625, 0, 0, Zero, false},
		{-624, 0, 0, Zero, true},
		{0, 0, -625, Zero, false},
		{624, 1, 0, Zero, true},
		{600, 175, 0, Zero, false},
		{1624, 7, 0, FInt64Vector(1000, 7, 0), true},
		{1625, 7, 0, FInt64Vector(1000, 7, 0), false},
		{Int64Max, 0, 0, FInt64Vector(-1, 0, 0), false},
		{Int64Min, 0, 0, FInt64Vector(1, 0, 0), false},
		{0, Int64Min, 0, FInt64Vector(0, Int64Max, 0), false},
		{Int64Max, Int64Max, Int64Max, FInt64Vector(Int64Max, Int64Max, Int64Max), true},
		// 2^32 away: a distance narrowed to 32 bits would read 0.
		{int64(1) << 32, 0, 0, Zero, false},
	};
	for (const FRangeCase& Case : Cases)
	{
		EXPECT_EQ(FChunkSpace::ChunkCoordsInRange(Case.X, Case.Y, Case.Z, Case.Offset), Case.bExpected)
			<< Case.X << "," << Case.Y << "," << Case.Z;
	}
}

TEST(ChunkSpace, ChebyshevDistanceDoesNotWrap)
{
	EXPECT_EQ(FChunkSpace::ChebyshevDistance(FInt64Vector(3, -7, 2), FInt64Vector(0, 0, 0)), 7);
	EXPECT_EQ(FChunkSpace::ChebyshevDistance(FInt64Vector(int64(1) << 32, 0, 0), FInt64Vector(0, 0, 0)), int64(1) << 32);
	// The true distance is 2^64 - 1, which no int64 can hold.
	EXPECT_EQ(FChunkSpace::ChebyshevDistance(FInt64Vector(Int64Max, 0, 0), FInt64Vector(Int64Min, 0, 0)), Int64Max);
	// The magnitude of the smallest int64 is one more than the largest, so plain negation would
	// overflow.
	EXPECT_EQ(FChunkSpace::ChebyshevDistance(FInt64Vector(Int64Min, 0, 0), FInt64Vector(0, 0, 0)), Int64Max);
}

TEST(ChunkSpace, OriginShiftOnlyFarAwayAndWhenItFits)
{
	FInt64Vector Shift;
	FIntVector NewOrigin;
	// One unit short of the limit, which is 1000000 units and inclusive.
	EXPECT_FALSE(
		FChunkSpace::ComputeOriginShift(FVector(999999.0, 0.0, 0.0), FIntVector(0, 0, 0), FInt64Vector(0, 0, 0), Shift, NewOrigin));

	ASSERT_TRUE(
		FChunkSpace::ComputeOriginShift(FVector(1000000.0, -1.0, 0.0), FIntVector(0, 0, 0), FInt64Vector(4, 0, 0), Shift, NewOrigin));
	// Shift holds only the chunks to add, 1000000 / 1600 = 625, not the sum with the old offset of
	// 4. Y rounds down to -1, which moves the engine origin by -1600.
	EXPECT_EQ(Shift, FInt64Vector(625, -1, 0));
	EXPECT_EQ(NewOrigin, FIntVector(1000000, -1600, 0));

	ASSERT_TRUE(FChunkSpace::ComputeOriginShift(FVector(0.0, 0.0, -1000000.5), FIntVector(1000000, -1600, 0), FInt64Vector(0, 0, 0), Shift,
		NewOrigin));
	// -1000000.5 / 1600 lies just below -625 and rounds down to -626. The new origin adds this to
	// the old one, keeping X and Y.
	EXPECT_EQ(Shift, FInt64Vector(0, 0, -626));
	EXPECT_EQ(NewOrigin, FIntVector(1000000, -1600, -1001600));

	const double Nan = std::numeric_limits<double>::quiet_NaN();
	const double Inf = std::numeric_limits<double>::infinity();
	// The last entry is finite but needs an origin beyond 32 bits.
	const FVector Refused[] = {FVector(Nan, 0.0, 0.0), FVector(Inf, 0.0, 0.0), FVector(1.0e300, 0.0, 0.0), FVector(0.0, 3.0e9, 0.0)};
	for (const FVector& Location : Refused)
	{
		// Marker values show that a refusal leaves the caller's shift untouched.
		Shift = FInt64Vector(9, 9, 9);
		EXPECT_FALSE(FChunkSpace::ComputeOriginShift(Location, FIntVector(0, 0, 0), FInt64Vector(0, 0, 0), Shift, NewOrigin));
		EXPECT_EQ(Shift, FInt64Vector(9, 9, 9));
	}
	// The new engine origin must stay within 32 bits, and the offset within 64.
	EXPECT_FALSE(FChunkSpace::ComputeOriginShift(FVector(2.0e9, 0.0, 0.0), FIntVector(std::numeric_limits<int32>::max() - 10, 0, 0),
		FInt64Vector(0, 0, 0), Shift, NewOrigin));
	// The shift of 1250 chunks fits the engine origin, but adding it to an offset 10 below the
	// maximum would overflow.
	EXPECT_FALSE(FChunkSpace::ComputeOriginShift(FVector(2.0e6, 0.0, 0.0), FIntVector(0, 0, 0), FInt64Vector(Int64Max - 10, 0, 0), Shift,
		NewOrigin));
}

TEST(ChunkSpace, RebasedLocationTakesProductsInDouble)
{
	EXPECT_EQ(FChunkSpace::RebasedLocation(FVector(800.0, 0.0, 0.0), FInt64Vector(1000, 0, 0)), FVector(800.0 - 1600000.0, 0.0, 0.0));
	// The products reach about 1.5e22, beyond 64 bits, and the signs flip because the shift is
	// subtracted.
	const FVector Huge = FChunkSpace::RebasedLocation(FVector(0.0, 0.0, 0.0), FInt64Vector(Int64Max, 0, Int64Min));
	EXPECT_LT(Huge.X, -1.0e22);
	EXPECT_GT(Huge.Z, 1.0e22);
}
} // namespace
