// Small fixtures for the Engine tests: a recording log, and a game instance plus a world built with exactly the
// subsystem classes a test names (the test binary registers many test classes; none sneaks in).
#pragma once

#include "EngineMinimal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Calls recorded by test classes, in order.
std::vector<std::string>& TestLog();
inline void Record(const std::string& Entry)
{
	TestLog().push_back(Entry);
}

class FTestWorld
{
public:
	explicit FTestWorld(EWorldType::Type Type = EWorldType::Game, std::vector<UClass*> WorldSubsystems = {},
		std::vector<UClass*> GameInstanceSubsystems = {}, bool bBeginPlay = true)
	{
		GameInstance = NewObject<UGameInstance>();
		GameInstance->InitWithSubsystemClasses(GameInstanceSubsystems);
		World = UWorld::CreateWorld(Type, GameInstance, "TestWorld", WorldSubsystems);
		if (bBeginPlay)
		{
			World->BeginPlay();
		}
	}
	~FTestWorld()
	{
		if (World != nullptr)
		{
			World->DestroyWorld();
		}
		GameInstance->Shutdown();
		GameInstance->ConditionalBeginDestroy();
	}
	FTestWorld(const FTestWorld&) = delete;
	FTestWorld& operator=(const FTestWorld&) = delete;

	void Tick(float DeltaSeconds = 0.1f, int32 Frames = 1)
	{
		for (int32 Frame = 0; Frame < Frames; ++Frame)
		{
			World->Tick(LEVELTICK_All, DeltaSeconds);
		}
	}

	UGameInstance* GameInstance = nullptr;
	UWorld* World = nullptr;
};
