/*
 * Registers the two-player flags and looks up the other player's results. Read loads and parses
 * the summary file afresh on each call, so a step can ask again until the file appears; ReadStep
 * builds on it. An empty path, an unreadable file and bad JSON all come back as null.
 */
#include "Peer/PeerSummary.h"

#include "Misc/FileHelper.h"

REGISTER_CLIENT_FLAG(Bot, "bot", EClientFlagValue::Switch, "", "run as the second player (walks, acts and speaks for the main client)")
REGISTER_CLIENT_FLAG(PeerSummary, "peer-summary", EClientFlagValue::String, "PATH",
	"the second player's summary, read by the main client's two-player steps")

namespace PeerSummary
{
bool IsBot(const FClientFlags& Flags)
{
	return Flags.GetBool("bot");
}

std::string GetPath(const FClientFlags& Flags)
{
	return Flags.GetString("peer-summary");
}

std::shared_ptr<FJsonObject> Read(const FClientFlags& Flags)
{
	const std::string Path = GetPath(Flags);
	if (Path.empty())
	{
		return nullptr;
	}
	std::string Text;
	if (!FFileHelper::LoadFileToString(Text, Path))
	{
		return nullptr;
	}
	std::shared_ptr<FJsonObject> Object;
	if (!FJsonSerializer::Deserialize(Text, Object) || !Object)
	{
		return nullptr;
	}
	return Object;
}

std::shared_ptr<FJsonObject> ReadStep(const FClientFlags& Flags, const std::string& StepName)
{
	const std::shared_ptr<FJsonObject> Summary = Read(Flags);
	if (!Summary)
	{
		return nullptr;
	}
	std::shared_ptr<FJsonObject> Steps;
	std::shared_ptr<FJsonObject> Step;
	// A summary without a steps object, or without this step, gives the same null as a missing
	// file.
	if (!Summary->TryGetObjectField("steps", Steps) || !Steps || !Steps->TryGetObjectField(StepName, Step))
	{
		return nullptr;
	}
	return Step;
}
} // namespace PeerSummary
