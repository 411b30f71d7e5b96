/*
 * Registers the abstract texture base and counts resource updates in ResourceRevision.
 */
#include "Engine/Texture.h"

IMPLEMENT_ABSTRACT_CLASS(UTexture);

UTexture::UTexture() = default;

void UTexture::UpdateResource()
{
	++ResourceRevision;
}
