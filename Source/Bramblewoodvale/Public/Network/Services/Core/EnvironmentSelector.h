// Holds the endpoints of the environment the client talks to (local, development, production). The content fills
// it from its environment definitions and reads the endpoints back to configure the services. Game thread only.
#pragma once

#include "CoreMinimal.h"
#include "Subsystems/GameInstanceSubsystem.h"

#include <string>

enum class EEnvironment : uint8
{
	Local = 0,
	Development = 1,
	Production = 2,
};

struct FEnvironmentDefinition
{
	EEnvironment Environment = EEnvironment::Local;
	std::string GraphQl_Endpoint;
	std::string CDN_Endpoint;
	std::string UDP_Endpoint;
	std::string WebApp_Endpoint;
};

class UEnvironmentSelector : public UGameInstanceSubsystem
{
	GENERATED_CLASS(UEnvironmentSelector, UGameInstanceSubsystem)

public:
	void SetCurrentEnvironment(const FEnvironmentDefinition& Environment) { CurrentEnvironment = Environment; }
	void SetUDPEndPoint(std::string InUDPEndpoint) { CurrentEnvironment.UDP_Endpoint = std::move(InUDPEndpoint); }
	std::string GetGraphQLEndpoint() const { return CurrentEnvironment.GraphQl_Endpoint; }
	std::string GetCDNEndpoint() const { return CurrentEnvironment.CDN_Endpoint; }
	std::string GetUDPEndpoint() const { return CurrentEnvironment.UDP_Endpoint; }
	std::string GetWebAppEndpoint() const { return CurrentEnvironment.WebApp_Endpoint; }

private:
	FEnvironmentDefinition CurrentEnvironment;
};
