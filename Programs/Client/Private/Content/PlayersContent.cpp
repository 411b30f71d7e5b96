/*
 * Places the managers for remote players, instanced characters and avatars, and connects them to
 * the services that feed them. Wire checks the services, spawns the three actors, gives the
 * instance manager its appearance and animations, and then links managers and services in both
 * directions. The weak pointers are stored last, so the getters return null until the wiring is
 * complete. PlaceWanderers depends on the stored instance manager and therefore has an effect only
 * after Wire has succeeded.
 */
#include "Content/PlayersContent.h"

#include "Content/AvatarScreen.h"

#include "Avatars/AvatarDataManager.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "Math/Transform.h"
#include "Network/GraphQL/GraphQLService.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Network/Services/GameData/ActorServiceSubsystem.h"
#include "Player/NonAuthClients/NPC_Manager.h"
#include "Player/NonAuthClients/TroupeInstanceManager.h"
#include "AnimSequence.h"
#include "TroupeHumanoid.h"
#include "Voxels/Core/VoxelWorldSubsystem.h"

FPlayersContent& FPlayersContent::Get()
{
	static FPlayersContent Instance;
	return Instance;
}

ANPC_Manager* FPlayersContent::GetNPCManager() const
{
	return NPCManager.Get();
}

ATroupeInstanceManager* FPlayersContent::GetInstanceManager() const
{
	return InstanceManager.Get();
}

AAvatarDataManager* FPlayersContent::GetAvatarManager() const
{
	return AvatarManager.Get();
}

UAvatarScreen* FPlayersContent::GetAvatarScreen() const
{
	return AvatarScreen.Get();
}

namespace
{
// Gives the two idle states their own entries and fills the moving states by range. The loop
// relies on the order of ERemoteAnimState: from CrouchingForward up to Walking come the crouch
// states, then the walking ones, then the running ones up to RunningBackwardRight. A state
// inserted out of that order would get the wrong sequence.
void FillAnimationMap(ATroupeInstanceManager& Manager, const FTroupeHumanoidAssets& Assets)
{
	auto& Map = Manager.AnimationMap;
	Map[ERemoteAnimState::Idle] = Assets.Idle;
	Map[ERemoteAnimState::CrouchingIdle] = Assets.Crouch;
	for (uint8 State = static_cast<uint8>(ERemoteAnimState::CrouchingForward);
		 State <= static_cast<uint8>(ERemoteAnimState::RunningBackwardRight); ++State)
	{
		// All directions of one gait share a sequence; the casts give the branches of the
		// conditional one common type.
		UAnimSequenceBase* Sequence = State < static_cast<uint8>(ERemoteAnimState::Walking) ? static_cast<UAnimSequenceBase*>(Assets.Crouch)
			: State < static_cast<uint8>(ERemoteAnimState::Running)                         ? static_cast<UAnimSequenceBase*>(Assets.Walk)
																							: static_cast<UAnimSequenceBase*>(Assets.Run);
		Map[static_cast<ERemoteAnimState>(State)] = Sequence;
	}
}
} // namespace

bool FPlayersContent::Wire(UGameInstance* GameInstance, UWorld* World, std::string& OutError)
{
	// All three must still be alive; if even one was destroyed, the whole set is placed and linked
	// again.
	if (NPCManager.IsValid() && InstanceManager.IsValid() && AvatarManager.IsValid())
	{
		return true;
	}
	UActorServiceSubsystem* Actors = UGameInstance::GetSubsystem<UActorServiceSubsystem>(GameInstance);
	UGameSessionSubsystem* Session = UGameInstance::GetSubsystem<UGameSessionSubsystem>(GameInstance);
	UGraphQLService* GraphQL = UGameInstance::GetSubsystem<UGraphQLService>(GameInstance);
	UVoxelWorldSubsystem* Voxels = World != nullptr ? World->GetSubsystem<UVoxelWorldSubsystem>() : nullptr;
	if (Actors == nullptr || Session == nullptr || GraphQL == nullptr || Voxels == nullptr)
	{
		OutError = "the actor service, the session, the GraphQL client or the voxel world is missing";
		return false;
	}
	ATroupeInstanceManager* Instances = World->SpawnActor<ATroupeInstanceManager>();
	ANPC_Manager* Remote = World->SpawnActor<ANPC_Manager>();
	AAvatarDataManager* Avatars = World->SpawnActor<AAvatarDataManager>();
	if (Instances == nullptr || Remote == nullptr || Avatars == nullptr)
	{
		OutError = "the player managers could not be placed";
		return false;
	}
	// Checked before the assets are built, because the instances need this store.
	if (Instances->GetTroupeWorld() == nullptr)
	{
		OutError = "the world has no Troupe instance store";
		return false;
	}
	const FTroupeHumanoidAssets Assets = FTroupeHumanoid::Build(Instances);
	Instances->RenderParams = {Assets.RenderParams};
	FillAnimationMap(*Instances, Assets);
	Instances->SetActorServiceReference(Actors);

	Remote->SetTroupeInstanceManager(Instances);
	Remote->SetVoxelWorldController(Voxels);
	// The id is copied from the session at this moment, so the session must have its player id
	// before Wire runs; a later change does not reach the manager through this code.
	Remote->SetOwnerUUID(Session->GetUUID());
	Actors->SetNPCManager(Remote);

	UAvatarScreen* Screen = NewObject<UAvatarScreen>(Avatars);
	Avatars->SetAvatarCreatorWidget(Screen);
	GraphQL->SetAvatarDataManager(Avatars);

	NPCManager = Remote;
	InstanceManager = Instances;
	AvatarManager = Avatars;
	AvatarScreen = Screen;
	return true;
}

void FPlayersContent::PlaceWanderers(const FVector& Centre)
{
	ATroupeInstanceManager* Instances = InstanceManager.Get();
	if (Instances == nullptr || bWanderersPlaced)
	{
		return;
	}
	// Set only once the manager exists, so a call that came before Wire does not use up the single
	// placement.
	bWanderersPlaced = true;
	for (int32 Index = 0; Index < NumWanderers; ++Index)
	{
		// For the three indices the offsets are -300, 0 and 300, a row along X centred on Centre
		// and 400 units from it in Y.
		const double Offset = 300.0 * static_cast<double>(Index - 1);
		Instances->AddLocalInstance(FTransform(FQuat(0.0, 0.0, 0.0, 1.0), FVector(Centre.X + Offset, Centre.Y - 400.0, Centre.Z)));
	}
	// Started after the loop, so all the wanderers exist when the updates begin.
	Instances->StartActorUpdates();
}
