/*
 * Keeps the GraphQL query texts the client can send, read from a JSON asset and looked up by id.
 * The loader registered below hands the JSON text to LoadFromJson, which turns each entry's id
 * text into an enum value and fills QueryList. FindQuery then searches that list, and GetQueryByID
 * copies out what it finds.
 */
#include "Network/GraphQL/GraphQLQueryDatabase.h"

#include "Serialization/JsonSerializer.h"
#include "UObject/ObjectLoader.h"

#include <array>
#include <charconv>

IMPLEMENT_CLASS(UGraphQLQueryDatabase);
REGISTER_ASSET_LOADER(UGraphQLQueryDatabase, &UGraphQLQueryDatabase::LoadFromJson);

DEFINE_LOG_CATEGORY_STATIC(LogGraphQLQueryDatabase, Log, All);

namespace
{
// The position of a name is the numeric value of its EGraphQLQuery entry, because both conversions
// below cast between index and enum. A new query needs its name at the matching place.
constexpr std::array<const char*, 12> QueryNames = {"Login", "Register", "UDP_Access", "GetChunkByDistance", "UpdateChunk", "VoxelList",
	"CreateAvatar", "MyAvatars", "UpdateAvatarName", "UpdateAvatarState", "ListVoxelUpdatesByDistance", "TeleportRequest"};
}

const char* LexToString(EGraphQLQuery Query)
{
	const size_t Index = static_cast<size_t>(Query);
	return Index < QueryNames.size() ? QueryNames[Index] : "Unknown";
}

std::optional<EGraphQLQuery> LexFromStringGraphQLQuery(std::string_view Text)
{
	for (size_t Index = 0; Index < QueryNames.size(); ++Index)
	{
		if (Text == QueryNames[Index])
		{
			return static_cast<EGraphQLQuery>(Index);
		}
	}
	// Text that matches no name may still be an index: "3" gives GetChunkByDistance, "3x" fails
	// because parsing stops before the end, and "12" fails because the last index is 11.
	uint32 Value = 0;
	const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
	if (Error == std::errc() && End == Text.data() + Text.size() && !Text.empty() && Value < QueryNames.size())
	{
		return static_cast<EGraphQLQuery>(Value);
	}
	return std::nullopt;
}

bool UGraphQLQueryDatabase::GetQueryByID(EGraphQLQuery QueryID, FGraphQLQueryDef& OutQueryDef) const
{
	if (const FGraphQLQueryDef* Found = FindQuery(QueryID))
	{
		OutQueryDef = *Found;
		return true;
	}
	return false;
}

// The pointer leads into QueryList, so it holds only until the list next changes. With duplicate
// ids the first entry wins.
const FGraphQLQueryDef* UGraphQLQueryDatabase::FindQuery(EGraphQLQuery QueryID) const
{
	for (const FGraphQLQueryDef& Entry : QueryList)
	{
		if (Entry.QueryID == QueryID)
		{
			return &Entry;
		}
	}
	return nullptr;
}

bool UGraphQLQueryDatabase::LoadFromJson(UGraphQLQueryDatabase& Asset, const std::string& Text)
{
	std::shared_ptr<FJsonObject> Root;
	if (!FJsonSerializer::Deserialize(std::string_view(Text), Root) || !Root)
	{
		return false;
	}
	const FJsonArray* Entries = nullptr;
	if (!Root->TryGetArrayField("QueryList", Entries) || Entries == nullptr)
	{
		return false;
	}
	// Cleared only once the document has proved readable, so a failed load leaves the old list
	// alone. From here on a bad entry is skipped and the load still succeeds.
	Asset.QueryList.clear();
	for (const std::shared_ptr<FJsonValue>& Element : *Entries)
	{
		const std::shared_ptr<FJsonObject>* EntryObject = nullptr;
		if (!Element || !Element->TryGetObject(EntryObject) || EntryObject == nullptr || !*EntryObject)
		{
			continue;
		}
		const FJsonObject& Entry = **EntryObject;
		std::string IdText;
		std::optional<EGraphQLQuery> QueryID;
		if (Entry.TryGetStringField("QueryID", IdText))
		{
			QueryID = LexFromStringGraphQLQuery(IdText);
		}
		FGraphQLQueryDef Def;
		if (!QueryID || !Entry.TryGetStringField("QueryBody", Def.QueryBody))
		{
			UE_LOG(LogGraphQLQueryDatabase, Warning, "Skipping query entry with id '%s': unknown id or no body", IdText);
			continue;
		}
		Def.QueryID = *QueryID;
		const std::shared_ptr<FJsonObject>* Defaults = nullptr;
		if (Entry.TryGetObjectField("DefaultVariables", Defaults) && Defaults != nullptr && *Defaults)
		{
			for (const auto& [Name, Value] : (*Defaults)->Values)
			{
				std::string ValueText;
				if (Value && Value->TryGetString(ValueText))
				{
					Def.DefaultVariables.Add(Name, ValueText);
				}
			}
		}
		Asset.QueryList.push_back(std::move(Def));
	}
	return true;
}
