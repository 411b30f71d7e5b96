// UE_LOG-style logging: categories declared with DECLARE_LOG_CATEGORY_EXTERN / DEFINE_LOG_CATEGORY, printf-style
// messages formatted with fmt, sent to stderr and to any registered sinks (tests capture through FLogCapture).
// Thread-safe: any thread may log; sinks run on the logging thread under the (recursive) sink lock and must not
// add or remove sinks.
#pragma once

#include "CoreTypes.h"
#include "Logging/LogVerbosity.h"

#include <fmt/printf.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class FLogCategoryBase
{
public:
	FLogCategoryBase(const char* InName, ELogVerbosity::Type InDefaultVerbosity, ELogVerbosity::Type InCompileTimeVerbosity);
	~FLogCategoryBase();
	FLogCategoryBase(const FLogCategoryBase&) = delete;
	FLogCategoryBase& operator=(const FLogCategoryBase&) = delete;

	const char* GetCategoryName() const { return Name; }
	ELogVerbosity::Type GetVerbosity() const { return static_cast<ELogVerbosity::Type>(Verbosity.load(std::memory_order_relaxed)); }
	ELogVerbosity::Type GetDefaultVerbosity() const { return DefaultVerbosity; }
	// Clamped to the compile-time maximum; Fatal always stays on.
	void SetVerbosity(ELogVerbosity::Type NewVerbosity);
	bool IsSuppressed(ELogVerbosity::Type MessageVerbosity) const { return MessageVerbosity > Verbosity.load(std::memory_order_relaxed); }

private:
	const char* Name;
	ELogVerbosity::Type DefaultVerbosity;
	ELogVerbosity::Type CompileTimeVerbosity;
	std::atomic<uint8> Verbosity;
};

struct FLogMessage
{
	std::string Category;
	ELogVerbosity::Type Verbosity = ELogVerbosity::Log;
	std::string Text;
};

using FLogSink = std::function<void(const FLogMessage&)>;

// Process-wide logging switches. The client sets the global level from --log-level.
struct FLogging
{
	// Every category (present and future) uses this level unless it has its own override.
	// Passing no value restores each category's declared default.
	static void SetGlobalVerbosity(std::optional<ELogVerbosity::Type> Verbosity);
	static std::optional<ELogVerbosity::Type> GetGlobalVerbosity();
	// Per-category override by name (case-insensitive); applies to categories registered later too.
	static void SetCategoryVerbosity(std::string_view CategoryName, ELogVerbosity::Type Verbosity);
	// "Verbose", or "LogHttp=Verbose,LogTemp=Error", or a mix: "Warning,LogHttp=Verbose". False on a bad entry
	// (entries before it are already applied).
	static bool ApplyLogLevels(std::string_view Levels);
	// Undo every global and per-category change (tests).
	static void ResetVerbosity();

	// stderr echo is on by default; tests that expect noisy output may turn it off.
	static void SetStderrEnabled(bool bEnabled);
	static uint64 AddSink(FLogSink Sink);
	static void RemoveSink(uint64 Handle);

	static void Emit(const FLogCategoryBase& Category, ELogVerbosity::Type Verbosity, std::string_view Text);
	[[noreturn]] static void FatalExit();
};

// Records every message logged while it is alive (tests). Thread-safe.
class FLogCapture
{
public:
	FLogCapture();
	~FLogCapture();
	FLogCapture(const FLogCapture&) = delete;
	FLogCapture& operator=(const FLogCapture&) = delete;

	std::vector<FLogMessage> GetMessages() const;
	// Messages whose text contains Needle (and of the given category, when not empty).
	int32 Count(std::string_view Needle, std::string_view Category = {}) const;
	bool Contains(std::string_view Needle, std::string_view Category = {}) const { return Count(Needle, Category) > 0; }
	int32 CountAtOrAbove(ELogVerbosity::Type Verbosity) const;
	// All captured text joined by newlines, for searching for something that must never be logged.
	std::string AllText() const;
	void Clear();

private:
	mutable std::mutex Mutex;
	std::vector<FLogMessage> Messages; // guarded by Mutex
	uint64 Handle = 0;
};

namespace BwLogPrivate
{
template <typename... ArgTypes>
std::string FormatLog(std::string_view Format, const ArgTypes&... Args)
{
	if constexpr (sizeof...(ArgTypes) == 0)
	{
		return std::string(Format);
	}
	else
	{
		// A bad format must not take the caller down: log what we were given instead.
		try
		{
			return fmt::sprintf(Format, Args...);
		}
		catch (const std::exception& Error)
		{
			return std::string(Format) + " [log format error: " + Error.what() + "]";
		}
	}
}
} // namespace BwLogPrivate

#define DECLARE_LOG_CATEGORY_EXTERN(CategoryName, DefaultVerbosity, CompileTimeVerbosity) \
	extern struct FLogCategory##CategoryName : public FLogCategoryBase \
	{ \
		FLogCategory##CategoryName() \
			: FLogCategoryBase(#CategoryName, ELogVerbosity::DefaultVerbosity, ELogVerbosity::CompileTimeVerbosity) \
		{ \
		} \
	} CategoryName

#define DEFINE_LOG_CATEGORY(CategoryName) FLogCategory##CategoryName CategoryName

#define DEFINE_LOG_CATEGORY_STATIC(CategoryName, DefaultVerbosity, CompileTimeVerbosity) \
	static struct FLogCategory##CategoryName : public FLogCategoryBase \
	{ \
		FLogCategory##CategoryName() \
			: FLogCategoryBase(#CategoryName, ELogVerbosity::DefaultVerbosity, ELogVerbosity::CompileTimeVerbosity) \
		{ \
		} \
	} CategoryName

#define UE_LOG(CategoryName, Verbosity, Format, ...) \
	do \
	{ \
		if (!(CategoryName).IsSuppressed(ELogVerbosity::Verbosity)) \
		{ \
			FLogging::Emit((CategoryName), ELogVerbosity::Verbosity, ::BwLogPrivate::FormatLog(Format __VA_OPT__(, ) __VA_ARGS__)); \
		} \
		if constexpr (ELogVerbosity::Verbosity == ELogVerbosity::Fatal) \
		{ \
			FLogging::FatalExit(); \
		} \
	} while (false)

#define UE_LOG_ACTIVE(CategoryName, Verbosity) (!(CategoryName).IsSuppressed(ELogVerbosity::Verbosity))

DECLARE_LOG_CATEGORY_EXTERN(LogTemp, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogCore, Log, All);
