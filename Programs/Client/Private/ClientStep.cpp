/*
 * Keeps the list of step factories and hands it out in run order, and gives steps a check for the
 * wired voxel world and player as well as printable status names.
 */
#include "ClientStep.h"

#include <algorithm>

bool FClientStepContext::RequireVoxelWorld()
{
	// All three pointers are needed; on failure the text goes into Error, which the session
	// carries over to the summary.
	if (VoxelWorld != nullptr && ChunkDataManager != nullptr && Pawn != nullptr)
	{
		return true;
	}
	Error = "the chunks step did not wire the voxel world and the player";
	return false;
}

const char* LexToString(EClientStepStatus Status)
{
	switch (Status)
	{
	case EClientStepStatus::Running: return "Running";
	case EClientStepStatus::Succeeded: return "Succeeded";
	case EClientStepStatus::Failed: return "Failed";
	}
	return "Unknown";
}

FClientStepRegistry& FClientStepRegistry::Get()
{
	// Function-local: steps register from static initialisers of any file.
	static FClientStepRegistry Registry;
	return Registry;
}

void FClientStepRegistry::Register(int32 Order, std::string TypeName, FFactory Factory)
{
	Entries.push_back(FEntry{Order, std::move(TypeName), std::move(Factory)});
}

std::vector<FClientStepRegistry::FEntry> FClientStepRegistry::GetSortedEntries() const
{
	// Sorts a copy, so the order in which static initialisers ran does not decide the run order.
	std::vector<FEntry> Sorted = Entries;
	std::stable_sort(Sorted.begin(), Sorted.end(),
		[](const FEntry& A, const FEntry& B) { return A.Order != B.Order ? A.Order < B.Order : A.TypeName < B.TypeName; });
	return Sorted;
}
