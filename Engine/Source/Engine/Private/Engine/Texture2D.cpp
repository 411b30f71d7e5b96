/*
 * Stores texture pixels as mips and loads them from JSON that names a PNG file. The loader checks
 * the image name, DecodeImageFile turns the file into BGRA bytes, and SetSourceData checks size
 * and byte count before replacing the mips. CreateTransient ends in the same SetSourceData call
 * with zeroed pixels. The stb_image code is compiled into this translation unit as static
 * functions, limited to PNG and to decoding from memory.
 */
#include "Engine/Texture2D.h"

#include "Dom/JsonObject.h"
#include "Misc/FileHelper.h"
#include "Serialization/JsonSerializer.h"
#include "UObject/ObjectLoader.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

IMPLEMENT_CLASS(UTexture2D);

int32 GetTextureSourceFormatBytes(ETextureSourceFormat Format)
{
	switch (Format)
	{
	case ETextureSourceFormat::TSF_BGRA8: return 4;
	case ETextureSourceFormat::TSF_G8: return 1;
	// Zero marks a format without a known pixel size; CreateTransient and SetSourceData both
	// refuse it.
	default: return 0;
	}
}

UTexture2D::UTexture2D() = default;

UTexture2D* UTexture2D::CreateTransient(int32 InSizeX, int32 InSizeY, ETextureSourceFormat InFormat, const std::string& InName)
{
	const int32 Bytes = GetTextureSourceFormatBytes(InFormat);
	// The limits are tested here too, before the object is created and the pixel buffer is
	// allocated.
	if (InSizeX <= 0 || InSizeY <= 0 || InSizeX > MaxSize || InSizeY > MaxSize || Bytes == 0)
	{
		return nullptr;
	}
	UTexture2D* Texture = NewObject<UTexture2D>(GetTransientPackage(), InName, RF_Transient);
	if (Texture)
	{
		Texture->SetSourceData(InSizeX, InSizeY, InFormat,
			std::vector<uint8>(static_cast<size_t>(InSizeX) * static_cast<size_t>(InSizeY) * static_cast<size_t>(Bytes), 0));
	}
	return Texture;
}

bool UTexture2D::SetSourceData(int32 InSizeX, int32 InSizeY, ETextureSourceFormat InFormat, std::vector<uint8> Data)
{
	const int32 Bytes = GetTextureSourceFormatBytes(InFormat);
	// The data must fit the size exactly: 4 by 2 pixels in TSF_BGRA8 need 32 bytes. The test comes
	// before any member changes, so refused data leaves the texture as it was.
	if (InSizeX <= 0 || InSizeY <= 0 || InSizeX > MaxSize || InSizeY > MaxSize || Bytes == 0 ||
		Data.size() != static_cast<size_t>(InSizeX) * static_cast<size_t>(InSizeY) * static_cast<size_t>(Bytes))
	{
		return false;
	}
	Format = InFormat;
	Mips.clear();
	Mips.push_back(FTexture2DMipMap{InSizeX, InSizeY, std::move(Data)});
	UpdateResource();
	return true;
}

// The pointer refers into the Mips vector, so it must not be kept across a SetSourceData call,
// which clears that vector.
FTexture2DMipMap* UTexture2D::GetMip(int32 MipIndex)
{
	return MipIndex >= 0 && static_cast<size_t>(MipIndex) < Mips.size() ? &Mips[static_cast<size_t>(MipIndex)] : nullptr;
}

const FTexture2DMipMap* UTexture2D::GetMip(int32 MipIndex) const
{
	return MipIndex >= 0 && static_cast<size_t>(MipIndex) < Mips.size() ? &Mips[static_cast<size_t>(MipIndex)] : nullptr;
}

// Content format (Content/<path>.json): {"Image": "Assets/Textures/T_Name.png" (under Content/), "SRGB": true,
// "Filter": "Nearest" | "Bilinear" | "Trilinear" | "Default", "NeverStream": false}
namespace
{
bool DecodeImageFile(const std::string& Filename, int32& OutWidth, int32& OutHeight, std::vector<uint8>& OutBGRA)
{
	std::vector<uint8> FileBytes;
	// The limit is 64 MiB, which also keeps the byte count within the int that the decoder takes.
	if (!FFileHelper::LoadFileToArray(FileBytes, Filename) || FileBytes.empty() || FileBytes.size() > (64u << 20))
	{
		return false;
	}
	int Width = 0;
	int Height = 0;
	int Channels = 0;
	// Four channels are requested whatever the file holds, so the loop below can step four bytes
	// per pixel.
	stbi_uc* Pixels = stbi_load_from_memory(FileBytes.data(), static_cast<int>(FileBytes.size()), &Width, &Height, &Channels, 4);
	if (!Pixels)
	{
		return false;
	}
	// The result is kept in a flag instead of returning at once, so that the decoder's buffer is
	// freed for a refused size too.
	const bool bSizeOk = Width > 0 && Height > 0 && Width <= UTexture2D::MaxSize && Height <= UTexture2D::MaxSize;
	if (bSizeOk)
	{
		OutWidth = Width;
		OutHeight = Height;
		const size_t Count = static_cast<size_t>(Width) * static_cast<size_t>(Height);
		OutBGRA.resize(Count * 4);
		for (size_t Pixel = 0; Pixel < Count; ++Pixel)
		{
			// The decoder delivers red first and the texture stores blue first, so bytes 0 and 2
			// trade places while green and alpha stay.
			OutBGRA[Pixel * 4 + 0] = Pixels[Pixel * 4 + 2];
			OutBGRA[Pixel * 4 + 1] = Pixels[Pixel * 4 + 1];
			OutBGRA[Pixel * 4 + 2] = Pixels[Pixel * 4 + 0];
			OutBGRA[Pixel * 4 + 3] = Pixels[Pixel * 4 + 3];
		}
	}
	stbi_image_free(Pixels);
	return bSizeOk;
}
} // namespace

REGISTER_ASSET_LOADER(UTexture2D, [](UTexture2D& Asset, const std::string& Text) -> bool {
	std::shared_ptr<FJsonObject> Root;
	std::string Image;
	if (!FJsonSerializer::Deserialize(Text, Root) || !Root || !Root->TryGetStringField("Image", Image))
	{
		return false;
	}
	// The image is named relative to the content folder; a name that could reach outside it is refused.
	if (Image.empty() || Image.front() == '/' || Image.find('\\') != std::string::npos || Image.find("..") != std::string::npos ||
		Image.find(':') != std::string::npos)
	{
		return false;
	}
	const std::string ImageFile = FObjectLoader::GetContentDir() + Image;
	int32 Width = 0;
	int32 Height = 0;
	std::vector<uint8> Pixels;
	if (!DecodeImageFile(ImageFile, Width, Height, Pixels))
	{
		return false;
	}
	// Both flags are optional, so the results of these reads are ignored.
	Root->TryGetBoolField("SRGB", Asset.SRGB);
	Root->TryGetBoolField("NeverStream", Asset.NeverStream);
	std::string Filter;
	if (Root->TryGetStringField("Filter", Filter))
	{
		// The names are case-sensitive, and an unknown one selects TF_Default without failing the
		// load.
		Asset.Filter =
			Filter == "Nearest" ? TF_Nearest : (Filter == "Bilinear" ? TF_Bilinear : (Filter == "Trilinear" ? TF_Trilinear : TF_Default));
	}
	return Asset.SetSourceData(Width, Height, ETextureSourceFormat::TSF_BGRA8, std::move(Pixels));
});
