// The content's wiring once every subsystem exists and PostSubsystemInit ran: environment and endpoints, session
// values and the delegates the later steps rely on.
#include "ClientStep.h"
#include "Content/NetworkContent.h"

namespace
{
class FWiringStep final : public FClientStep
{
public:
	std::string GetName() const override { return "wiring"; }
	double GetTimeoutSeconds() const override { return 10.0; }

	EClientStepStatus Tick(FClientStepContext& Context, float DeltaSeconds) override
	{
		FNetworkContent& Content = FNetworkContent::Get();
		if (!Content.Wire(Context.GameInstance, Context.World, *Context.Flags, Context.Error))
		{
			return EClientStepStatus::Failed;
		}
		const FEnvironmentDefinition& Environment = Content.GetEnvironment();
		Context.Figures->SetStringField("graphqlEndpoint", Environment.GraphQl_Endpoint);
		Context.Figures->SetStringField("cdnEndpoint", Environment.CDN_Endpoint);
		return EClientStepStatus::Succeeded;
	}
};
} // namespace

REGISTER_CLIENT_STEP(FWiringStep, 10)
