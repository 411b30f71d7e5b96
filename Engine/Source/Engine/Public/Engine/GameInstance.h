// The running game's long-lived object: owns the game-instance subsystems (the game's services) and knows the
// current game world. Created by the client at start-up (tests make their own); game thread only.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"
#include "Subsystems/GameInstanceSubsystem.h"
#include "Subsystems/SubsystemCollection.h"

#include <optional>
#include <vector>

class APlayerController;
class UWorld;

class UGameInstance : public UObject
{
	GENERATED_CLASS(UGameInstance, UObject)

public:
	UGameInstance();
	virtual ~UGameInstance() override;

	// Creates and initialises every registered, non-abstract UGameInstanceSubsystem class whose default object
	// agrees (ShouldCreateSubsystem), in class name order with InitializeDependency honoured.
	virtual void Init();
	// The same with only the given classes (and the dependencies they ask for): tests.
	void InitWithSubsystemClasses(const std::vector<UClass*>& SubsystemClasses);
	// Deinitializes the subsystems in reverse creation order and forgets them.
	virtual void Shutdown();
	bool IsInitialized() const { return bInitialized; }

	template <typename T>
	T* GetSubsystem() const
	{
		return SubsystemCollection.GetSubsystem<T>();
	}
	// Null-safe form: null game instance or absent subsystem give null.
	template <typename T>
	static T* GetSubsystem(const UGameInstance* GameInstance)
	{
		return GameInstance ? GameInstance->GetSubsystem<T>() : nullptr;
	}
	template <typename T>
	std::vector<T*> GetSubsystemArray() const
	{
		return SubsystemCollection.GetSubsystemArray<T>();
	}
	USubsystem* GetSubsystemBase(UClass* SubsystemClass) const { return SubsystemCollection.GetSubsystemInternal(SubsystemClass); }
	// Every subsystem in creation order (the client calls PostSubsystemInit on them).
	const std::vector<USubsystem*>& GetAllSubsystems() const { return SubsystemCollection.GetAll(); }

	// The current game world; null when none exists.
	virtual UWorld* GetWorld() const override { return World; }
	void SetWorld(UWorld* InWorld) { World = InWorld; }
	APlayerController* GetFirstLocalPlayerController() const;

	virtual void BeginDestroy() override;

private:
	FSubsystemCollectionBase SubsystemCollection;
	UWorld* World = nullptr;
	bool bInitialized = false;
};
