// A primitive that shows a line of text in the world (debug labels): text, size, colour and alignment, kept for
// the renderer and for tests. Game thread only.
#pragma once

#include "Components/PrimitiveComponent.h"

#include <string>

enum EHorizTextAligment : uint8
{
	EHTA_Left,
	EHTA_Center,
	EHTA_Right
};

enum EVerticalTextAligment : uint8
{
	EVRTA_TextTop,
	EVRTA_TextCenter,
	EVRTA_TextBottom,
	EVRTA_QuadTop
};

class UTextRenderComponent : public UPrimitiveComponent
{
	GENERATED_CLASS(UTextRenderComponent, UPrimitiveComponent)

public:
	UTextRenderComponent();

	std::string Text;
	// Height of a line in world units.
	float WorldSize = 26.0f;
	FColor TextRenderColor = FColor(255, 255, 255, 255);
	EHorizTextAligment HorizontalAlignment = EHTA_Left;
	EVerticalTextAligment VerticalAlignment = EVRTA_TextBottom;

	void SetText(const std::string& Value);
	void SetWorldSize(float Value);
	void SetTextRenderColor(FColor Value);
	void SetHorizontalAlignment(EHorizTextAligment Value);
	void SetVerticalAlignment(EVerticalTextAligment Value);

	virtual FBoxSphereBounds CalcBounds(const FTransform& LocalToWorld) const override;
};
