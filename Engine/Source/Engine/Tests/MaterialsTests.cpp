/*
 * Builds material parent chains and textures in memory, then loads one material asset from the
 * project's content. Parameter lookups start at an instance and walk its Parent links until a
 * value is found, so a write on one instance shows in those below it and not in those above.
 * Texture checks cover byte sizes, refused sizes and the revision counter that a change raises.
 */
#include "EngineTestHelpers.h"
#include "Engine/Texture2D.h"
#include "Materials/Material.h"
#include "Materials/MaterialInstanceConstant.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "UObject/ObjectLoader.h"

#include <gtest/gtest.h>

namespace
{
TEST(Materials, ParametersFallBackAlongTheParentChain)
{
	// The chain under test is Top, then Middle, then Base. The defaults live on Base alone, so a
	// value read through Top before any override has passed two links.
	UMaterial* Base = NewObject<UMaterial>();
	UTexture2D* Default = UTexture2D::CreateTransient(2, 2);
	UTexture2D* Override = UTexture2D::CreateTransient(4, 4);
	ASSERT_NE(Default, nullptr);
	Base->TextureParameterDefaults.push_back({"TextureAtlas", Default});
	Base->ScalarParameterDefaults.push_back({"Strength", 0.5f});

	UMaterialInstanceDynamic* Middle = UMaterialInstanceDynamic::Create(Base, nullptr);
	UMaterialInstanceDynamic* Top = UMaterialInstanceDynamic::Create(Middle, nullptr);
	ASSERT_NE(Top, nullptr);
	EXPECT_EQ(Top->GetMaterial(), Base);
	EXPECT_EQ(Top->K2_GetTextureParameterValue("TextureAtlas"), Default);
	// The override sits on the middle link, which shows that the nearest value wins over the
	// default further up.
	Middle->SetTextureParameterValue("TextureAtlas", Override);
	EXPECT_EQ(Top->K2_GetTextureParameterValue("TextureAtlas"), Override);
	// Read before the write, because the check needs only that the counter grows, not by how much.
	const uint64 Revision = Top->GetParameterRevision();
	Top->SetScalarParameterValue("Strength", 2.0f);
	EXPECT_GT(Top->GetParameterRevision(), Revision);
	EXPECT_EQ(Top->K2_GetScalarParameterValue("Strength"), 2.0f);
	// Middle still reads 0.5 from Base, so a write on Top does not travel upwards.
	EXPECT_EQ(Middle->K2_GetScalarParameterValue("Strength"), 0.5f);
	UTexture* Missing = nullptr;
	EXPECT_FALSE(Top->GetTextureParameterValue("Nothing", Missing));

	EXPECT_EQ(UMaterialInstanceDynamic::Create(nullptr, nullptr), nullptr);
	// An instance made its own ancestor ends the lookup instead of looping.
	Middle->Parent = Top;
	EXPECT_FALSE(Top->GetTextureParameterValue("Nothing", Missing));
	// With Top and Middle now parents of each other, Base is out of reach and there is no material
	// to return.
	EXPECT_EQ(Top->GetMaterial(), nullptr);
}

TEST(Materials, TransientTexturesHoldTheirPixels)
{
	UTexture2D* Texture = UTexture2D::CreateTransient(3, 2, ETextureSourceFormat::TSF_BGRA8);
	ASSERT_NE(Texture, nullptr);
	EXPECT_EQ(Texture->GetSizeX(), 3);
	EXPECT_EQ(Texture->GetSizeY(), 2);
	ASSERT_NE(Texture->GetMip(0), nullptr);
	// 3 x 2 pixels at 4 bytes each make 24 bytes.
	EXPECT_EQ(Texture->GetMip(0)->Data.size(), 24u);
	EXPECT_EQ(Texture->GetMip(1), nullptr);
	const uint64 Revision = Texture->GetResourceRevision();
	Texture->UpdateResource();
	EXPECT_GT(Texture->GetResourceRevision(), Revision);
	// One byte short of the 24 that this size and format need, so the data is refused.
	EXPECT_FALSE(Texture->SetSourceData(3, 2, ETextureSourceFormat::TSF_BGRA8, std::vector<uint8>(23)));
	EXPECT_EQ(UTexture2D::CreateTransient(0, 5), nullptr);
	// One pixel over the limit in a single dimension is enough for a null result.
	EXPECT_EQ(UTexture2D::CreateTransient(UTexture2D::MaxSize + 1, 1), nullptr);
}

TEST(Materials, TheVoxelMaterialLoadsWithItsAtlas)
{
	UMaterialInterface* Material =
		LoadObject<UMaterialInterface>(nullptr, "/Game/Assets/Materials/MI_NewVoxelMaterial.MI_NewVoxelMaterial");
	ASSERT_NE(Material, nullptr);
	EXPECT_TRUE(Material->IsA<UMaterialInstanceConstant>());
	ASSERT_NE(Material->GetMaterial(), nullptr);
	// The shading model belongs to the base material, so it is read through GetMaterial and not
	// from the instance.
	EXPECT_EQ(Material->GetMaterial()->ShadingModelName, "VoxelPalette");
	UTexture* Atlas = nullptr;
	ASSERT_TRUE(Material->GetTextureParameterValue("TextureAtlas", Atlas));
	UTexture2D* Atlas2D = Cast<UTexture2D>(Atlas);
	ASSERT_NE(Atlas2D, nullptr);
	EXPECT_EQ(Atlas2D->GetSizeX(), 96);
	EXPECT_EQ(Atlas2D->GetSizeY(), 16);
	EXPECT_EQ(Atlas2D->GetPixelFormat(), ETextureSourceFormat::TSF_BGRA8);
	// A dynamic instance of it overrides the atlas for one chunk only.
	UMaterialInstanceDynamic* Chunk = UMaterialInstanceDynamic::Create(Material, nullptr);
	UTexture2D* Other = UTexture2D::CreateTransient(1, 1);
	Chunk->SetTextureParameterValue("TextureAtlas", Other);
	EXPECT_EQ(Chunk->K2_GetTextureParameterValue("TextureAtlas"), Other);
	// Reading the shared material again shows that the override stayed on Chunk.
	ASSERT_TRUE(Material->GetTextureParameterValue("TextureAtlas", Atlas));
	EXPECT_EQ(Atlas, Atlas2D);
}
} // namespace
