// Everything public in CoreUObject: objects, classes, interfaces, weak and strong pointers, delegates, asset
// loading and archives. Includes Core's umbrella too.
#pragma once

#include "CoreMinimal.h"

#include "UObject/ObjectMacros.h"
#include "UObject/Object.h"
#include "UObject/Class.h"
#include "UObject/Package.h"
#include "UObject/Interface.h"
#include "UObject/ObjectPtr.h"
#include "UObject/WeakObjectPtr.h"
#include "UObject/StrongObjectPtr.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/ObjectLoader.h"
#include "Templates/Casts.h"
#include "Delegates/Delegate.h"
#include "Serialization/Archive.h"
#include "Serialization/CustomVersion.h"
#include "Serialization/MemoryReader.h"
#include "Serialization/MemoryWriter.h"
#include "Serialization/VersionedArchive.h"
