/*
 * Holds text settings and estimates the text's bounds from its length, size and alignment. Setters
 * that affect the layout refresh the bounds before marking the render state dirty; the colour
 * setter only does the latter.
 */
#include "Components/TextRenderComponent.h"

IMPLEMENT_CLASS(UTextRenderComponent);

UTextRenderComponent::UTextRenderComponent()
{
	SetCollisionEnabled(ECollisionEnabled::NoCollision);
	SetCastShadow(false);
}

void UTextRenderComponent::SetText(const std::string& Value)
{
	Text = Value;
	UpdateBounds();
	MarkRenderStateDirty();
}

void UTextRenderComponent::SetWorldSize(float Value)
{
	WorldSize = Value;
	UpdateBounds();
	MarkRenderStateDirty();
}

void UTextRenderComponent::SetTextRenderColor(FColor Value)
{
	TextRenderColor = Value;
	MarkRenderStateDirty();
}

void UTextRenderComponent::SetHorizontalAlignment(EHorizTextAligment Value)
{
	HorizontalAlignment = Value;
	UpdateBounds();
	MarkRenderStateDirty();
}

void UTextRenderComponent::SetVerticalAlignment(EVerticalTextAligment Value)
{
	VerticalAlignment = Value;
	UpdateBounds();
	MarkRenderStateDirty();
}

FBoxSphereBounds UTextRenderComponent::CalcBounds(const FTransform& LocalToWorld) const
{
	// Glyphs are about half as wide as they are tall; the text lies in the component's YZ plane, facing +X.
	const double Width = 0.5 * WorldSize * static_cast<double>(Text.size());
	// Left is the lower Y edge. Four characters at size 20 are 40 wide, so centred text runs from
	// -20 to 20 and right-aligned text from -40 to 0.
	const double Left = HorizontalAlignment == EHTA_Center ? -Width / 2.0 : (HorizontalAlignment == EHTA_Right ? -Width : 0.0);
	// Bottom alignment puts the text above the origin; the remaining case hangs it below, from
	// -WorldSize to 0.
	const double Bottom =
		VerticalAlignment == EVRTA_TextCenter ? -WorldSize / 2.0 : (VerticalAlignment == EVRTA_TextBottom ? 0.0 : -WorldSize);
	const FBox Local(FVector(0.0, Left, Bottom), FVector(0.0, Left + Width, Bottom + WorldSize));
	return FBoxSphereBounds(Local.TransformBy(LocalToWorld));
}
