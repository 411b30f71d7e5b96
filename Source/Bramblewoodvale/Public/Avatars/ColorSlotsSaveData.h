// An avatar's body colours and the raw 452-byte image they travel in (Base64 as "publicState" of the avatar
// queries): a version byte, three zero bytes, then 28 colours of four little-endian floats. Plain values; any thread.
#pragma once

#include "CoreMinimal.h"
#include "Math/Color.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct FColorSlotsSaveData
{
	static constexpr size_t NumColors = 28;
	static constexpr size_t ImageSize = 4 + 16 * NumColors;

	uint8 Version = 1;
	// HeadColor, NeckBandColor, ChestColor, PelvisColor, PelvisBandColor, HandLeftColor, HandRightColor,
	// UpperThighJointColor, ClavicleLeftColor, ClavicleRightColor, ThighLeftColor, ThighRightColor, KneeLeftColor,
	// KneeRightColor, UpperArmLeftColor, UpperArmRightColor, LegLeftColor, LegRightColor, FootJointLeftColor,
	// FootJointRightColor, ArmJointLeftColor, ArmJointRightColor, FootLeftColor, FootRightColor, LowerArmLeftColor,
	// LowerArmRightColor, HandJointLeftColor, HandJointRightColor: in this order in the image.
	std::array<FLinearColor, NumColors> Colors = MakeWhite();

	static std::array<FLinearColor, NumColors> MakeWhite();
	FLinearColor& HeadColor() { return Colors[0]; }

	std::vector<uint8> ToImage() const;
	// The first ImageSize bytes; nothing when fewer arrive.
	static std::optional<FColorSlotsSaveData> FromImage(const std::vector<uint8>& Bytes);
	std::string ToPublicState() const;
	// Defaults unless the text is standard Base64 of at least ImageSize bytes.
	static FColorSlotsSaveData FromPublicState(std::string_view Text);

	friend bool operator==(const FColorSlotsSaveData& A, const FColorSlotsSaveData& B);
};
