/*
 * Collects failure reasons from the log and answers questions about them by address prefix. The
 * constructor registers a log sink that parses matching lines into the shared list, and the two
 * queries read that list under the same mutex. Both queries pass their prefix through StripUrl
 * first, since the stored addresses carry no query string or credentials.
 */
#include "Content/HttpFailureWatcher.h"

#include "Logging/LogMacros.h"

namespace
{
constexpr size_t MaxKeptFailures = 4096;
} // namespace

FHttpFailureWatcher::FHttpFailureWatcher() : State(std::make_shared<FState>())
{
	// The HTTP client logs "<VERB> <address> failed: <reason>" for every exchange that ended without an answer.
	SinkHandle = FLogging::AddSink([State = State](const FLogMessage& Message) {
		if (Message.Category != "LogHttp")
		{
			return;
		}
		const size_t Space = Message.Text.find(' ');
		const size_t Failed = Message.Text.find(" failed: ");
		// Both separators start with a space, so equal positions mean that there is no address
		// between verb and reason.
		if (Space == std::string::npos || Failed == std::string::npos || Failed <= Space)
		{
			return;
		}
		std::lock_guard Lock(State->Mutex);
		if (State->Failures.size() >= MaxKeptFailures)
		{
			State->Failures.erase(State->Failures.begin());
		}
		State->Failures.emplace_back(Message.Text.substr(Space + 1, Failed - Space - 1), Message.Text.substr(Failed + 9));
	});
}

FHttpFailureWatcher::~FHttpFailureWatcher()
{
	FLogging::RemoveSink(SinkHandle);
}

std::optional<std::string> FHttpFailureWatcher::GetLastReason(const std::string& Prefix) const
{
	const std::string Stripped = StripUrl(Prefix);
	std::lock_guard Lock(State->Mutex);
	for (auto It = State->Failures.rbegin(); It != State->Failures.rend(); ++It)
	{
		if (It->first.rfind(Stripped, 0) == 0)
		{
			return It->second;
		}
	}
	return std::nullopt;
}

std::map<std::string, int32> FHttpFailureWatcher::CountReasons(const std::string& Prefix) const
{
	const std::string Stripped = StripUrl(Prefix);
	std::map<std::string, int32> Counts;
	std::lock_guard Lock(State->Mutex);
	for (const auto& [Address, Reason] : State->Failures)
	{
		if (Address.rfind(Stripped, 0) == 0)
		{
			++Counts[Reason];
		}
	}
	return Counts;
}

std::string FHttpFailureWatcher::StripUrl(const std::string& Url)
{
	std::string Result = Url.substr(0, Url.find_first_of("?#"));
	const size_t Scheme = Result.find("://");
	if (Scheme == std::string::npos)
	{
		return Result;
	}
	const size_t HostStart = Scheme + 3;
	const size_t PathStart = Result.find('/', HostStart);
	// The search for '@' ends at the first slash of the path, so an '@' inside the path is kept.
	const size_t At = Result.rfind('@', PathStart == std::string::npos ? std::string::npos : PathStart);
	if (At != std::string::npos && At >= HostStart)
	{
		Result.erase(HostStart, At + 1 - HostStart);
	}
	return Result;
}
