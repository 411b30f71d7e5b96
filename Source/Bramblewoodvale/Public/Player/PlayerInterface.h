// Interface the content's player characters implement: their mesh and the mini-game zone they play in (a ball
// that hits a player reports to that zone). Game thread.
#pragma once

#include "UObject/Interface.h"

class AActor;
class IPlayerInterface;
class USkeletalMeshComponent;

class UPlayerInterface : public UInterface
{
	GENERATED_UINTERFACE_BODY(UPlayerInterface, IPlayerInterface)
};

class IPlayerInterface
{
	GENERATED_IINTERFACE_BODY(UPlayerInterface, IPlayerInterface)

public:
	virtual USkeletalMeshComponent* GetPlayerMesh_Implementation() const { return nullptr; }
	virtual AActor* GetPlayerMinigameZone_Implementation() const { return nullptr; }
	INTERFACE_EXECUTE(GetPlayerMesh)
	INTERFACE_EXECUTE(GetPlayerMinigameZone)
};
