// The query database asset: for each GraphQL query the client can send, its document and default variables.
// Loaded once by the GraphQL client from "/Game/Core/GraphQL/DA_Queries.DA_Queries"; read-only afterwards, so any
// thread may look queries up.
#pragma once

#include "CoreMinimal.h"
#include "Containers/OrderedMap.h"
#include "Engine/DataAsset.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class EGraphQLQuery : uint8
{
	Login = 0,
	Register = 1,
	UDP_Access = 2,
	GetChunkByDistance = 3,
	UpdateChunk = 4,
	VoxelList = 5,
	CreateAvatar = 6,
	MyAvatars = 7,
	UpdateAvatarName = 8,
	UpdateAvatarState = 9,
	ListVoxelUpdatesByDistance = 10,
	TeleportRequest = 11,
};

const char* LexToString(EGraphQLQuery Query);
// By name ("UDP_Access") or by value ("2"); nullopt for anything else.
std::optional<EGraphQLQuery> LexFromStringGraphQLQuery(std::string_view Text);

struct FGraphQLQueryDef
{
	EGraphQLQuery QueryID = EGraphQLQuery::Login;
	std::string QueryBody;
	// Sent as string fields with every use of the query, in this order.
	TOrderedMap<std::string, std::string> DefaultVariables;
};

class UGraphQLQueryDatabase : public UDataAsset
{
	GENERATED_CLASS(UGraphQLQueryDatabase, UDataAsset)

public:
	std::vector<FGraphQLQueryDef> QueryList;

	// The first entry with this id; OutQueryDef is left alone when there is none.
	bool GetQueryByID(EGraphQLQuery QueryID, FGraphQLQueryDef& OutQueryDef) const;
	// The same without a copy; null when there is none. Valid while QueryList is unchanged.
	const FGraphQLQueryDef* FindQuery(EGraphQLQuery QueryID) const;

	// {"QueryList":[{"QueryID":"Login","QueryBody":"...","DefaultVariables":{"name":"value"}}, ...]}. Entries with
	// an unknown id or without a string body are skipped with a warning; false when there is no "QueryList" array.
	static bool LoadFromJson(UGraphQLQueryDatabase& Asset, const std::string& Text);
};
