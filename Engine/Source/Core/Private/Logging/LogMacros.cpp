/*
 * Keeps a process-wide registry of log categories and sinks, works out how verbose each category
 * is, and delivers messages. A category's level comes from its own override, else the global
 * level, else its default, and a change to the settings re-applies this to the registered
 * categories under Mutex. Emit writes to stderr and then calls the sinks under a separate
 * SinkMutex. FLogCapture is such a sink, storing messages for later queries.
 */
#include "Logging/LogMacros.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <unordered_map>

DEFINE_LOG_CATEGORY(LogTemp);
DEFINE_LOG_CATEGORY(LogCore);

namespace
{
std::string ToLower(std::string_view Text)
{
	std::string Result(Text);
	for (char& C : Result)
	{
		// The inner cast matters because tolower is undefined for negative values other than EOF,
		// which a plain char can hold.
		C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
	}
	return Result;
}

// Category registry and verbosity overrides. Categories are static objects, so this lives in a function-local
// static to exist before the first of them registers and after the last unregisters.
struct FLogRegistry
{
	std::mutex Mutex;
	std::vector<FLogCategoryBase*> Categories; // guarded by Mutex
	std::optional<ELogVerbosity::Type> GlobalVerbosity; // guarded by Mutex
	std::unordered_map<std::string, ELogVerbosity::Type> Overrides; // lower-case name -> level, guarded by Mutex

	// Recursive, so a sink that itself logs (or calls something that does) cannot deadlock its own thread.
	std::recursive_mutex SinkMutex;
	std::map<uint64, FLogSink> Sinks; // guarded by SinkMutex
	uint64 NextSinkHandle = 1; // guarded by SinkMutex
	std::atomic<bool> bStderr{true};

	// The caller must hold Mutex. Names are lowered on both store and lookup, so overrides match
	// in any letter case.
	ELogVerbosity::Type EffectiveLocked(const FLogCategoryBase& Category) const
	{
		auto It = Overrides.find(ToLower(Category.GetCategoryName()));
		if (It != Overrides.end())
		{
			return It->second;
		}
		return GlobalVerbosity.value_or(Category.GetDefaultVerbosity());
	}

	// The caller must hold Mutex, which is not recursive, so nothing here may lock it again.
	void ApplyAllLocked()
	{
		for (FLogCategoryBase* Category : Categories)
		{
			Category->SetVerbosity(EffectiveLocked(*Category));
		}
	}

	static FLogRegistry& Get()
	{
		static FLogRegistry* Registry = new FLogRegistry(); // never destroyed: categories unregister during exit
		return *Registry;
	}
};

// Indexed by the enum value, both when parsing and when printing, so the order must match
// ELogVerbosity.
constexpr const char* VerbosityNames[] = {"NoLogging", "Fatal", "Error", "Warning", "Display", "Log", "Verbose", "VeryVerbose"};
} // namespace

std::optional<ELogVerbosity::Type> ParseLogVerbosity(std::string_view Text)
{
	const std::string Lower = ToLower(Text);
	for (uint8 Index = 0; Index < UE_ARRAY_COUNT(VerbosityNames); ++Index)
	{
		if (Lower == ToLower(VerbosityNames[Index]))
		{
			return static_cast<ELogVerbosity::Type>(Index);
		}
	}
	if (Lower == "all")
	{
		return ELogVerbosity::All;
	}
	return std::nullopt;
}

const char* ToString(ELogVerbosity::Type Verbosity)
{
	return Verbosity < UE_ARRAY_COUNT(VerbosityNames) ? VerbosityNames[Verbosity] : "Unknown";
}

FLogCategoryBase::FLogCategoryBase(const char* InName, ELogVerbosity::Type InDefaultVerbosity, ELogVerbosity::Type InCompileTimeVerbosity)
	: Name(InName), DefaultVerbosity(InDefaultVerbosity), CompileTimeVerbosity(InCompileTimeVerbosity), Verbosity(InDefaultVerbosity)
{
	FLogRegistry& Registry = FLogRegistry::Get();
	std::lock_guard Lock(Registry.Mutex);
	Registry.Categories.push_back(this);
	// Picks up a global level or override that was set before this category registered.
	SetVerbosity(Registry.EffectiveLocked(*this));
}

FLogCategoryBase::~FLogCategoryBase()
{
	FLogRegistry& Registry = FLogRegistry::Get();
	std::lock_guard Lock(Registry.Mutex);
	std::erase(Registry.Categories, this);
}

void FLogCategoryBase::SetVerbosity(ELogVerbosity::Type NewVerbosity)
{
	// The compile-time level is the ceiling and Fatal the floor. The floor is applied last, so a
	// request for NoLogging still ends up as Fatal.
	ELogVerbosity::Type Clamped = std::min(NewVerbosity, CompileTimeVerbosity);
	Clamped = std::max(Clamped, ELogVerbosity::Fatal);
	Verbosity.store(Clamped, std::memory_order_relaxed);
}

void FLogging::SetGlobalVerbosity(std::optional<ELogVerbosity::Type> InVerbosity)
{
	FLogRegistry& Registry = FLogRegistry::Get();
	std::lock_guard Lock(Registry.Mutex);
	Registry.GlobalVerbosity = InVerbosity;
	Registry.ApplyAllLocked();
}

std::optional<ELogVerbosity::Type> FLogging::GetGlobalVerbosity()
{
	FLogRegistry& Registry = FLogRegistry::Get();
	std::lock_guard Lock(Registry.Mutex);
	return Registry.GlobalVerbosity;
}

void FLogging::SetCategoryVerbosity(std::string_view CategoryName, ELogVerbosity::Type InVerbosity)
{
	FLogRegistry& Registry = FLogRegistry::Get();
	std::lock_guard Lock(Registry.Mutex);
	// The name need not belong to a registered category; the entry stays and takes effect when one
	// registers.
	Registry.Overrides[ToLower(CategoryName)] = InVerbosity;
	Registry.ApplyAllLocked();
}

// Reads a comma-separated list: "Warning, LogCore=Verbose" sets the global level to Warning and
// then overrides LogCore. Blank entries are skipped, so an empty list succeeds. Entries take
// effect as they are read, so those before a malformed one stay applied when this returns false.
bool FLogging::ApplyLogLevels(std::string_view Levels)
{
	size_t Start = 0;
	while (Start <= Levels.size())
	{
		size_t End = Levels.find(',', Start);
		if (End == std::string_view::npos)
		{
			End = Levels.size();
		}
		std::string_view Entry = Levels.substr(Start, End - Start);
		while (!Entry.empty() && std::isspace(static_cast<unsigned char>(Entry.front())))
		{
			Entry.remove_prefix(1);
		}
		while (!Entry.empty() && std::isspace(static_cast<unsigned char>(Entry.back())))
		{
			Entry.remove_suffix(1);
		}
		if (!Entry.empty())
		{
			const size_t Equals = Entry.find('=');
			if (Equals == std::string_view::npos)
			{
				const std::optional<ELogVerbosity::Type> Level = ParseLogVerbosity(Entry);
				if (!Level)
				{
					return false;
				}
				// This setter and SetCategoryVerbosity each lock Mutex themselves, so the loop
				// must not hold it.
				SetGlobalVerbosity(*Level);
			}
			else
			{
				const std::string_view Name = Entry.substr(0, Equals);
				const std::optional<ELogVerbosity::Type> Level = ParseLogVerbosity(Entry.substr(Equals + 1));
				if (Name.empty() || !Level)
				{
					return false;
				}
				SetCategoryVerbosity(Name, *Level);
			}
		}
		// After the last entry this becomes size + 1, which ends the loop.
		Start = End + 1;
	}
	return true;
}

void FLogging::ResetVerbosity()
{
	FLogRegistry& Registry = FLogRegistry::Get();
	std::lock_guard Lock(Registry.Mutex);
	Registry.GlobalVerbosity.reset();
	Registry.Overrides.clear();
	Registry.ApplyAllLocked();
}

void FLogging::SetStderrEnabled(bool bEnabled)
{
	FLogRegistry::Get().bStderr.store(bEnabled);
}

uint64 FLogging::AddSink(FLogSink Sink)
{
	FLogRegistry& Registry = FLogRegistry::Get();
	std::lock_guard Lock(Registry.SinkMutex);
	// Handles start at 1 and count up, so a removed sink's handle is not given to a later one.
	const uint64 Handle = Registry.NextSinkHandle++;
	Registry.Sinks.emplace(Handle, std::move(Sink));
	return Handle;
}

void FLogging::RemoveSink(uint64 Handle)
{
	FLogRegistry& Registry = FLogRegistry::Get();
	// Waits for an Emit running on another thread, so once this returns that thread is no longer
	// inside the sink.
	std::lock_guard Lock(Registry.SinkMutex);
	Registry.Sinks.erase(Handle);
}

void FLogging::Emit(const FLogCategoryBase& Category, ELogVerbosity::Type Verbosity, std::string_view Text)
{
	FLogRegistry& Registry = FLogRegistry::Get();
	FLogMessage Message{Category.GetCategoryName(), Verbosity, std::string(Text)};
	// One lock for sinks and stderr keeps lines from different threads whole and in one order everywhere.
	std::lock_guard Lock(Registry.SinkMutex);
	if (Registry.bStderr.load())
	{
		const std::string Line = fmt::format("{}: {}: {}\n", Message.Category, ToString(Verbosity), Message.Text);
		std::fwrite(Line.data(), 1, Line.size(), stderr);
	}
	// The map is ordered by handle, so sinks run in the order they were added.
	for (const auto& [Handle, Sink] : Registry.Sinks)
	{
		Sink(Message);
	}
}

void FLogging::FatalExit()
{
	// abort need not flush open streams, so pending output is pushed out first.
	std::fflush(stderr);
	std::abort();
}

FLogCapture::FLogCapture()
{
	Handle = FLogging::AddSink([this](const FLogMessage& Message) {
		// The queries below do not take SinkMutex, so the message list needs its own lock.
		std::lock_guard Lock(Mutex);
		Messages.push_back(Message);
	});
}

FLogCapture::~FLogCapture()
{
	// The sink lambda points at this object, so it must be gone before the members are destroyed.
	FLogging::RemoveSink(Handle);
}

std::vector<FLogMessage> FLogCapture::GetMessages() const
{
	std::lock_guard Lock(Mutex);
	// Returns a copy, which the caller can read without the lock while logging goes on.
	return Messages;
}

int32 FLogCapture::Count(std::string_view Needle, std::string_view Category) const
{
	std::lock_guard Lock(Mutex);
	int32 Result = 0;
	for (const FLogMessage& Message : Messages)
	{
		// An empty Category matches every category, and an empty Needle matches every text.
		if ((Category.empty() || Message.Category == Category) && Message.Text.find(Needle) != std::string::npos)
		{
			++Result;
		}
	}
	return Result;
}

int32 FLogCapture::CountAtOrAbove(ELogVerbosity::Type Verbosity) const
{
	std::lock_guard Lock(Mutex);
	// Lower values are more severe, so Warning counts Warning, Error and Fatal but not Display.
	return static_cast<int32>(std::count_if(Messages.begin(), Messages.end(),
		[Verbosity](const FLogMessage& Message) { return Message.Verbosity <= Verbosity; }));
}

std::string FLogCapture::AllText() const
{
	std::lock_guard Lock(Mutex);
	std::string Result;
	for (const FLogMessage& Message : Messages)
	{
		Result += Message.Category;
		Result += ": ";
		Result += Message.Text;
		Result += '\n';
	}
	return Result;
}

void FLogCapture::Clear()
{
	std::lock_guard Lock(Mutex);
	Messages.clear();
}
