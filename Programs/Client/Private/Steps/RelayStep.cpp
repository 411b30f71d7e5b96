// Waits until the relay assignment opened the sockets, the player's actor updates (message 46) go out and the
// relay answers: it only keeps, and keeps alive, clients whose frames carry a valid signature, so a received
// datagram proves the signed frames were accepted. The updates keep going for the rest of the session.
// Summary: udpEndpointSet, actorUpdatesSent, datagramsSent, datagramsReceived, silenceTimeouts (the relay stayed
// silent past the content's timeout), ip6, ip4, port.
#include "ClientStep.h"
#include "Content/NetworkContent.h"

#include "Engine/GameInstance.h"
#include "Network/Services/Core/UDPSubsystem.h"

namespace
{
class FRelayStep final : public FClientStep
{
public:
	std::string GetName() const override { return "relay"; }
	double GetTimeoutSeconds() const override { return 30.0; }

	std::string DescribeWait(const FClientStepContext& Context) const override
	{
		const FNetworkContent& Content = FNetworkContent::Get();
		if (!Content.GetEndpointSetResult().has_value())
		{
			return "the relay assignment (no answer to the relay-server query yet)";
		}
		const FUDPTrafficTotals Totals = UDP ? UDP->GetTrafficTotals() : FUDPTrafficTotals();
		std::string Where = "the relay";
		if (UDP)
		{
			if (const std::optional<UUDPSubsystem::FServerInfo> Server = UDP->GetLastServerInfo())
			{
				Where += " at " + Server->Ip4 + " / " + Server->Ip6 + " port " + std::to_string(Server->ClientPort);
			}
		}
		std::string Text = Where + " to answer: " + std::to_string(Content.GetActorUpdatesSent()) + " actor updates and " +
			std::to_string(Totals.MessagesSent) + " datagrams sent, " + std::to_string(Totals.MessagesReceived) + " received";
		if (Content.GetRelaySilenceTimeouts() > 0)
		{
			Text += "; silent past the relay timeout";
		}
		return Text;
	}

	EClientStepStatus Start(FClientStepContext& Context) override
	{
		UDP = UGameInstance::GetSubsystem<UUDPSubsystem>(Context.GameInstance);
		if (UDP == nullptr)
		{
			Context.Error = "the UDP transport is missing";
			return EClientStepStatus::Failed;
		}
		return EClientStepStatus::Running;
	}

	EClientStepStatus Tick(FClientStepContext& Context, float DeltaSeconds) override
	{
		const FNetworkContent& Content = FNetworkContent::Get();
		const std::optional<bool> EndpointSet = Content.GetEndpointSetResult();
		const FUDPTrafficTotals Totals = UDP->GetTrafficTotals();
		Context.Figures->SetBoolField("udpEndpointSet", EndpointSet.value_or(false));
		Context.Figures->SetNumberField("actorUpdatesSent", Content.GetActorUpdatesSent());
		Context.Figures->SetNumberField("datagramsSent", Totals.MessagesSent);
		Context.Figures->SetNumberField("datagramsReceived", Totals.MessagesReceived);
		Context.Figures->SetNumberField("silenceTimeouts", Content.GetRelaySilenceTimeouts());
		if (const std::optional<UUDPSubsystem::FServerInfo> Server = UDP->GetLastServerInfo())
		{
			Context.Figures->SetStringField("ip6", Server->Ip6);
			Context.Figures->SetStringField("ip4", Server->Ip4);
			Context.Figures->SetNumberField("port", Server->ClientPort);
		}
		if (EndpointSet.has_value() && !*EndpointSet)
		{
			Context.Error = "the relay sockets could not be opened";
			return EClientStepStatus::Failed;
		}
		const bool bDone =
			EndpointSet.value_or(false) && Content.GetActorUpdatesSent() > 0 && Totals.MessagesSent > 0 && Totals.MessagesReceived > 0;
		return bDone ? EClientStepStatus::Succeeded : EClientStepStatus::Running;
	}

private:
	UUDPSubsystem* UDP = nullptr;
};
} // namespace

REGISTER_CLIENT_STEP(FRelayStep, 110)
