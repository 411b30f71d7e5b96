// UE_SOURCE_LOCATION: "File.cpp:123" of the line that names it, as a string with static storage. Every launched
// task carries one as its debug name. Any thread; evaluated at compile time.
#pragma once

#define UE_SOURCE_LOCATION_STRINGIFY_INNER(x) #x
#define UE_SOURCE_LOCATION_STRINGIFY(x) UE_SOURCE_LOCATION_STRINGIFY_INNER(x)

namespace UE::Tasks::Private
{
// Directories say nothing a log reader needs and make every name as long as the build path.
constexpr const char* StripSourceDirectory(const char* Path)
{
	const char* Start = Path;
	for (const char* Cursor = Path; *Cursor != '\0'; ++Cursor)
	{
		if (*Cursor == '/' || *Cursor == '\\')
		{
			Start = Cursor + 1;
		}
	}
	return Start;
}

// The file and line of a call, taken as a default argument (`FCallSite Site = FCallSite::Current()`) so it names
// the caller. std::source_location would do, but not every compiler that builds us (clang 14) has it.
struct FCallSite
{
	const char* File = "";
	unsigned Line = 0;

	static constexpr FCallSite Current(const char* InFile = __builtin_FILE(), unsigned InLine = __builtin_LINE())
	{
		return FCallSite{InFile, InLine};
	}
};
} // namespace UE::Tasks::Private

#define UE_SOURCE_LOCATION (::UE::Tasks::Private::StripSourceDirectory(__FILE__ ":" UE_SOURCE_LOCATION_STRINGIFY(__LINE__)))
