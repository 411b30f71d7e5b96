/*
 * Defines the storage for the engine's static lifecycle events, one shared instance of each per
 * process.
 */
#include "Misc/CoreDelegates.h"

FCoreDelegates::FSimpleEvent FCoreDelegates::OnPostEngineInit;
FCoreDelegates::FSimpleEvent FCoreDelegates::OnBeginFrame;
FCoreDelegates::FSimpleEvent FCoreDelegates::OnEndFrame;
FCoreDelegates::FSimpleEvent FCoreDelegates::OnEnginePreExit;
FCoreDelegates::FSimpleEvent FCoreDelegates::OnExit;
