/*
 * Creates, finds and shuts down the subsystems that belong to one outer object. Initialize goes
 * through a given class list, or the classes derived from the base type, and creates the
 * candidates not yet present. A subsystem can pull in others through InitializeDependency while
 * its own Initialize runs. The list is kept in order of completion, and Deinitialize walks it
 * backwards. A non-null Outer marks the collection as in use.
 */
#include "Subsystems/SubsystemCollection.h"

#include "EngineLog.h"
#include "Subsystems/Subsystem.h"

#include <algorithm>

FSubsystemCollectionBase::FSubsystemCollectionBase(UClass* InBaseType) : BaseType(InBaseType) {}

FSubsystemCollectionBase::~FSubsystemCollectionBase() = default;

bool FSubsystemCollectionBase::IsCandidate(UClass* SubsystemClass) const
{
	return SubsystemClass != nullptr && SubsystemClass->IsChildOf(BaseType) && SubsystemClass->CanCreateInstances();
}

void FSubsystemCollectionBase::Initialize(UObject* InOuter, std::optional<std::vector<UClass*>> OnlyClasses)
{
	if (Outer != nullptr)
	{
		UE_LOG(LogEngine, Warning, "Subsystem collection of %s initialised twice; ignored", Outer->GetName());
		return;
	}
	Outer = InOuter;
	AllowedClasses = std::move(OnlyClasses);

	std::vector<UClass*> Classes;
	if (AllowedClasses)
	{
		Classes = *AllowedClasses;
	}
	else
	{
		GetDerivedClasses(BaseType, Classes, true);
	}
	for (UClass* SubsystemClass : Classes)
	{
		// This filter applies to a caller's list too. A class may already exist because an earlier
		// one asked for it as a dependency.
		if (IsCandidate(SubsystemClass) && GetSubsystemInternalExact(SubsystemClass) == nullptr)
		{
			CreateSubsystem(SubsystemClass);
		}
	}
}

// Compares the class itself, so an instance of a derived class does not count as its base.
USubsystem* FSubsystemCollectionBase::GetSubsystemInternalExact(UClass* SubsystemClass) const
{
	for (USubsystem* Subsystem : Subsystems)
	{
		if (Subsystem->GetClass() == SubsystemClass)
		{
			return Subsystem;
		}
	}
	return nullptr;
}

USubsystem* FSubsystemCollectionBase::CreateSubsystem(UClass* SubsystemClass)
{
	// The class default object decides, so a refusal costs no instance.
	const USubsystem* Default = Cast<USubsystem>(SubsystemClass->GetDefaultObject());
	if (Default == nullptr || !Default->ShouldCreateSubsystem(Outer))
	{
		return nullptr;
	}
	USubsystem* Subsystem = NewObject<USubsystem>(Outer, SubsystemClass);
	if (Subsystem == nullptr)
	{
		UE_LOG(LogEngine, Error, "Subsystem %s could not be made", SubsystemClass->GetName());
		return nullptr;
	}
	// Works as a stack of the classes now inside Initialize, which InitializeDependency searches
	// for cycles.
	InitializingClasses.push_back(SubsystemClass);
	Subsystem->Initialize(*this);
	InitializingClasses.pop_back();
	Subsystem->bInitialized = true;
	// Recorded once initialised, so dependencies come first and go last.
	Subsystems.push_back(Subsystem);
	UE_LOG(LogEngine, Verbose, "Subsystem %s initialised", SubsystemClass->GetName());
	return Subsystem;
}

// Returns the finished dependency, creating it if needed. Null means it is not a candidate,
// declined creation, could not be made or would close a cycle.
USubsystem* FSubsystemCollectionBase::InitializeDependency(UClass* SubsystemClass)
{
	if (Outer == nullptr || !IsCandidate(SubsystemClass))
	{
		return nullptr;
	}
	if (USubsystem* Existing = GetSubsystemInternalExact(SubsystemClass))
	{
		return Existing;
	}
	// The lookup above misses a class that is still initialising, as it is listed only afterwards.
	// If A asks for B and B asks for A, A is found here and B gets null.
	if (std::find(InitializingClasses.begin(), InitializingClasses.end(), SubsystemClass) != InitializingClasses.end())
	{
		UE_LOG(LogEngine, Error, "Subsystem dependency cycle through %s refused", SubsystemClass->GetName());
		return nullptr;
	}
	return CreateSubsystem(SubsystemClass);
}

void FSubsystemCollectionBase::Deinitialize()
{
	// A Deinitialize may look siblings up: they stay listed until every one is done.
	for (auto It = Subsystems.rbegin(); It != Subsystems.rend(); ++It)
	{
		USubsystem* Subsystem = *It;
		Subsystem->Deinitialize();
		Subsystem->bInitialized = false;
	}
	Subsystems.clear();
	AllowedClasses.reset();
	// A null Outer lets Initialize be called again.
	Outer = nullptr;
}

// An exact match wins; otherwise the earliest initialised subsystem of a derived class is
// returned, so asking for a base class works.
USubsystem* FSubsystemCollectionBase::GetSubsystemInternal(UClass* SubsystemClass) const
{
	if (SubsystemClass == nullptr)
	{
		return nullptr;
	}
	if (USubsystem* Exact = GetSubsystemInternalExact(SubsystemClass))
	{
		return Exact;
	}
	for (USubsystem* Subsystem : Subsystems)
	{
		if (Subsystem->IsA(SubsystemClass))
		{
			return Subsystem;
		}
	}
	return nullptr;
}

// Results include derived classes and follow initialisation order.
std::vector<USubsystem*> FSubsystemCollectionBase::GetSubsystemArrayInternal(UClass* SubsystemClass) const
{
	std::vector<USubsystem*> Result;
	for (USubsystem* Subsystem : Subsystems)
	{
		if (Subsystem->IsA(SubsystemClass))
		{
			Result.push_back(Subsystem);
		}
	}
	return Result;
}
