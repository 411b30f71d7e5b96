/*
 * Defines the shared attachment and detachment rules, turns enum values into text, and resets the
 * due time of interval ticks. The text functions return string literals, so callers have nothing
 * to free.
 */
#include "Engine/EngineTypes.h"

#include "Engine/EngineBaseTypes.h"
#include "Engine/WorldType.h"

const FAttachmentTransformRules FAttachmentTransformRules::KeepRelativeTransform(EAttachmentRule::KeepRelative, false);
const FAttachmentTransformRules FAttachmentTransformRules::KeepWorldTransform(EAttachmentRule::KeepWorld, false);
// The three-rule form is needed because scale keeps its world value while location and rotation
// snap.
const FAttachmentTransformRules FAttachmentTransformRules::SnapToTargetNotIncludingScale(EAttachmentRule::SnapToTarget,
	EAttachmentRule::SnapToTarget, EAttachmentRule::KeepWorld, false);
const FAttachmentTransformRules FAttachmentTransformRules::SnapToTargetIncludingScale(EAttachmentRule::SnapToTarget, false);

const FDetachmentTransformRules FDetachmentTransformRules::KeepRelativeTransform(EDetachmentRule::KeepRelative, true);
const FDetachmentTransformRules FDetachmentTransformRules::KeepWorldTransform(EDetachmentRule::KeepWorld, true);

const char* LexToString(EEndPlayReason::Type Reason)
{
	switch (Reason)
	{
	case EEndPlayReason::Destroyed: return "Destroyed";
	case EEndPlayReason::LevelTransition: return "LevelTransition";
	case EEndPlayReason::EndPlayInEditor: return "EndPlayInEditor";
	case EEndPlayReason::RemovedFromWorld: return "RemovedFromWorld";
	case EEndPlayReason::Quit: return "Quit";
	}
	// Reached for a value that matches no case, such as an integer cast to the enum.
	return "Unknown";
}

const char* LexToString(EWorldType::Type Type)
{
	switch (Type)
	{
	case EWorldType::None: return "None";
	case EWorldType::Game: return "Game";
	case EWorldType::Editor: return "Editor";
	case EWorldType::PIE: return "PIE";
	case EWorldType::EditorPreview: return "EditorPreview";
	case EWorldType::GamePreview: return "GamePreview";
	case EWorldType::GameRPC: return "GameRPC";
	case EWorldType::Inactive: return "Inactive";
	}
	return "Unknown";
}

const char* LexToString(ETickingGroup Group)
{
	switch (Group)
	{
	case TG_PrePhysics: return "TG_PrePhysics";
	case TG_StartPhysics: return "TG_StartPhysics";
	case TG_DuringPhysics: return "TG_DuringPhysics";
	case TG_EndPhysics: return "TG_EndPhysics";
	case TG_PostPhysics: return "TG_PostPhysics";
	case TG_PostUpdateWork: return "TG_PostUpdateWork";
	case TG_LastDemotable: return "TG_LastDemotable";
	case TG_NewlySpawned: return "TG_NewlySpawned";
	// TG_MAX marks the end of the groups and is no group itself, so it shares the fallback text.
	case TG_MAX: break;
	}
	return "Unknown";
}

// Enabling a function that is already enabled leaves its due time alone, so repeated calls do not
// postpone the tick.
void FTickFunction::SetTickFunctionEnable(bool bInEnabled)
{
	if (bInEnabled && !bTickEnabled)
	{
		// A re-enabled interval tick waits a full interval again.
		NextDueTime = -1.0;
	}
	bTickEnabled = bInEnabled;
}

void FTickFunction::UpdateTickIntervalAndCoolDown(float NewTickInterval)
{
	TickInterval = NewTickInterval;
	// A negative due time tells ShouldTickFunction in World.cpp to start a fresh wait: if its next
	// check comes at time 10 with an interval of 0.5, the tick is due at 10.5.
	NextDueTime = -1.0;
}
