/*
 * Saves and loads FColor images as PNG files through the stb libraries. Saving converts the pixels
 * to RGBA bytes, writes a temporary file and renames it over the target; loading does the
 * conversion in reverse. Failures are reported by a false return, with a message only when saving.
 */
#include "ImageWriter.h"

#include "Misc/Paths.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

bool FImageWriter::SavePNG(const std::string& Path, int32 Width, int32 Height, const std::vector<FColor>& Pixels, std::string* OutError)
{
	// Always returns false, so a failing path can store its message and leave in one statement.
	// OutError may be null.
	const auto Fail = [OutError](const std::string& Message) {
		if (OutError)
		{
			*OutError = Message;
		}
		return false;
	};
	// The sign checks come first, so only positive sizes reach the casts. A 4 x 3 image needs
	// exactly 12 pixels.
	if (Width <= 0 || Height <= 0 || Pixels.size() != static_cast<size_t>(Width) * static_cast<size_t>(Height))
	{
		return Fail("the image is not " + std::to_string(Width) + " x " + std::to_string(Height) + " pixels");
	}
	std::error_code Error;
	const std::filesystem::path Target(Path);
	if (Target.has_parent_path())
	{
		// A failure isn't checked here, as the write below then fails and reports it.
		std::filesystem::create_directories(Target.parent_path(), Error);
	}
	std::vector<uint8> RGBA(Pixels.size() * 4);
	for (size_t Index = 0; Index < Pixels.size(); ++Index)
	{
		// Copied channel by channel by name, so the result doesn't depend on how FColor lays out
		// its members.
		RGBA[Index * 4 + 0] = Pixels[Index].R;
		RGBA[Index * 4 + 1] = Pixels[Index].G;
		RGBA[Index * 4 + 2] = Pixels[Index].B;
		RGBA[Index * 4 + 3] = Pixels[Index].A;
	}
	// An existing image at Path stays intact if writing fails halfway. The temporary file sits in
	// the same directory, which keeps the rename within one file system.
	const std::string Temporary = Path + ".tmp";
	if (stbi_write_png(Temporary.c_str(), Width, Height, 4, RGBA.data(), Width * 4) == 0)
	{
		std::remove(Temporary.c_str());
		return Fail("cannot write " + Path);
	}
	std::filesystem::rename(Temporary, Target, Error);
	if (Error)
	{
		std::remove(Temporary.c_str());
		return Fail("cannot write " + Path + ": " + Error.message());
	}
	return true;
}

bool FImageWriter::LoadPNG(const std::string& Path, int32& OutWidth, int32& OutHeight, std::vector<FColor>& OutPixels)
{
	int Width = 0;
	int Height = 0;
	int Channels = 0;
	// The last argument makes stb deliver 4 channels whatever the file holds; Channels only
	// receives the file's own count.
	stbi_uc* Data = stbi_load(Path.c_str(), &Width, &Height, &Channels, 4);
	if (Data == nullptr)
	{
		return false;
	}
	// The outputs are set only after decoding succeeds, so a failed load leaves them as they were.
	OutWidth = Width;
	OutHeight = Height;
	OutPixels.resize(static_cast<size_t>(Width) * static_cast<size_t>(Height));
	for (size_t Index = 0; Index < OutPixels.size(); ++Index)
	{
		OutPixels[Index] = FColor(Data[Index * 4 + 0], Data[Index * 4 + 1], Data[Index * 4 + 2], Data[Index * 4 + 3]);
	}
	stbi_image_free(Data);
	return true;
}
