#include "Voxels/Core/VoxelChunkActors.h"

namespace
{
// Constant-initialised, so a registration from another file's static initialiser finds it ready whatever the order.
IVoxelChunkActors* GRegisteredChunkActors = nullptr;
} // namespace

void IVoxelChunkActors::Register(IVoxelChunkActors& Actors)
{
	GRegisteredChunkActors = &Actors;
}

IVoxelChunkActors& IVoxelChunkActors::Get()
{
	checkf(GRegisteredChunkActors != nullptr, "no chunk actors are registered: the game module was built without Voxels/Rendering");
	return *GRegisteredChunkActors;
}
