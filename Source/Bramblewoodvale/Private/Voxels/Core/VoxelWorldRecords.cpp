/*
 * Hashes chunk coordinates for use as container keys. Each 64-bit component is folded to 32 bits
 * and then mixed into the running hash in the order M, X, Y, Z.
 */
#include "Voxels/Core/VoxelWorldRecords.h"

namespace
{
uint32 HashInt64(int64 Value)
{
	// The multiplier keeps the halves from cancelling: -1 folds to 4294967272.
	return static_cast<uint32>(Value) + 23u * static_cast<uint32>(Value >> 32);
}

// Bob Jenkins' 96-bit mix with the golden-ratio constant as the middle word.
uint32 MixHashes(uint32 A, uint32 C)
{
	uint32 B = 0x9E3779B9u;
	A -= B;
	A -= C;
	A ^= (C >> 13);
	B -= C;
	B -= A;
	B ^= (A << 8);
	C -= A;
	C -= B;
	C ^= (B >> 13);
	A -= B;
	A -= C;
	A ^= (C >> 12);
	B -= C;
	B -= A;
	B ^= (A << 16);
	C -= A;
	C -= B;
	C ^= (B >> 5);
	A -= B;
	A -= C;
	A ^= (C >> 3);
	B -= C;
	B -= A;
	B ^= (A << 10);
	C -= A;
	C -= B;
	C ^= (B >> 15);
	return C;
}
} // namespace

uint32 GetTypeHash(const FChunkCoordinate& Coordinate)
{
	return MixHashes(MixHashes(MixHashes(HashInt64(Coordinate.M), HashInt64(Coordinate.X)), HashInt64(Coordinate.Y)),
		HashInt64(Coordinate.Z));
}
