// The voxel the second player changes for the main client to see (the bot's botVoxelEdit step sends it, the main
// client's peerVoxelEdit step watches for it): a voxel of the chunk at the centre of the first cube, which the main
// client holds from its chunks step until it teleports. Game thread.
#pragma once

#include "CoreMinimal.h"

namespace PeerEdit
{
inline const FInt64Vector Chunk(0, 0, 0);
inline const FIntVector Voxel(8, 8, 15);
// The bot alternates between these two types, so every change it sends differs from the one before.
constexpr uint8 FirstType = 44;
constexpr uint8 SecondType = 45;
// How often the bot sends its change (engine seconds).
constexpr double Interval = 0.5;
} // namespace PeerEdit
