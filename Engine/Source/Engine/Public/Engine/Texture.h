// Base of every texture asset: the sampling settings that all textures share and a revision that tells the
// renderer when to upload again. Game thread only.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"

// Texture groups; the values are the ones assets store (only the ones in use are named).
enum TextureGroup : uint8
{
	TEXTUREGROUP_World = 0,
	TEXTUREGROUP_UI = 16,
};

enum TextureCompressionSettings : uint8
{
	TC_Default = 0,
	TC_Normalmap = 1,
	TC_Masks = 2,
	TC_Grayscale = 3,
	TC_HDR = 4,
	TC_EditorIcon = 5,
	TC_Alpha = 6,
	TC_VectorDisplacementmap = 8,
};

enum TextureFilter : uint8
{
	TF_Nearest,
	TF_Bilinear,
	TF_Trilinear,
	TF_Default,
};

class UTexture : public UObject
{
	GENERATED_CLASS(UTexture, UObject)

public:
	UTexture();

	bool SRGB = true;
	bool NeverStream = false;
	TextureGroup LODGroup = TEXTUREGROUP_World;
	TextureCompressionSettings CompressionSettings = TC_Default;
	TextureFilter Filter = TF_Default;

	virtual float GetSurfaceWidth() const { return 0.0f; }
	virtual float GetSurfaceHeight() const { return 0.0f; }

	// Marks the CPU data as changed; the renderer uploads it again when the revision moved.
	virtual void UpdateResource();
	uint64 GetResourceRevision() const { return ResourceRevision; }

private:
	uint64 ResourceRevision = 0;
};
