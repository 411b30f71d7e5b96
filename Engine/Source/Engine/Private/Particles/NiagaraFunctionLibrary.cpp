/*
 * Spawns effect components into a world and keeps a record of each successful spawn. All records
 * share one static list, which grows until it is cleared.
 */
#include "Particles/NiagaraFunctionLibrary.h"

#include "Engine/World.h"
#include "Particles/NiagaraComponent.h"

namespace
{
std::vector<FNiagaraSpawnRecord>& Records()
{
	static std::vector<FNiagaraSpawnRecord> All;
	return All;
}
} // namespace

UNiagaraComponent* UNiagaraFunctionLibrary::SpawnSystemAtLocation(const UObject* WorldContextObject, UNiagaraSystem* SystemTemplate,
	FVector Location, FRotator Rotation, FVector Scale, bool bAutoDestroy, bool bAutoActivate, ENCPoolMethod PoolingMethod,
	bool bPreCullCheck)
{
	UWorld* World = nullptr;
	if (WorldContextObject != nullptr)
	{
		// The context may be the world itself; otherwise it is asked which world it belongs to.
		World = Cast<UWorld>(const_cast<UObject*>(WorldContextObject));
		if (World == nullptr)
		{
			World = WorldContextObject->GetWorld();
		}
	}
	if (World == nullptr || SystemTemplate == nullptr)
	{
		return nullptr;
	}
	UNiagaraComponent* Component = NewObject<UNiagaraComponent>(World);
	Component->SetAsset(SystemTemplate);
	Component->bAutoDestroy = bAutoDestroy;
	// Location, rotation and scale are all taken as world values, not relative to a parent.
	Component->SetAbsolute(true, true, true);
	const FTransform Transform(Rotation, Location, Scale);
	Component->SetWorldTransform(Transform);
	// Asset and transform are set before registration, so the component enters the world already
	// configured.
	Component->RegisterComponentWithWorld(World);
	if (bAutoActivate)
	{
		Component->Activate();
	}
	Records().push_back({World, SystemTemplate, Transform, Component});
	return Component;
}

// Returns the live list, so a later spawn or clear changes what the caller sees and can invalidate
// its iterators.
const std::vector<FNiagaraSpawnRecord>& UNiagaraFunctionLibrary::GetSpawnRecords()
{
	return Records();
}

void UNiagaraFunctionLibrary::ClearSpawnRecords()
{
	Records().clear();
}
