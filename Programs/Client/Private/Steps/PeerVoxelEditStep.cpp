// The second player's edits as the main client sees them (with --peer-summary, not on the bot): after the first
// cube is loaded, waits for the relay to announce a change of PeerEdit's voxel (message 53) and for the chunk this
// client holds to show the announced type at once, without reloading it. Runs in parallel with the later steps;
// the players step keeps the session open until the bot's has ended, and the bot changes the voxel all along. Summary: announced (changes of that voxel announced), shown (the chunk
// showed the last one), editsAnnounced and editsShown (all voxels).
#include "ClientStep.h"
#include "Content/VoxelContent.h"
#include "Peer/PeerEdit.h"
#include "Peer/PeerSummary.h"

#include "Voxels/Rendering/VoxelChunk.h"

namespace
{
class FPeerVoxelEditStep final : public FClientStep
{
public:
	std::string GetName() const override { return "peerVoxelEdit"; }
	bool RunsFor(const FClientFlags& Flags) const override { return !PeerSummary::IsBot(Flags) && !PeerSummary::GetPath(Flags).empty(); }
	bool RunsInParallel() const override { return true; }
	double GetTimeoutSeconds() const override { return 60.0; }

	std::string DescribeWait(const FClientStepContext& Context) const override
	{
		return "the second player's voxel change to show in chunk 0,0,0 (" + std::to_string(Announced) + " announced)";
	}

	EClientStepStatus Tick(FClientStepContext& Context, float DeltaSeconds) override
	{
		const FVoxelContent& Content = FVoxelContent::Get();
		const FVoxelContent::FAnnouncedEdit Edit = Content.GetAnnouncedEdit(PeerEdit::Chunk, PeerEdit::Voxel);
		Announced = Edit.Count;
		Context.Figures->SetNumberField("announced", Edit.Count);
		Context.Figures->SetBoolField("shown", Edit.bShown);
		Context.Figures->SetNumberField("editsAnnounced", Content.GetEditsAnnounced());
		Context.Figures->SetNumberField("editsShown", Content.GetEditsShown());
		return Edit.bShown ? EClientStepStatus::Succeeded : EClientStepStatus::Running;
	}

	EClientStepStatus Stop(FClientStepContext& Context) override
	{
		Context.Error = "the session ended before the second player's voxel change showed";
		return EClientStepStatus::Failed;
	}

private:
	int32 Announced = 0;
};
} // namespace

REGISTER_CLIENT_STEP(FPeerVoxelEditStep, 205)
