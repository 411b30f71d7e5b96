// Process-wide engine events: engine initialised, begin and end of every frame, engine exit. Broadcast by
// UEngine on the game thread; handlers are added with Add* (a handle is returned) and removed with Remove.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"

class FCoreDelegates
{
public:
	DECLARE_MULTICAST_DELEGATE(FSimpleEvent);

	// Once, when UEngine::Init finishes. A module loaded later learns of it from GEngine->IsInitialized().
	static FSimpleEvent OnPostEngineInit;
	static FSimpleEvent OnBeginFrame;
	static FSimpleEvent OnEndFrame;
	static FSimpleEvent OnEnginePreExit;
	static FSimpleEvent OnExit;
};
