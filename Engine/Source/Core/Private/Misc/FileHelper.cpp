/*
 * Loads whole files into strings, byte arrays or lines, and saves buffers by way of a temporary
 * file. The loaders share ReadAll, which hands over its result only after a complete read, so a
 * failed load leaves the caller's container as it was. The savers share WriteAll, which renames a
 * finished temporary file onto the target, so a failed write does not leave the target half
 * written.
 */
#include "Misc/FileHelper.h"

#include "HAL/PlatformProcess.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace
{
template <typename ContainerType>
bool ReadAll(ContainerType& Result, const std::string& Filename)
{
	std::ifstream File(Filename, std::ios::binary);
	if (!File)
	{
		return false;
	}
	File.seekg(0, std::ios::end);
	const std::streamoff Size = File.tellg();
	if (Size < 0)
	{
		return false;
	}
	File.seekg(0, std::ios::beg);
	ContainerType Data(static_cast<size_t>(Size), 0);
	if (Size > 0 && !File.read(reinterpret_cast<char*>(Data.data()), Size))
	{
		return false;
	}
	Result = std::move(Data);
	return true;
}

bool WriteAll(const void* Data, size_t Size, const std::string& Filename)
{
	static std::atomic<uint64> Counter{0};
	// Process id plus counter gives concurrent saves of one target separate temporaries. Staying
	// beside the target keeps the rename within one directory.
	const std::string Temporary =
		Filename + ".tmp" + std::to_string(FPlatformProcess::GetCurrentProcessId()) + "." + std::to_string(Counter++);
	{
		std::ofstream File(Temporary, std::ios::binary | std::ios::trunc);
		if (!File)
		{
			return false;
		}
		if (Size > 0)
		{
			File.write(static_cast<const char*>(Data), static_cast<std::streamsize>(Size));
		}
		File.flush();
		if (!File)
		{
			std::error_code Ignored;
			std::filesystem::remove(Temporary, Ignored);
			return false;
		}
	}
	// The stream's scope has ended by here, so the file is closed before it is renamed.
	std::error_code Error;
	std::filesystem::rename(Temporary, Filename, Error);
	if (Error)
	{
		std::filesystem::remove(Temporary, Error);
		return false;
	}
	return true;
}
} // namespace

bool FFileHelper::LoadFileToString(std::string& Result, const std::string& Filename)
{
	return ReadAll(Result, Filename);
}

bool FFileHelper::LoadFileToArray(std::vector<uint8>& Result, const std::string& Filename)
{
	return ReadAll(Result, Filename);
}

bool FFileHelper::LoadFileToStringArray(std::vector<std::string>& Result, const std::string& Filename)
{
	std::string Text;
	if (!ReadAll(Text, Filename))
	{
		return false;
	}
	// Cleared only once the read has succeeded. "a\r\n\nb\n" gives "a", "" and "b": blank lines
	// stay, but a final newline adds no empty last line.
	Result.clear();
	size_t Start = 0;
	while (Start < Text.size())
	{
		size_t End = Text.find('\n', Start);
		if (End == std::string::npos)
		{
			End = Text.size();
		}
		std::string Line = Text.substr(Start, End - Start);
		if (!Line.empty() && Line.back() == '\r')
		{
			Line.pop_back();
		}
		Result.push_back(std::move(Line));
		Start = End + 1;
	}
	return true;
}

bool FFileHelper::SaveStringToFile(std::string_view Text, const std::string& Filename)
{
	return WriteAll(Text.data(), Text.size(), Filename);
}

bool FFileHelper::SaveArrayToFile(const std::vector<uint8>& Bytes, const std::string& Filename)
{
	return WriteAll(Bytes.data(), Bytes.size(), Filename);
}
