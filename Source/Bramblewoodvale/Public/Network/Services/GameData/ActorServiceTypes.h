// The movement state of a player or wandering character as it travels between clients (message 46 out, 45 in),
// and the received form handed to the remote actor manager. Plain values; any thread.
#pragma once

#include "CoreMinimal.h"
#include "Math/Rotator.h"
#include "Math/Vector.h"

#include <string>

enum class EActionType : uint8
{
	None = 0,
	Hurdle = 1,
	Vault = 2,
	Mantle = 3,
};

enum class EGait : uint8
{
	Walk = 0,
	Run = 1,
	Sprint = 2,
};

enum class ECharacterType : uint8
{
	SandboxCharacter = 0,
	MannyCharacter = 1,
	QuinnCharacter = 2,
	UE4Character = 3,
};

// Position is relative to the origin of the chunk whose coordinates travel with the state.
struct FActorState
{
	uint8 Version = 1;
	FVector Position = FVector(0.0, 0.0, 0.0);
	FRotator Rotation = FRotator(0.0, 0.0, 0.0);
	FVector Velocity = FVector(0.0, 0.0, 0.0);
	bool bIsNPC = true;
	bool bIsFlying = false;
	bool bIsJumping = false;
	bool bIsFalling = false;
	bool bJustLanded = false;
	bool bTraversal = false;
	float ObstacleDepth = 0.0f;
	float ObstacleHeight = 0.0f;
	EActionType ActionType = EActionType::None;
	bool bCrouch = false;
	EGait Gait = EGait::Run;
	ECharacterType CharacterType = ECharacterType::SandboxCharacter;

	// Every number is finite (a state that is not cannot be placed in the world).
	bool IsFinite() const;
};

struct FActorUpdateStruct
{
	uint8 Version = 1;
	int64 ChunkX = 0;
	int64 ChunkY = 0;
	int64 ChunkZ = 0;
	std::string UUID;
	FActorState State;
};
