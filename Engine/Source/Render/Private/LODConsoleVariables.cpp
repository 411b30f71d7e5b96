// Console variables that force the LOD every mesh is drawn at; proxies that pick LODs themselves look them up by
// name. Registered while the library loads.
#include "HAL/IConsoleManager.h"

namespace
{
TAutoConsoleVariable<int32> CVarForceLOD(TEXT("r.ForceLOD"), -1, TEXT("LOD level to force, -1 is off."));
TAutoConsoleVariable<int32> CVarForceLODShadow(TEXT("r.ForceLODShadow"), -1,
	TEXT("LOD level to force for the shadow map generation only, -1 is off."));
} // namespace
