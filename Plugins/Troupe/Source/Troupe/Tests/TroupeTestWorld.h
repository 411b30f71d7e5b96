// Fixtures for the Troupe tests: an outer that takes its objects along when it goes, a game world with Troupe's
// world subsystem, and an engine with the Troupe module started (so the world's ticks drive Troupe's passes).
#pragma once

#include "CoreMinimal.h"
#include "Engine/Engine.h"
#include "Engine/World.h"
#include "Modules/ModuleManager.h"
#include "TroupeModule.h"
#include "TroupeTestAssets.h"
#include "TroupeWorld.h"
#include "TroupeWorldSubsystem.h"
#include "UObject/Object.h"

#include <gtest/gtest.h>

// Owns the objects a test makes with it as outer; destroys them all at the end of the test.
class UTroupeTestOuter : public UObject
{
	GENERATED_CLASS(UTroupeTestOuter, UObject)
};

class FTestOuter
{
public:
	FTestOuter() : Outer(NewObject<UTroupeTestOuter>()) {}
	~FTestOuter() { Outer->ConditionalBeginDestroy(); }
	FTestOuter(const FTestOuter&) = delete;
	FTestOuter& operator=(const FTestOuter&) = delete;
	UObject* Get() const { return Outer; }

private:
	UTroupeTestOuter* Outer;
};

class FTroupeTestWorld
{
public:
	explicit FTroupeTestWorld(EWorldType::Type Type = EWorldType::Game, bool bWithSubsystem = true)
	{
		std::vector<UClass*> Subsystems;
		if (bWithSubsystem)
		{
			Subsystems.push_back(UTroupeWorldSubsystem::StaticClass());
		}
		static int32 Counter = 0;
		World = UWorld::CreateWorld(Type, nullptr, "TroupeTestWorld" + std::to_string(++Counter), Subsystems);
		World->BeginPlay();
	}
	~FTroupeTestWorld() { World->DestroyWorld(); }
	FTroupeTestWorld(const FTroupeTestWorld&) = delete;
	FTroupeTestWorld& operator=(const FTroupeTestWorld&) = delete;

	ATroupeWorld* Troupe() const { return ATroupeWorld::Get(World, true); }

	UWorld* World = nullptr;
};

// An initialised engine as GEngine with the Troupe module started; worlds added to it tick with Tick.
class FTroupeTestEngine
{
public:
	FTroupeTestEngine()
	{
		Engine = NewObject<UEngine>();
		GEngine = Engine;
		Engine->Init();
		Module = static_cast<FTroupeModule*>(FModuleManager::Get().LoadModule("Troupe"));
	}
	~FTroupeTestEngine()
	{
		FModuleManager::Get().UnloadModule("Troupe");
		for (UWorld* World : std::vector<UWorld*>(Engine->GetWorlds()))
		{
			Engine->RemoveWorld(World);
		}
		GEngine = nullptr;
		Engine->ConditionalBeginDestroy();
	}
	FTroupeTestEngine(const FTroupeTestEngine&) = delete;
	FTroupeTestEngine& operator=(const FTroupeTestEngine&) = delete;

	void Tick(float DeltaSeconds = 1.0f / 60.0f, int32 Frames = 1)
	{
		for (int32 Frame = 0; Frame < Frames; ++Frame)
		{
			Engine->Tick(DeltaSeconds);
		}
	}

	UEngine* Engine = nullptr;
	FTroupeModule* Module = nullptr;
};

// The set-up Troupe tests share: a game world with its Troupe world and the test assets. Create places an instance
// of the assets' render params.
class FTroupeWorldTest : public ::testing::Test
{
protected:
	FTestOuter Outer;
	FTroupeTestWorld Test;
	ATroupeWorld* Troupe = Test.Troupe();
	FTroupeTestAssets Assets = FTroupeTestAssets::Build(Outer.Get());

	FTroupeInstanceHandle Create(const FTransform& Transform = FTransform::Identity)
	{
		return Troupe->CreateInstance(Transform, Assets.RenderParams);
	}
	static size_t Slot(FTroupeInstanceHandle Handle) { return static_cast<size_t>(Handle.InstanceIndex); }
};

// The same with the Troupe module driving the world's frame passes: Frame ticks the engine, so the world's clocks
// advance and Troupe's pre- and post-actor-tick updates run.
class FTroupeFrameTest : public FTroupeWorldTest
{
protected:
	FTroupeFrameTest() { Engine.Engine->AddWorld(Test.World); }

	void Frame(float DeltaSeconds = 1.0f / 60.0f, int32 Frames = 1) { Engine.Tick(DeltaSeconds, Frames); }

	FTroupeTestEngine Engine;
};
