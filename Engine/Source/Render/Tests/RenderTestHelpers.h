// Fixtures of the Render tests: an RHI of a chosen backend for the test's lifetime (commands run inline), a world
// with a scene, a small voxel-like chunk builder and a view family rendering into a render target.
#pragma once

#include "Components/ProceduralMeshComponent.h"
#include "DynamicRHI.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "MaterialRenderProxy.h"
#include "Materials/Material.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "RenderCommands.h"
#include "RendererModule.h"
#include "Scene.h"
#include "SceneView.h"
#include "TextureResource.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Owns the RHI for one test. GL fixtures that cannot start one fail when the machine should have GL
// (GetOpenGLExpectation) and skip, saying why, when it plainly has none: see BW_REQUIRE_RHI.
class FScopedRHI
{
public:
	explicit FScopedRHI(ERHIBackend Backend, FRHIWindow* Window = nullptr);
	~FScopedRHI();
	bool IsReady() const { return bReady; }
	// Why the start failed; empty when it did not.
	const std::string& GetError() const { return Error; }

private:
	bool bReady = false;
	std::string Error;
};

// In a test or its SetUp: returns, failed or skipped, unless the scoped RHI started.
#define BW_REQUIRE_RHI(ScopedRHI) \
	do \
	{ \
		if (!(ScopedRHI).IsReady()) \
		{ \
			const std::string Expectation = GetOpenGLExpectation(); \
			if (!Expectation.empty()) \
			{ \
				FAIL() << (ScopedRHI).GetError() << ", though " << Expectation; \
			} \
			GTEST_SKIP() << (ScopedRHI).GetError() << " (no GL driver on this machine)"; \
		} \
	} while (false)

class FRenderTestWorld
{
public:
	FRenderTestWorld();
	~FRenderTestWorld();
	FRenderTestWorld(const FRenderTestWorld&) = delete;
	FRenderTestWorld& operator=(const FRenderTestWorld&) = delete;

	// An actor at Location whose root is a fresh registered component of T.
	template <typename T>
	T* SpawnWithComponent(const FVector& Location, AActor** OutActor = nullptr)
	{
		AActor* Actor = World->SpawnActor<AActor>(Location, FRotator::ZeroRotator);
		T* Component = NewObject<T>(Actor);
		Actor->SetRootComponent(Component);
		Component->SetWorldLocation(Location);
		Component->RegisterComponent();
		if (OutActor)
		{
			*OutActor = Actor;
		}
		return Component;
	}

	// Sends the end-of-frame updates (render state of new or changed components).
	void Tick(float DeltaSeconds = 0.016f) { World->Tick(LEVELTICK_All, DeltaSeconds); }

	UGameInstance* GameInstance = nullptr;
	UWorld* World = nullptr;
	FScene* Scene = nullptr;
};

// A material with the voxel shading model (with a palette of GetTestPaletteColor, or none), and one with the
// default shading. The test palette: type 1 red, 2 green, 3 blue, every other type grey.
FColor GetTestPaletteColor(uint8 VoxelType);
UMaterial* MakeVoxelMaterial(bool bWithPalette = true);
UMaterial* MakeDefaultMaterial(const FLinearColor& BaseColor);

// Fills section SectionIndex of Mesh with the faces of a SizeX x SizeY x SizeZ box of voxels of VoxelType (the
// chunk mesher's vertex colours: palette coordinate (type - 1) / 255, face code by face), centred at the origin.
void AddVoxelBoxSection(UProceduralMeshComponent& Mesh, int32 SectionIndex, uint8 VoxelType, const FVector& Size);

// Renders the world's scene from a camera into Target; everything runs inline.
void RenderView(FScene& Scene, FTextureRenderTargetResource& Target, const FVector& Location, const FRotator& Rotation,
	const FLinearColor& Background = FLinearColor(0.1f, 0.2f, 0.3f, 1.0f), float FOV = 90.0f);

std::unique_ptr<FTextureRenderTargetResource> MakeTarget(int32 Size, bool bSRGB = true, EPixelFormat Format = EPixelFormat::PF_B8G8R8A8);

inline FColor CenterPixel(const FRenderTarget& Target)
{
	std::vector<FColor> Pixels;
	if (!Target.ReadPixels(Pixels))
	{
		return FColor(0, 0, 0, 0);
	}
	const FIntPoint Size = Target.GetSizeXY();
	return Pixels[static_cast<size_t>(Size.Y / 2) * Size.X + Size.X / 2];
}

inline bool ColorsNear(const FColor& A, const FColor& B, int32 Tolerance)
{
	return std::abs(int32(A.R) - B.R) <= Tolerance && std::abs(int32(A.G) - B.G) <= Tolerance && std::abs(int32(A.B) - B.B) <= Tolerance;
}
