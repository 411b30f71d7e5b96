// Spawning effects at a place in a world, as game code and animation notifies do. Every spawn is recorded (what,
// where, in which world) so tools and tests can see what was started; the components age out by themselves. Game
// thread.
#pragma once

#include "CoreMinimal.h"
#include "Math/Rotator.h"
#include "Math/Transform.h"
#include "UObject/WeakObjectPtr.h"

#include <vector>

class UNiagaraComponent;
class UNiagaraSystem;
class UObject;
class UWorld;

enum class ENCPoolMethod : uint8
{
	None,
	AutoRelease,
	ManualRelease,
};

struct FNiagaraSpawnRecord
{
	TWeakObjectPtr<UWorld> World;
	UNiagaraSystem* System = nullptr;
	FTransform Transform;
	TWeakObjectPtr<UNiagaraComponent> Component;
};

class UNiagaraFunctionLibrary
{
public:
	// A registered component without owner at Location / Rotation / Scale in the world of WorldContextObject;
	// null without a world or system.
	static UNiagaraComponent* SpawnSystemAtLocation(const UObject* WorldContextObject, UNiagaraSystem* SystemTemplate, FVector Location,
		FRotator Rotation, FVector Scale, bool bAutoDestroy, bool bAutoActivate, ENCPoolMethod PoolingMethod, bool bPreCullCheck);

	// Every spawn so far, oldest first.
	static const std::vector<FNiagaraSpawnRecord>& GetSpawnRecords();
	static void ClearSpawnRecords();
};
