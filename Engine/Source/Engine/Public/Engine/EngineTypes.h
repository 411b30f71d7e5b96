// Small enumerations and rule structures of the actor and component layer: end-of-play reasons, teleport kinds,
// attachment rules, collision settings, mobility, transform spaces, lighting channels and stencil masks. Plain
// values; any thread.
#pragma once

#include "CoreTypes.h"

#include <string>

namespace EEndPlayReason
{
enum Type : uint8
{
	// Destroy() was called on the actor.
	Destroyed,
	LevelTransition,
	EndPlayInEditor,
	RemovedFromWorld,
	// The program is exiting.
	Quit,
};
} // namespace EEndPlayReason

const char* LexToString(EEndPlayReason::Type Reason);

enum class ETeleportType : uint8
{
	None,
	TeleportPhysics,
	ResetPhysics,
};

namespace EComponentMobility
{
enum Type : uint8
{
	Static,
	Stationary,
	Movable,
};
} // namespace EComponentMobility

enum ERelativeTransformSpace : uint8
{
	RTS_World,
	RTS_Actor,
	RTS_Component,
	RTS_ParentBoneSpace,
};

enum class EAttachmentRule : uint8
{
	KeepRelative,
	KeepWorld,
	SnapToTarget,
};

enum class EDetachmentRule : uint8
{
	KeepRelative,
	KeepWorld,
};

struct FAttachmentTransformRules
{
	EAttachmentRule LocationRule;
	EAttachmentRule RotationRule;
	EAttachmentRule ScaleRule;
	bool bWeldSimulatedBodies;

	FAttachmentTransformRules(EAttachmentRule InRule, bool bInWeldSimulatedBodies)
		: LocationRule(InRule), RotationRule(InRule), ScaleRule(InRule), bWeldSimulatedBodies(bInWeldSimulatedBodies)
	{
	}
	FAttachmentTransformRules(EAttachmentRule InLocationRule, EAttachmentRule InRotationRule, EAttachmentRule InScaleRule,
		bool bInWeldSimulatedBodies)
		: LocationRule(InLocationRule), RotationRule(InRotationRule), ScaleRule(InScaleRule), bWeldSimulatedBodies(bInWeldSimulatedBodies)
	{
	}

	static const FAttachmentTransformRules KeepRelativeTransform;
	static const FAttachmentTransformRules KeepWorldTransform;
	static const FAttachmentTransformRules SnapToTargetNotIncludingScale;
	static const FAttachmentTransformRules SnapToTargetIncludingScale;
};

struct FDetachmentTransformRules
{
	EDetachmentRule LocationRule;
	EDetachmentRule RotationRule;
	EDetachmentRule ScaleRule;
	bool bCallModify;

	FDetachmentTransformRules(EDetachmentRule InRule, bool bInCallModify)
		: LocationRule(InRule), RotationRule(InRule), ScaleRule(InRule), bCallModify(bInCallModify)
	{
	}

	static const FDetachmentTransformRules KeepRelativeTransform;
	static const FDetachmentTransformRules KeepWorldTransform;
};

namespace ECollisionEnabled
{
enum Type : uint8
{
	NoCollision,
	QueryOnly,
	PhysicsOnly,
	QueryAndPhysics,
	ProbeOnly,
	QueryAndProbe,
};
} // namespace ECollisionEnabled

inline bool CollisionEnabledHasQuery(ECollisionEnabled::Type Type)
{
	return Type == ECollisionEnabled::QueryOnly || Type == ECollisionEnabled::QueryAndPhysics || Type == ECollisionEnabled::QueryAndProbe;
}

enum ECollisionChannel : uint8
{
	ECC_WorldStatic = 0,
	ECC_WorldDynamic,
	ECC_Pawn,
	ECC_Visibility,
	ECC_Camera,
	ECC_PhysicsBody,
	ECC_Vehicle,
	ECC_Destructible,
	ECC_EngineTraceChannel1,
	ECC_EngineTraceChannel2,
	ECC_EngineTraceChannel3,
	ECC_EngineTraceChannel4,
	ECC_EngineTraceChannel5,
	ECC_EngineTraceChannel6,
	ECC_GameTraceChannel1,
	ECC_GameTraceChannel2,
	ECC_GameTraceChannel3,
	ECC_GameTraceChannel4,
	ECC_GameTraceChannel5,
	ECC_GameTraceChannel6,
	ECC_GameTraceChannel7,
	ECC_GameTraceChannel8,
	ECC_GameTraceChannel9,
	ECC_GameTraceChannel10,
	ECC_GameTraceChannel11,
	ECC_GameTraceChannel12,
	ECC_GameTraceChannel13,
	ECC_GameTraceChannel14,
	ECC_GameTraceChannel15,
	ECC_GameTraceChannel16,
	ECC_GameTraceChannel17,
	ECC_GameTraceChannel18,
	ECC_MAX,
};

enum ECollisionResponse : uint8
{
	ECR_Ignore = 0,
	ECR_Overlap,
	ECR_Block,
	ECR_MAX,
};

// How a spawn treats a root primitive that starts inside a blocking one.
enum class ESpawnActorCollisionHandlingMethod : uint8
{
	// The actor class's own setting (AActor::SpawnCollisionHandlingMethod).
	Undefined,
	AlwaysSpawn,
	// No position search exists here: these two spawn where asked, as AlwaysSpawn does.
	AdjustIfPossibleButAlwaysSpawn,
	AdjustIfPossibleButDontSpawnIfColliding,
	DontSpawnIfColliding,
};

enum class EUpdateTransformFlags : int32
{
	None = 0x0,
	SkipPhysicsUpdate = 0x1,
	PropagateFromParent = 0x2,
	OnlyUpdateIfUsingSocket = 0x4,
};

inline EUpdateTransformFlags operator|(EUpdateTransformFlags A, EUpdateTransformFlags B)
{
	return static_cast<EUpdateTransformFlags>(static_cast<int32>(A) | static_cast<int32>(B));
}
inline bool EnumHasAnyFlags(EUpdateTransformFlags Flags, EUpdateTransformFlags Contains)
{
	return (static_cast<int32>(Flags) & static_cast<int32>(Contains)) != 0;
}

namespace EComponentSocketType
{
enum Type : uint8
{
	Invalid,
	Bone,
	Socket,
};
} // namespace EComponentSocketType

struct FComponentSocketDescription
{
	std::string Name;
	EComponentSocketType::Type Type = EComponentSocketType::Invalid;

	FComponentSocketDescription() = default;
	FComponentSocketDescription(std::string InName, EComponentSocketType::Type InType) : Name(std::move(InName)), Type(InType) {}
};

// The three lighting channels a primitive or a light belongs to (channel 0 by default).
struct FLightingChannels
{
	bool bChannel0 = true;
	bool bChannel1 = false;
	bool bChannel2 = false;

	bool operator==(const FLightingChannels& Other) const = default;
	uint8 GetMask() const { return static_cast<uint8>((bChannel0 ? 1 : 0) | (bChannel1 ? 2 : 0) | (bChannel2 ? 4 : 0)); }
};

// Which bits of the custom-depth stencil a primitive writes.
enum class ERendererStencilMask : uint8
{
	ERSM_Default,
	ERSM_255,
	ERSM_1,
	ERSM_2,
	ERSM_4,
	ERSM_8,
	ERSM_16,
	ERSM_32,
	ERSM_64,
	ERSM_128,
};
