// Per game world: remembers the world's primary ATroupeWorld (found or spawned by ATroupeWorld::Get). Exists only in
// Game and PIE worlds, so editor and preview worlds never get Troupe updates. Also carries the static functions
// content drives Troupe with (each finds or spawns the world's ATroupeWorld, checks what it is given and returns a
// neutral value for anything invalid). Game thread.
#pragma once

#include "CoreMinimal.h"
#include "Math/Transform.h"
#include "Math/Vector.h"
#include "Math/Vector4.h"
#include "Subsystems/WorldSubsystem.h"
#include "TroupeAnimPlayParams.h"
#include "TroupeInstanceHandle.h"
#include "TroupeInstanceTimer.h"
#include "UObject/WeakObjectPtr.h"

#include <string>
#include <vector>

class ATroupeWorld;
class UClass;
class USkeletalMesh;
class USkeletalMeshComponent;
class UTroupeAnimCollection;
class UTroupeRenderParams;
struct FTroupeInstanceRenderDesc;

// The two outcomes of TroupeGetUserObject.
enum class ETroupeValidity : uint8
{
	Valid = 0,
	NotValid = 1,
};

class UTroupeWorldSubsystem : public UWorldSubsystem
{
	GENERATED_CLASS(UTroupeWorldSubsystem, UWorldSubsystem)

public:
	bool DoesSupportWorldType(EWorldType::Type WorldType) const override;

	// Written only by ATroupeWorld::Get. Weak, because the world actor can be destroyed before the world, and
	// the frame hooks must then see none instead of a freed actor.
	TWeakObjectPtr<ATroupeWorld> PrimaryInstance;

	// ---- Functions for content (TroupeWorldSubsystemFunctions.cpp) ----
	// Every one takes the world of WorldContextObject and its Troupe world (spawned when missing); without either
	// it does nothing and returns the neutral result (zero handle, null, false, 0, identity; -1 for
	// Troupe_PlayAnimation). Functions that act on an instance check the handle's version first, so a stale handle
	// never touches whatever instance now holds its slot.
	static ATroupeWorld* GetSingleton(const UObject* WorldContextObject);
	static void SetRootMotionParams(const UObject* WorldContextObject, FTroupeInstanceHandle Handle, bool bExtractRootMotion,
		bool bApplyRootMotion);
	static void Troupe_AttachAllMeshGroups(const UObject* WorldContextObject, FTroupeInstanceHandle Handle);
	static bool Troupe_AttachMesh(const UObject* WorldContextObject, FTroupeInstanceHandle Handle, const USkeletalMesh* Mesh,
		const std::string& OrName, int32 OrIndex, bool bAttach);
	static void Troupe_AttachMeshes(const UObject* WorldContextObject, FTroupeInstanceHandle Handle,
		const std::vector<USkeletalMesh*>& Meshes, bool bAttach);
	static void Troupe_AttachRandomhMeshByGroup(const UObject* WorldContextObject, FTroupeInstanceHandle Handle,
		const std::string& GroupName);
	static void Troupe_ClearTimer(const UObject* WorldContextObject, FTroupeInstanceHandle Handle);
	static FTroupeInstanceHandle Troupe_CreateInstance(const UObject* WorldContextObject, const FTransform& Transform,
		UTroupeRenderParams* RenderParams, UObject* UserObject);
	static FTroupeInstanceHandle Troupe_CreateInstanceAttached(const UObject* WorldContextObject, UTroupeRenderParams* RenderParams,
		FTroupeInstanceHandle Parent, const std::string& SocketOrBoneName, const FTransform& ReletiveTransform);
	static void Troupe_DestroyInstance(const UObject* WorldContextObject, FTroupeInstanceHandle Handle);
	static void Troupe_DestroyInstances(const UObject* WorldContextObject, const std::vector<FTroupeInstanceHandle>& Handles);
	static void Troupe_DetachMeshes(const UObject* WorldContextObject, FTroupeInstanceHandle Handle);
	static void Troupe_GetAllHandles(const UObject* WorldContextObject, std::vector<FTroupeInstanceHandle>& Handles);
	static UTroupeAnimCollection* Troupe_GetAnimCollection(const UObject* WorldContextObject, FTroupeInstanceHandle Handle);
	static float Troupe_GetCustomDataFloat(const UObject* WorldContextObject, FTroupeInstanceHandle Handle, int32 FloatIndex);
	static float Troupe_PlayAnimation(const UObject* WorldContextObject, FTroupeInstanceHandle Handle, const FTroupeAnimPlayParams& Params);
	static void Troupe_RemoveInvalidHandles(const UObject* WorldContextObject, bool bMaintainOrder,
		std::vector<FTroupeInstanceHandle>& Handles);
	static void Troupe_SetCustomDataFloat4(const UObject* WorldContextObject, FTroupeInstanceHandle Handle, int32 Offset,
		const FVector4f& Value);
	static void Troupe_SetLifespan(const UObject* WorldContextObject, FTroupeInstanceHandle Handle, float Lifespan);
	static void Troupe_SetRenderDesc(const UObject* WorldContextObject, FTroupeInstanceHandle Handle,
		const FTroupeInstanceRenderDesc& RenderParams);
	static void Troupe_SetRenderParam(const UObject* WorldContextObject, FTroupeInstanceHandle Handle, UTroupeRenderParams* RenderParams);
	static void Troupe_SetTimer(const UObject* WorldContextObject, FTroupeInstanceHandle Handle, float Interval, bool bLoop, bool bGameTime,
		const FTroupeGeneralDynamicDelegate& Delegate, const std::string& PayloadTag, UObject* PayloadObject);
	static void TroupeAttachChild(const UObject* WorldContextObject, FTroupeInstanceHandle Parent, FTroupeInstanceHandle Child,
		const std::string& SocketOrBoneName, const FTransform& ReletiveTransform);
	static void TroupeBindToComponent(const UObject* WorldContextObject, FTroupeInstanceHandle Handle, USkeletalMeshComponent* Component,
		int32 UserData, bool bCopyTransform);
	static void TroupeDetachFromParent(const UObject* WorldContextObject, FTroupeInstanceHandle Handle);
	static void TroupeEnableDynamicPose(const UObject* WorldContextObject, FTroupeInstanceHandle Handle, bool bEnable);
	static USkeletalMeshComponent* TroupeGetBoundComponent(const UObject* WorldContextObject, FTroupeInstanceHandle Handle);
	static void TroupeGetChildren(const UObject* WorldContextObject, FTroupeInstanceHandle Handle,
		std::vector<FTroupeInstanceHandle>& Children);
	static FTroupeInstanceHandle TroupeGetParent(const UObject* WorldContextObject, FTroupeInstanceHandle Handle);
	static FTransform TroupeGetSocketTransform(const UObject* WorldContextObject, FTroupeInstanceHandle Handle,
		const std::string& SocketOrBoneName, USkeletalMesh* InMesh, bool bWorldSpace);
	static FTransform TroupeGetTransform(const UObject* WorldContextObject, FTroupeInstanceHandle Handle);
	static UObject* TroupeGetUserObject(const UObject* WorldContextObject, FTroupeInstanceHandle Handle, UClass* Class,
		ETroupeValidity& ExecResult);
	static bool TroupeIsChildOf(const UObject* WorldContextObject, FTroupeInstanceHandle Child, FTroupeInstanceHandle Parent);
	static void TroupeQueryLocationOverlappingSphere(const UObject* WorldContextObject, const FVector& Center, float Radius,
		std::vector<FTroupeInstanceHandle>& Instances);
	static void TroupeSetTransform(const UObject* WorldContextObject, FTroupeInstanceHandle Handle, const FTransform& Transform,
		bool bRelative);
	static void TroupeSetUserObject(const UObject* WorldContextObject, FTroupeInstanceHandle Handle, UObject* Object);
	static void TroupeUnbindFromComponent(const UObject* WorldContextObject, FTroupeInstanceHandle Handle, bool bKeepDynamicPoseEnabled,
		USkeletalMeshComponent*& OutComponent, int32& OuUserData);
};
