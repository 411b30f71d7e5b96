// The kinds of world: a running game, play-in-editor, the editor's own world, previews. Subsystems use it to
// decide whether they exist in a world. Plain values.
#pragma once

#include "CoreTypes.h"

namespace EWorldType
{
enum Type : uint8
{
	None,
	Game,
	Editor,
	PIE,
	EditorPreview,
	GamePreview,
	GameRPC,
	Inactive,
};
} // namespace EWorldType

const char* LexToString(EWorldType::Type Type);
