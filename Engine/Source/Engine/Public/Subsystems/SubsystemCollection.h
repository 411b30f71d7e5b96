// Creates, finds and tears down the subsystems of one owner (a game instance or a world): every registered,
// non-abstract class derived from the collection's base class whose default object agrees to be created.
// Owned by UGameInstance and UWorld; game thread only.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"

#include <optional>
#include <vector>

class USubsystem;

class FSubsystemCollectionBase
{
public:
	explicit FSubsystemCollectionBase(UClass* InBaseType);
	~FSubsystemCollectionBase();
	FSubsystemCollectionBase(const FSubsystemCollectionBase&) = delete;
	FSubsystemCollectionBase& operator=(const FSubsystemCollectionBase&) = delete;

	// Creates and initialises every registered subsystem class of the base type, in class name order (the
	// registry's order, the same on every run); a dependency asked for by InitializeDependency is made at once. With OnlyClasses set, only those classes
	// (and the dependencies they ask for) are created: tests build owners with a chosen subset.
	void Initialize(UObject* InOuter, std::optional<std::vector<UClass*>> OnlyClasses = std::nullopt);
	// Deinitializes every subsystem in reverse creation order, then forgets them (the outer owns the objects).
	void Deinitialize();

	// From inside a subsystem's Initialize: creates and initialises the given class now (when it is a valid
	// class of this collection and not created yet) and returns it; null when it cannot exist here. A
	// dependency cycle is refused with an error and null.
	USubsystem* InitializeDependency(UClass* SubsystemClass);
	template <typename T>
	T* InitializeDependency()
	{
		return Cast<T>(InitializeDependency(T::StaticClass()));
	}

	// The subsystem of exactly this class or the first one (creation order) derived from it; null when absent.
	USubsystem* GetSubsystemInternal(UClass* SubsystemClass) const;
	template <typename T>
	T* GetSubsystem() const
	{
		return Cast<T>(GetSubsystemInternal(T::StaticClass()));
	}
	// Every subsystem derived from the class, in creation order.
	std::vector<USubsystem*> GetSubsystemArrayInternal(UClass* SubsystemClass) const;
	template <typename T>
	std::vector<T*> GetSubsystemArray() const
	{
		std::vector<T*> Result;
		for (USubsystem* Subsystem : GetSubsystemArrayInternal(T::StaticClass()))
		{
			Result.push_back(static_cast<T*>(Subsystem));
		}
		return Result;
	}
	// All subsystems in creation order: the order their Initialize finished, so a dependency precedes the
	// subsystem that asked for it (and Deinitialize, which runs in reverse, reaches it later).
	const std::vector<USubsystem*>& GetAll() const { return Subsystems; }

	bool IsInitialized() const { return Outer != nullptr; }
	UObject* GetOuter() const { return Outer; }

private:
	USubsystem* CreateSubsystem(UClass* SubsystemClass);
	USubsystem* GetSubsystemInternalExact(UClass* SubsystemClass) const;
	bool IsCandidate(UClass* SubsystemClass) const;

	UClass* BaseType;
	UObject* Outer = nullptr;
	std::vector<USubsystem*> Subsystems;
	// Classes whose Initialize is running: a dependency on one of them is a cycle.
	std::vector<UClass*> InitializingClasses;
	std::optional<std::vector<UClass*>> AllowedClasses;
};
