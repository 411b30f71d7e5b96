// Keeps the reasons the HTTP client gives for exchanges that got no answer at all (refused connection, TLS
// verification, timeout), by endpoint, so a step can say why a server could not be reached: the requests' own
// completions carry no reason. Made and read on the game thread; the HTTP thread feeds it through a log sink.
#pragma once

#include "CoreTypes.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class FHttpFailureWatcher
{
public:
	FHttpFailureWatcher();
	~FHttpFailureWatcher();
	FHttpFailureWatcher(const FHttpFailureWatcher&) = delete;
	FHttpFailureWatcher& operator=(const FHttpFailureWatcher&) = delete;

	// The newest reason for an exchange whose address starts with Prefix (scheme, host, port and path as the
	// HTTP client logs them: without query string or credentials).
	std::optional<std::string> GetLastReason(const std::string& Prefix) const;
	// Every reason seen for addresses starting with Prefix, with how often it came.
	std::map<std::string, int32> CountReasons(const std::string& Prefix) const;

	// "http://user:pw@host:1/p?q" -> "http://host:1/p", the form the HTTP client logs addresses in.
	static std::string StripUrl(const std::string& Url);

private:
	struct FState
	{
		mutable std::mutex Mutex;
		// (address, reason) in arrival order; guarded by Mutex. Bounded: the oldest go first.
		std::vector<std::pair<std::string, std::string>> Failures;
	};
	std::shared_ptr<FState> State;
	uint64 SinkHandle = 0;
};
