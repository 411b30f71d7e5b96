/*
 * Registers two data asset classes and defaults their constructors.
 */
#include "Engine/DataAsset.h"

IMPLEMENT_CLASS(UDataAsset);
IMPLEMENT_CLASS(UPrimaryDataAsset);

UDataAsset::UDataAsset() = default;

UPrimaryDataAsset::UPrimaryDataAsset() = default;
