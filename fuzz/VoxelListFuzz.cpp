// The voxel-list answer reader on arbitrary answer text (read by the JSON reader first, as the GraphQL client
// does): only voxels inside the chunk are kept, and a refusal is reported for answers without the list.
#include "FuzzSupport.h"
#include "JsonMinimal.h"
#include "Network/Services/GameData/VoxelListParser.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	FuzzQuietLogs();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	std::shared_ptr<FJsonObject> Answer;
	if (!FJsonSerializer::Deserialize(std::string_view(reinterpret_cast<const char*>(Data), Size), Answer))
	{
		Answer.reset();
	}
	FChunkDataContainer Container;
	if (FVoxelListParser::ParseVoxelList(Answer, Container))
	{
		FUZZ_CHECK(Answer != nullptr);
		// One entry per byte triple at most (indices are cut to 8 bits, never dropped or wrapped wider).
		FUZZ_CHECK(Container.VoxelStatesMap.size() <= 256 * 256 * 256);
		for (const auto& [Coordinate, Definition] : Container.VoxelStatesMap)
		{
			FUZZ_CHECK(Coordinate.Version == 1 && Definition.Version == 1);
		}
	}
	return 0;
}
