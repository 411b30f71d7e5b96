/*
 * Keeps the process-wide list of vertex factory types, which add themselves when constructed and
 * leave when destroyed. GetTypeList and GetVFByName read the list under the same mutex that guards
 * those changes. The list holds plain pointers and owns nothing, so a type must outlive any use of
 * a pointer obtained here.
 */
#include "VertexFactoryType.h"

#include "Logging/LogMacros.h"

#include <algorithm>
#include <mutex>

DEFINE_LOG_CATEGORY_STATIC(LogVertexFactory, Log, All);

namespace
{
struct FVertexFactoryTypeRegistry
{
	std::mutex Mutex;
	std::vector<FVertexFactoryType*> Types; // guarded by Mutex
};

// Function-local so that registrations from other libraries' static initialisers find it constructed.
FVertexFactoryTypeRegistry& GetRegistry()
{
	static FVertexFactoryTypeRegistry Registry;
	return Registry;
}
} // namespace

FVertexFactoryType::FVertexFactoryType(const char* InName, const char* InShaderFilename, EVertexFactoryFlags InFlags)
	: Name(InName), ShaderFilename(InShaderFilename), Flags(InFlags)
{
	FVertexFactoryTypeRegistry& Registry = GetRegistry();
	std::lock_guard<std::mutex> Lock(Registry.Mutex);
	const bool bTaken =
		std::any_of(Registry.Types.begin(), Registry.Types.end(), [this](const FVertexFactoryType* Type) { return Type->Name == Name; });
	if (bTaken)
	{
		UE_LOG(LogVertexFactory, Error, "Vertex factory type %s is already registered", Name);
		return;
	}
	Registry.Types.push_back(this);
	// Set only once the pointer is in the list; a refused type returns earlier, and its destructor
	// then leaves the list alone.
	bRegistered = true;
}

FVertexFactoryType::~FVertexFactoryType()
{
	if (!bRegistered)
	{
		return;
	}
	FVertexFactoryTypeRegistry& Registry = GetRegistry();
	std::lock_guard<std::mutex> Lock(Registry.Mutex);
	std::erase(Registry.Types, this);
}

std::vector<const FVertexFactoryType*> FVertexFactoryType::GetTypeList()
{
	FVertexFactoryTypeRegistry& Registry = GetRegistry();
	std::lock_guard<std::mutex> Lock(Registry.Mutex);
	// Copies the pointers while the lock is held, so later registrations do not disturb a caller's
	// loop.
	return std::vector<const FVertexFactoryType*>(Registry.Types.begin(), Registry.Types.end());
}

const FVertexFactoryType* FVertexFactoryType::GetVFByName(const std::string& InName)
{
	FVertexFactoryTypeRegistry& Registry = GetRegistry();
	std::lock_guard<std::mutex> Lock(Registry.Mutex);
	// Scans in registration order and returns null when no type has the name.
	for (const FVertexFactoryType* Type : Registry.Types)
	{
		if (Type->Name == InName)
		{
			return Type;
		}
	}
	return nullptr;
}
