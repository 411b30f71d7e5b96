// The two-player session: one process is the main client, the other (--bot) the second player. Steps read their
// role from IsBot and, on the main client, the second player's results from its summary (--peer-summary PATH),
// which the bot writes when its session ends (written beside the target and renamed, so it is whole or absent).
// Game thread.
#pragma once

#include "ClientFlags.h"

#include "JsonMinimal.h"

#include <memory>
#include <string>

namespace PeerSummary
{
bool IsBot(const FClientFlags& Flags);
// The path given by --peer-summary; empty when there is none.
std::string GetPath(const FClientFlags& Flags);
// The peer's summary object, or null while the file is absent or does not parse.
std::shared_ptr<FJsonObject> Read(const FClientFlags& Flags);
// steps.<StepName> of the peer's summary, or null.
std::shared_ptr<FJsonObject> ReadStep(const FClientFlags& Flags, const std::string& StepName);
} // namespace PeerSummary
