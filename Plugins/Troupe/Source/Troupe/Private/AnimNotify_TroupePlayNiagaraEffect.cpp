/*
 * Spawns a Niagara system at an instance's socket when the notify fires and, for a positive
 * LifeSpan, sets a timer to destroy it. CopyFrom takes the settings over from an ordinary Niagara
 * notify.
 */
#include "AnimNotify_TroupePlayNiagaraEffect.h"

#include "Engine/World.h"
#include "Particles/NiagaraComponent.h"
#include "Particles/NiagaraFunctionLibrary.h"
#include "TimerManager.h"
#include "TroupeWorld.h"

IMPLEMENT_CLASS(UAnimNotify_TroupePlayNiagaraEffect);

void UAnimNotify_TroupePlayNiagaraEffect::OnNotify(ATroupeWorld* SKWorld, FTroupeInstanceHandle Handle, UAnimSequenceBase* Animation)
{
	UWorld* World = SKWorld ? SKWorld->GetWorld() : nullptr;
	// The world test comes first, so a null SKWorld is never dereferenced by the handle check.
	if (World == nullptr || Template == nullptr || !SKWorld->IsValidHandle(Handle))
	{
		return;
	}
	const FTransform Socket = SKWorld->GetInstanceSocketTransform(Handle.InstanceIndex, SocketName, nullptr, true);
	FQuat OffsetRotation = RotationOffsetQuat;
	// A near-zero quaternion has no direction to normalize, so it counts as no rotation; one of
	// length 2 is scaled to length 1.
	if (OffsetRotation.SizeSquared() < 1e-8)
	{
		OffsetRotation = FQuat::Identity;
	}
	else
	{
		OffsetRotation.Normalize();
	}
	// The offset applied first, then the socket's transform, so a mirrored socket mirrors the offset too.
	const FTransform Spawn = FTransform(OffsetRotation, LocationOffset, Scale) * Socket;
	UNiagaraComponent* Component = UNiagaraFunctionLibrary::SpawnSystemAtLocation(World, Template, Spawn.GetTranslation(),
		Spawn.GetRotation().Rotator(), Spawn.GetScale3D(), true, true, ENCPoolMethod::None, true);
	if (Component != nullptr && LifeSpan > 0.0f)
	{
		FTimerHandle Timer;
		// The component may be gone before the timer fires, so the callback holds it weakly and
		// checks again.
		TWeakObjectPtr<UNiagaraComponent> Weak(Component);
		World->GetTimerManager().SetTimer(
			Timer,
			[Weak]() {
				if (UNiagaraComponent* Alive = Weak.Get())
				{
					Alive->DestroyComponent(true);
				}
			},
			LifeSpan, false);
	}
}

void UAnimNotify_TroupePlayNiagaraEffect::CopyFrom(const UAnimNotify_PlayNiagaraEffect& Source)
{
	Template = Source.Template;
	LocationOffset = Source.LocationOffset;
	RotationOffset = Source.RotationOffset;
	// OnNotify rotates by this quaternion, not by RotationOffset.
	RotationOffsetQuat = Source.RotationOffsetQuat;
	Scale = Source.Scale;
	bAbsoluteScale = Source.bAbsoluteScale;
	Attached = Source.Attached;
	SocketName = Source.SocketName;
}
