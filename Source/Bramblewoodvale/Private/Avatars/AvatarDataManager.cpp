/*
 * Sends avatar requests through the GraphQL service and reports how they ended to a widget. The
 * request methods return nothing; answers come in through the response handlers, which judge the
 * JSON with the matching Evaluate method and pass the verdict to Raise, which notifies the widget
 * on the game thread. The widget pointer and the last fetched list are shared between threads and
 * guarded by Lock.
 */
#include "Avatars/AvatarDataManager.h"

#include "Async/TaskGraphInterfaces.h"
#include "Avatars/AvatarNotificationInterface.h"
#include "Engine/GameInstance.h"
#include "Misc/StringUtils.h"
#include "Network/GraphQL/GraphQLService.h"

#include <cinttypes>

IMPLEMENT_CLASS(AAvatarDataManager);
IMPLEMENT_INTERFACE(UAvatarNotificationInterface);

namespace
{
// Steps through the "data" wrapper to the named object: for {"data":{"updateAvatar":{...}}} and
// the root "updateAvatar" it returns the inner object. Null covers a missing response, wrapper or
// object alike, so callers need one check.
std::shared_ptr<FJsonObject> DataField(const std::shared_ptr<FJsonObject>& Response, std::string_view Root)
{
	std::shared_ptr<FJsonObject> Data;
	std::shared_ptr<FJsonObject> Object;
	if (!Response || !Response->TryGetObjectField("data", Data) || !Data || !Data->TryGetObjectField(Root, Object))
	{
		return nullptr;
	}
	return Object;
}

std::string FormatId(int64 Id)
{
	// The longest value, -9223372036854775808, takes 20 characters and a terminator, so it fits.
	char Text[32];
	std::snprintf(Text, sizeof(Text), "%" PRId64, Id);
	return Text;
}
} // namespace

AAvatarDataManager::AAvatarDataManager()
{
	PrimaryActorTick.bCanEverTick = false;
}

void AAvatarDataManager::BeginPlay()
{
	Super::BeginPlay();
	GraphQLService = UGameInstance::GetSubsystem<UGraphQLService>(GetGameInstance());
}

UGraphQLService* AAvatarDataManager::FindGraphQLService()
{
	// The weak pointer is empty before BeginPlay and once the service is destroyed; the lookup is
	// then repeated and its result cached.
	if (UGraphQLService* Found = GraphQLService.Get())
	{
		return Found;
	}
	GraphQLService = UGameInstance::GetSubsystem<UGraphQLService>(GetGameInstance());
	return GraphQLService.Get();
}

void AAvatarDataManager::CreateAvatar(const std::string& AvatarName)
{
	// Without a service the request is silently skipped and no event is raised, so the widget
	// hears nothing. The other request methods behave the same way.
	if (UGraphQLService* Service = FindGraphQLService())
	{
		TOrderedMap<std::string, std::string> Variables;
		Variables.Add("name", AvatarName);
		Service->ExecuteQueryByID(EGraphQLQuery::CreateAvatar, Variables, true, false);
	}
}

void AAvatarDataManager::FetchAvatars()
{
	if (UGraphQLService* Service = FindGraphQLService())
	{
		Service->ExecuteQueryByID(EGraphQLQuery::MyAvatars, TOrderedMap<std::string, std::string>(), true, false);
	}
}

void AAvatarDataManager::UpdateAvatarName(int64 AvatarID, const std::string& NewName)
{
	if (UGraphQLService* Service = FindGraphQLService())
	{
		TOrderedMap<std::string, std::string> Variables;
		Variables.Add("id", FormatId(AvatarID));
		Variables.Add("name", NewName);
		Service->ExecuteQueryByID(EGraphQLQuery::UpdateAvatarName, Variables, true, false);
	}
}

void AAvatarDataManager::UpdateAvatarState(int64 AvatarID, const FColorSlotsSaveData& NewPublicState)
{
	if (UGraphQLService* Service = FindGraphQLService())
	{
		TOrderedMap<std::string, std::string> Variables;
		Variables.Add("id", FormatId(AvatarID));
		// The colour slots travel as one string, which EvaluateMyAvatars turns back with
		// FromPublicState.
		Variables.Add("publicState", NewPublicState.ToPublicState());
		Service->ExecuteQueryByID(EGraphQLQuery::UpdateAvatarState, Variables, true, false);
	}
}

void AAvatarDataManager::SetAvatarCreatorWidget(UObject* InAvatarCreatorWidget)
{
	// Raise may read this pointer from the task that handles an answer, so the write takes the
	// lock.
	std::lock_guard<std::mutex> Guard(Lock);
	AvatarCreatorWidget = InAvatarCreatorWidget;
}

bool AAvatarDataManager::EvaluateCreateAvatar(const std::shared_ptr<FJsonObject>& Response)
{
	// The presence of the object is enough; none of its fields are examined.
	return DataField(Response, "createAvatar") != nullptr;
}

bool AAvatarDataManager::EvaluateMyAvatars(const std::shared_ptr<FJsonObject>& Response, std::vector<FAvatarMetadata>& OutAvatars)
{
	// Cleared before anything can fail, so the caller never sees entries from an earlier call.
	OutAvatars.clear();
	std::shared_ptr<FJsonObject> Data;
	const FJsonArray* List = nullptr;
	// A missing list is a failure, whereas an empty one is a success with no avatars.
	if (!Response || !Response->TryGetObjectField("data", Data) || !Data || !Data->TryGetArrayField("myAvatars", List) || List == nullptr)
	{
		return false;
	}
	for (const std::shared_ptr<FJsonValue>& Element : *List)
	{
		const std::shared_ptr<FJsonObject>* Object = nullptr;
		std::string IdText;
		if (!Element || !Element->TryGetObject(Object) || Object == nullptr || !*Object ||
			!(*Object)->TryGetStringField("avatarId", IdText))
		{
			// An entry without an id is left out and does not fail the answer: three entries of
			// which one lacks "avatarId" give two avatars and true.
			continue;
		}
		FAvatarMetadata Avatar;
		Avatar.Version = 0;
		Avatar.ID = FStringUtils::Atoi64(IdText);
		(*Object)->TryGetStringField("name", Avatar.AvatarName);
		std::string PublicState;
		// The name and state are optional. Without a state the avatar keeps its default
		// PublicState.
		if ((*Object)->TryGetStringField("publicState", PublicState) && !PublicState.empty())
		{
			Avatar.PublicState = FColorSlotsSaveData::FromPublicState(PublicState);
		}
		OutAvatars.push_back(std::move(Avatar));
	}
	return true;
}

bool AAvatarDataManager::EvaluateUpdateAvatar(const std::shared_ptr<FJsonObject>& Response)
{
	const std::shared_ptr<FJsonObject> Avatar = DataField(Response, "updateAvatar");
	std::string Id;
	std::string Name;
	// Success needs a non-empty id and a non-empty name; the name is not compared with the one
	// requested.
	return Avatar && Avatar->TryGetStringField("avatarId", Id) && !Id.empty() && Avatar->TryGetStringField("name", Name) && !Name.empty();
}

bool AAvatarDataManager::EvaluateUpdateAvatarState(const std::shared_ptr<FJsonObject>& Response)
{
	const std::shared_ptr<FJsonObject> Avatar = DataField(Response, "updateAvatarState");
	std::string PublicState;
	return Avatar && Avatar->TryGetStringField("publicState", PublicState) && !PublicState.empty();
}

void AAvatarDataManager::HandleCreateAvatarResponse(const std::shared_ptr<FJsonObject>& Response)
{
	Raise(EEvent::Created, EvaluateCreateAvatar(Response));
}

void AAvatarDataManager::HandleMyAvatarsResponse(const std::shared_ptr<FJsonObject>& Response)
{
	std::vector<FAvatarMetadata> Avatars;
	const bool bSuccess = EvaluateMyAvatars(Response, Avatars);
	// A failed fetch keeps the previous list. A good one is stored before Raise, so a widget that
	// calls GetFetchedAvatars from its notification finds the new avatars.
	if (bSuccess)
	{
		std::lock_guard<std::mutex> Guard(Lock);
		FetchedAvatars = std::move(Avatars);
	}
	Raise(EEvent::Fetched, bSuccess);
}

void AAvatarDataManager::HandleUpdateAvatarResponse(const std::shared_ptr<FJsonObject>& Response)
{
	Raise(EEvent::NameUpdated, EvaluateUpdateAvatar(Response));
}

void AAvatarDataManager::HandleUpdateAvatarStateResponse(const std::shared_ptr<FJsonObject>& Response)
{
	Raise(EEvent::StateUpdated, EvaluateUpdateAvatarState(Response));
}

std::vector<FAvatarMetadata> AAvatarDataManager::GetFetchedAvatars() const
{
	std::lock_guard<std::mutex> Guard(Lock);
	// The copy is made under the lock, so the caller can walk it while another answer replaces the
	// list.
	return FetchedAvatars;
}

void AAvatarDataManager::Raise(EEvent Event, bool bSuccess)
{
	// The pointer is copied out so the lock is not held while the task is queued. The widget set
	// at this moment gets the event, even if another is set before the game thread runs.
	TWeakObjectPtr<UObject> Widget;
	{
		std::lock_guard<std::mutex> Guard(Lock);
		Widget = AvatarCreatorWidget;
	}
	// The widget is checked on the game thread, where it may be destroyed, not on the answer task.
	AsyncTask(ENamedThreads::GameThread, [Widget, Event, bSuccess]() {
		UObject* Target = Widget.Get();
		// The widget is stored as a plain UObject, so support for the interface has to be
		// confirmed before any Execute_ call.
		if (Target == nullptr || !Target->Implements<UAvatarNotificationInterface>())
		{
			return;
		}
		switch (Event)
		{
		case EEvent::Created: IAvatarNotificationInterface::Execute_OnAvatarCreated(Target, bSuccess); break;
		case EEvent::NameUpdated: IAvatarNotificationInterface::Execute_OnAvatarNameUpdated(Target, bSuccess); break;
		case EEvent::Fetched: IAvatarNotificationInterface::Execute_OnAvatarsFetched(Target, bSuccess); break;
		case EEvent::StateUpdated: IAvatarNotificationInterface::Execute_OnAvatarStateUpdated(Target, bSuccess); break;
		}
	});
}
