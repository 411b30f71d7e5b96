/*
 * Turns the JSON text of a query response into an object and an EQueryResponseType, and reads
 * error details out of the same object. ParseResponse deserializes and hands over to
 * ClassifyResponse, which looks at "errors" first and then matches the root fields under "data"
 * against ResponseTypeMap. That map is filled in Initialize, so lookups before it find nothing and
 * yield Error. When a response is classified as Error, callers can pass the object to the GetError
 * methods, which share one walk over the "errors" array and treat a null object as having no
 * errors.
 */
#include "Network/Infrastructure/QueryMessageParser.h"

#include "Serialization/JsonSerializer.h"
#include "Misc/StringUtils.h"

IMPLEMENT_CLASS(UQueryMessageParser);

namespace
{
// Null means there is no "errors" array at all; an empty array comes back as a valid pointer, so
// callers must test for both. The array belongs to Object and must not outlive it.
const FJsonArray* FindErrors(const std::shared_ptr<FJsonObject>& Object)
{
	const FJsonArray* Errors = nullptr;
	if (!Object || !Object->TryGetArrayField("errors", Errors))
	{
		return nullptr;
	}
	return Errors;
}

// Elements of "errors" that are objects, in order.
template <typename VisitorType>
void ForEachErrorObject(const std::shared_ptr<FJsonObject>& Object, VisitorType&& Visitor)
{
	const FJsonArray* Errors = FindErrors(Object);
	if (Errors == nullptr)
	{
		return;
	}
	for (const std::shared_ptr<FJsonValue>& Element : *Errors)
	{
		const std::shared_ptr<FJsonObject>* ErrorObject = nullptr;
		if (Element && Element->TryGetObject(ErrorObject) && ErrorObject != nullptr && *ErrorObject)
		{
			Visitor(**ErrorObject);
		}
	}
}
} // namespace

void UQueryMessageParser::Initialize(FSubsystemCollectionBase& Collection)
{
	Super::Initialize(Collection);
	BuildResponseTypeMap();
}

void UQueryMessageParser::BuildResponseTypeMap()
{
	ResponseTypeMap.Empty();
	ResponseTypeMap.Add("login", EQueryResponseType::Login);
	ResponseTypeMap.Add("register", EQueryResponseType::Register);
	ResponseTypeMap.Add("serverWithLeastClients", EQueryResponseType::UDP_Info);
	ResponseTypeMap.Add("getChunksByDistance", EQueryResponseType::GetChunkByDistance);
	ResponseTypeMap.Add("updateChunk", EQueryResponseType::UpdateChunk);
	ResponseTypeMap.Add("getVoxelList", EQueryResponseType::VoxelList);
	ResponseTypeMap.Add("createAvatar", EQueryResponseType::CreateAvatar);
	ResponseTypeMap.Add("myAvatars", EQueryResponseType::MyAvatars);
	ResponseTypeMap.Add("updateAvatar", EQueryResponseType::UpdateAvatar);
	ResponseTypeMap.Add("updateAvatarState", EQueryResponseType::UpdateAvatarState);
	ResponseTypeMap.Add("teleportRequest", EQueryResponseType::TeleportRequest);
}

// OutObject is null only when the text cannot be parsed. A response that parses but is classified
// as Error still fills it, so its codes and messages stay readable.
EQueryResponseType UQueryMessageParser::ParseResponse(const std::string& Body, std::shared_ptr<FJsonObject>& OutObject) const
{
	OutObject.reset();
	std::shared_ptr<FJsonObject> Parsed;
	if (!FJsonSerializer::Deserialize(std::string_view(Body), Parsed) || !Parsed)
	{
		return EQueryResponseType::Error;
	}
	OutObject = std::move(Parsed);
	return ClassifyResponse(OutObject);
}

EQueryResponseType UQueryMessageParser::ClassifyResponse(const std::shared_ptr<FJsonObject>& Object) const
{
	if (!Object)
	{
		return EQueryResponseType::Error;
	}
	const FJsonArray* Errors = FindErrors(Object);
	// Errors win over data: a response with both is an Error, while an empty "errors" array does
	// not count as one.
	if (Errors != nullptr && !Errors->empty())
	{
		return EQueryResponseType::Error;
	}
	const std::shared_ptr<FJsonObject>* Data = nullptr;
	if (!Object->TryGetObjectField("data", Data) || Data == nullptr || !*Data)
	{
		return EQueryResponseType::Error;
	}
	// If "data" holds several known root fields, the first match in the map's own iteration order
	// decides.
	for (const auto& [RootField, Type] : ResponseTypeMap)
	{
		if ((*Data)->HasField(RootField))
		{
			return Type;
		}
	}
	return EQueryResponseType::Error;
}

// Entries without a usable code are left out, so positions need not line up with GetErrorMessages:
// a first error with code 5 and a second with only a message give one code but two messages.
std::vector<int32> UQueryMessageParser::GetErrorCodes(const std::shared_ptr<FJsonObject>& Object) const
{
	std::vector<int32> Codes;
	ForEachErrorObject(Object, [&Codes](const FJsonObject& Error) {
		int32 Code = 0;
		if (Error.TryGetNumberField("code", Code))
		{
			Codes.push_back(Code);
		}
	});
	return Codes;
}

std::vector<std::string> UQueryMessageParser::GetErrorMessages(const std::shared_ptr<FJsonObject>& Object) const
{
	std::vector<std::string> Messages;
	ForEachErrorObject(Object, [&Messages](const FJsonObject& Error) {
		std::string Message;
		if (Error.TryGetStringField("message", Message))
		{
			Messages.push_back(std::move(Message));
		}
	});
	return Messages;
}

// The path elements of all errors are flattened into one list, without a mark where one error
// ends.
std::vector<std::string> UQueryMessageParser::GetErrorPaths(const std::shared_ptr<FJsonObject>& Object) const
{
	std::vector<std::string> Paths;
	ForEachErrorObject(Object, [&Paths](const FJsonObject& Error) {
		const FJsonArray* Path = nullptr;
		if (!Error.TryGetArrayField("path", Path) || Path == nullptr)
		{
			return;
		}
		for (const std::shared_ptr<FJsonValue>& Entry : *Path)
		{
			std::string Text;
			if (Entry && Entry->TryGetString(Text))
			{
				Paths.push_back(std::move(Text));
			}
		}
	});
	return Paths;
}

EQueryResponseType UQueryMessageParser::GetErroredQueryType(const std::shared_ptr<FJsonObject>& Object) const
{
	const std::vector<std::string> Paths = GetErrorPaths(Object);
	if (Paths.empty())
	{
		return EQueryResponseType::Error;
	}
	for (const auto& [RootField, Type] : ResponseTypeMap)
	{
		// Just the first path element is compared, since a path starts at its root field: "login",
		// "token" gives Login. An unknown name yields Error, as does a missing path.
		if (FStringUtils::EqualsIgnoreCase(Paths.front(), RootField))
		{
			return Type;
		}
	}
	return EQueryResponseType::Error;
}
