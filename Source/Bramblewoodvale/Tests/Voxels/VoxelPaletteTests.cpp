// The voxel palette texture: every type's colour at its own texel in the bytes the renderer uploads, and handed to
// voxel materials unless their content already names a palette.

#include "Engine/Texture2D.h"
#include "Materials/Material.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "Voxels/Core/VoxelType.h"
#include "Voxels/Rendering/VoxelPalette.h"

#include <gtest/gtest.h>

// Checks the format before reading bytes. The null, size and mip checks are ASSERTs because the
// loop indexes raw memory: a missing mip or a short buffer ends the test there, while a failed
// EXPECT is recorded and the test runs on.
TEST(VoxelPalette, EveryTypesColourSitsAtItsTexel)
{
	UTexture2D* Palette = FVoxelPalette::GetTexture();
	ASSERT_NE(Palette, nullptr);
	EXPECT_EQ(FVoxelPalette::GetTexture(), Palette) << "one texture for every material";
	ASSERT_EQ(Palette->GetSizeX(), 256);
	ASSERT_EQ(Palette->GetSizeY(), 1);
	EXPECT_EQ(Palette->GetPixelFormat(), ETextureSourceFormat::TSF_BGRA8);
	EXPECT_TRUE(Palette->SRGB);
	EXPECT_EQ(Palette->Filter, TF_Nearest);
	const FTexture2DMipMap* Mip = Palette->GetMip(0);
	ASSERT_NE(Mip, nullptr);
	ASSERT_EQ(Mip->Data.size(), 256u * 4u);
	for (int32 Type = 0; Type < 256; ++Type)
	{
		const FColor Color = GetVoxelTypeColor(static_cast<uint8>(Type));
		// The texture is one row of four-byte texels, so a type's number is its column. Type 2
		// starts at byte 8, and type 255 takes bytes 1020 to 1023, the last of the 1024 asserted
		// above.
		const uint8* Texel = Mip->Data.data() + Type * 4;
		// Bytes are compared in BGRA order, blue first, to match the pixel format. Alpha has to be
		// 255 whatever the colour's own A holds.
		EXPECT_EQ(Texel[0], Color.B) << GetVoxelTypeName(static_cast<uint8>(Type));
		EXPECT_EQ(Texel[1], Color.G) << GetVoxelTypeName(static_cast<uint8>(Type));
		EXPECT_EQ(Texel[2], Color.R) << GetVoxelTypeName(static_cast<uint8>(Type));
		EXPECT_EQ(Texel[3], 255) << GetVoxelTypeName(static_cast<uint8>(Type));
	}
	// Two types the world is made of, as the chunks have always shown them.
	EXPECT_EQ(GetVoxelTypeColor(static_cast<uint8>(EVoxelType::RED)), FColor(229, 57, 53));
	EXPECT_EQ(GetVoxelTypeColor(static_cast<uint8>(EVoxelType::GREEN)), FColor(90, 168, 50));
}

TEST(VoxelPalette, IsGivenToMaterialsThatNameNone)
{
	UMaterial* Base = NewObject<UMaterial>();
	Base->ShadingModelName = "VoxelPalette";
	UMaterialInstanceDynamic* Plain = UMaterialInstanceDynamic::Create(Base, nullptr);
	FVoxelPalette::ApplyTo(Plain);
	EXPECT_EQ(Plain->K2_GetTextureParameterValue(FVoxelPalette::ParameterName), FVoxelPalette::GetTexture());

	UMaterial* WithOwn = NewObject<UMaterial>();
	UTexture2D* Own = UTexture2D::CreateTransient(256, 1);
	// The default goes in before the instance is created and ApplyTo runs, under the same
	// parameter name, so ApplyTo meets a palette that is already named.
	WithOwn->TextureParameterDefaults.push_back({FVoxelPalette::ParameterName, Own});
	UMaterialInstanceDynamic* Content = UMaterialInstanceDynamic::Create(WithOwn, nullptr);
	FVoxelPalette::ApplyTo(Content);
	EXPECT_EQ(Content->K2_GetTextureParameterValue(FVoxelPalette::ParameterName), Own) << "the content's palette wins";

	// There is nothing to compare here: the call passes by returning.
	FVoxelPalette::ApplyTo(nullptr);
}
