// Turns the text of a GraphQL answer into a JSON object and names its kind by the root field under "data" (or, for
// failures, by the first entry of the first error's "path"). Used by the GraphQL client on its answer tasks, several
// at once; the name table is built in Initialize and only read afterwards.
#pragma once

#include "CoreMinimal.h"
#include "Containers/OrderedMap.h"
#include "Dom/JsonObject.h"
#include "Subsystems/GameInstanceSubsystem.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

enum class EQueryResponseType : uint8
{
	Login = 0,
	Register = 1,
	UDP_Info = 2,
	GetChunkByDistance = 3,
	UpdateChunk = 4,
	VoxelList = 5,
	CreateAvatar = 6,
	MyAvatars = 7,
	UpdateAvatar = 8,
	UpdateAvatarState = 9,
	Error = 10,
	ListVoxelUpdatesByDistance = 11,
	TeleportRequest = 12,
};

// Vocabulary of the numeric "code" of the server's errors.
enum class EErrorCode : uint8
{
	SUCCESS = 0,
	UNKNOWN_ERROR = 1,
	EMAIL_NOT_FOUND = 2,
	BAD_PASSWORD = 3,
	EMAIL_ALREADY_EXISTS = 4,
	INVALID_TOKEN = 5,
	MAP_NOT_FOUND = 6,
	UNAUTHORIZED = 7,
	MAP_NOT_LOADED = 8,
	EMAIL_TOO_SHORT = 9,
	EMAIL_TOO_LONG = 10,
	PASSWORD_TOO_SHORT = 11,
	PASSWORD_TOO_LONG = 12,
	GAME_TOKEN_WRONG_SIZE = 13,
	NAME_TOO_LONG = 14,
	INVALID_REQUEST = 15,
	EMAIL_INVALID = 16,
	INVALID_TOKEN_LENGTH = 17,
	INVALID_MAP_ID = 18,
	CHUNK_NOT_FOUND = 19,
};

class UQueryMessageParser : public UGameInstanceSubsystem
{
	GENERATED_CLASS(UQueryMessageParser, UGameInstanceSubsystem)

public:
	virtual void Initialize(FSubsystemCollectionBase& Collection) override;

	// OutObject is null unless Body reads as a JSON object; then the kind is ClassifyResponse's.
	EQueryResponseType ParseResponse(const std::string& Body, std::shared_ptr<FJsonObject>& OutObject) const;
	EQueryResponseType ClassifyResponse(const std::shared_ptr<FJsonObject>& Object) const;

	std::vector<int32> GetErrorCodes(const std::shared_ptr<FJsonObject>& Object) const;
	std::vector<std::string> GetErrorMessages(const std::shared_ptr<FJsonObject>& Object) const;
	// Every path entry of every error, in order, concatenated.
	std::vector<std::string> GetErrorPaths(const std::shared_ptr<FJsonObject>& Object) const;
	// The query a failure belongs to, by its first path entry; Error when that names no mapped root field.
	EQueryResponseType GetErroredQueryType(const std::shared_ptr<FJsonObject>& Object) const;

private:
	void BuildResponseTypeMap();

	// Root field name -> kind, in the order the names are tried.
	TOrderedMap<std::string, EQueryResponseType> ResponseTypeMap;
};
