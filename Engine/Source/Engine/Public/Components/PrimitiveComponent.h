// A scene component that can be seen or collided with: visibility, bounds, collision settings, overlap
// events and the link to its renderer proxy. Shapes (box, sphere, capsule) answer overlap queries; meshes
// leave the shape empty. Game thread only, except what the render layer reads through its proxy.
#pragma once

#include "Components/SceneComponent.h"
#include "Engine/CollisionShape.h"

#include <array>
#include <string>
#include <vector>

class FPrimitiveSceneProxy;
class UMaterialInterface;
class UPrimitiveComponent;

DECLARE_DYNAMIC_MULTICAST_DELEGATE_SixParams(FComponentBeginOverlapSignature, UPrimitiveComponent*, OverlappedComponent, AActor*,
	OtherActor, UPrimitiveComponent*, OtherComp, int32, OtherBodyIndex, bool, bFromSweep, const FHitResult&, SweepResult);
DECLARE_DYNAMIC_MULTICAST_DELEGATE_FourParams(FComponentEndOverlapSignature, UPrimitiveComponent*, OverlappedComponent, AActor*, OtherActor,
	UPrimitiveComponent*, OtherComp, int32, OtherBodyIndex);
DECLARE_DYNAMIC_MULTICAST_DELEGATE_FiveParams(FComponentHitSignature, UPrimitiveComponent*, HitComponent, AActor*, OtherActor,
	UPrimitiveComponent*, OtherComp, FVector, NormalImpulse, const FHitResult&, Hit);

// One simple shape placed in the world, as blocking sweeps test it.
struct FCollisionElement
{
	FCollisionShape Shape;
	FTransform Transform;
};

class UPrimitiveComponent : public USceneComponent
{
	GENERATED_CLASS(UPrimitiveComponent, USceneComponent)

public:
	UPrimitiveComponent();
	virtual ~UPrimitiveComponent() override;

	FComponentBeginOverlapSignature OnComponentBeginOverlap;
	FComponentEndOverlapSignature OnComponentEndOverlap;
	FComponentHitSignature OnComponentHit;

	// Render settings the render layer reads.
	FPrimitiveSceneProxy* SceneProxy = nullptr;
	float BoundsScale = 1.0f;
	bool CastShadow = true;
	bool bCastDynamicShadow = true;
	bool bCastStaticShadow = true;
	bool bCanEverAffectNavigation = true;
	bool bComputeFastLocalBounds = false;
	bool bRenderCustomDepth = false;
	bool bReceivesDecals = true;
	bool bNeverDistanceCull = false;
	// Lighting channels 0, 1, 2 (channel 0 on by default).
	bool bLightingChannel0 = true;
	bool bLightingChannel1 = false;
	bool bLightingChannel2 = false;
	int32 TranslucencySortPriority = 0;
	// Draw distances (0: no limit); the cull distance is the largest distance the primitive is drawn at.
	float MinDrawDistance = 0.0f;
	float LDMaxDrawDistance = 0.0f;
	bool bRenderInMainPass = true;
	bool bRenderInDepthPass = true;
	bool bUseAsOccluder = false;
	int32 CustomDepthStencilValue = 0;
	std::vector<float> CustomPrimitiveData;
	// Hit events (OnComponentHit, NotifyHit) are sent for blocking sweeps of or into this component.
	bool bNotifyRigidBodyCollision = false;

	// ---- Collision ----
	void SetCollisionEnabled(ECollisionEnabled::Type NewType);
	ECollisionEnabled::Type GetCollisionEnabled() const;
	bool IsCollisionEnabled() const { return GetCollisionEnabled() != ECollisionEnabled::NoCollision; }
	bool IsQueryCollisionEnabled() const { return CollisionEnabledHasQuery(GetCollisionEnabled()); }
	void SetCollisionObjectType(ECollisionChannel Channel) { ObjectType = Channel; }
	ECollisionChannel GetCollisionObjectType() const { return ObjectType; }
	void SetCollisionResponseToAllChannels(ECollisionResponse NewResponse);
	void SetCollisionResponseToChannel(ECollisionChannel Channel, ECollisionResponse NewResponse);
	ECollisionResponse GetCollisionResponseToChannel(ECollisionChannel Channel) const;
	// Known profiles: "NoCollision", "BlockAll", "BlockAllDynamic", "OverlapAll", "OverlapAllDynamic", "Pawn",
	// "Custom" (keeps the current settings). An unknown name is logged and changes nothing but the name.
	void SetCollisionProfileName(const std::string& InCollisionProfileName, bool bUpdateOverlaps = true);
	const std::string& GetCollisionProfileName() const { return CollisionProfileName; }
	void SetGenerateOverlapEvents(bool bInGenerateOverlapEvents);
	bool GetGenerateOverlapEvents() const { return bGenerateOverlapEvents; }
	void SetNotifyRigidBodyCollision(bool bNewNotifyRigidBodyCollision) { bNotifyRigidBodyCollision = bNewNotifyRigidBodyCollision; }

	// The simple shape of this primitive in its own space (unscaled), or false when it has none (meshes).
	virtual bool GetCollisionShape(FCollisionShape& OutShape) const { return false; }
	// The shapes a blocking sweep inside QueryBox (world space) may hit: by default the component's own shape at its
	// transform. Mesh components that collide add boxes for the parts of their geometry near the query.
	virtual void GetCollisionElements(const FBox& QueryBox, std::vector<FCollisionElement>& OutElements) const;
	// True when both would register an overlap: both query-enabled, neither ignores the other's object type.
	bool CanOverlapWith(const UPrimitiveComponent* Other) const;
	// Shape test against another primitive at their current transforms (false when either has no shape).
	bool ComponentOverlapComponent(const UPrimitiveComponent* Other) const;

	// ---- Overlaps (state of the last update; the world updates it once per frame) ----
	void GetOverlappingComponents(std::vector<UPrimitiveComponent*>& OutOverlappingComponents) const;
	void GetOverlappingActors(std::vector<AActor*>& OverlappingActors, UClass* ClassFilter = nullptr) const;
	bool IsOverlappingComponent(const UPrimitiveComponent* OtherComp) const;
	bool IsOverlappingActor(const AActor* Other) const;
	// Brings this component's overlaps up to date now (events fire as in the frame update).
	void UpdateOverlaps();

	// ---- Visibility and materials ----
	void SetCastShadow(bool NewCastShadow);
	void SetCullDistance(float NewCullDistance) { LDMaxDrawDistance = NewCullDistance > 0.0f ? NewCullDistance : 0.0f; }
	void SetCustomPrimitiveDataFloat(int32 DataIndex, float Value);
	virtual int32 GetNumMaterials() const { return 0; }
	virtual UMaterialInterface* GetMaterial(int32 ElementIndex) const { return nullptr; }
	virtual void SetMaterial(int32 ElementIndex, UMaterialInterface* Material) {}
	virtual int32 GetMaterialIndex(const std::string& MaterialSlotName) const { return INDEX_NONE; }
	virtual std::vector<std::string> GetMaterialSlotNames() const { return {}; }
	virtual bool IsMaterialSlotNameValid(const std::string& MaterialSlotName) const { return false; }

	// ---- Render ----
	// The renderer's representation; the base has none. Called by the scene on the game thread.
	virtual FPrimitiveSceneProxy* CreateSceneProxy() { return nullptr; }
	virtual bool ShouldCreateRenderState() const override { return true; }

	virtual FBoxSphereBounds CalcBounds(const FTransform& LocalToWorld) const override;
	virtual void OnRegister() override;
	virtual void OnUnregister() override;
	virtual void OnVisibilityChanged() override;
	virtual void OnHiddenInGameChanged() override;

	// Shape-vs-shape hit notification from a blocking sweep (calls the actor's NotifyHit and the delegates).
	void DispatchBlockingHit(AActor& Owner, const FHitResult& BlockingHit);

protected:
	virtual void CreateRenderState_Concurrent() override;
	virtual void DestroyRenderState_Concurrent() override;
	virtual void SendRenderTransform_Concurrent() override;
	virtual bool SweepMove(const FVector& Delta, const FQuat& NewRotation, FHitResult& OutHit) override;
	virtual void OnBlockingSweep(const FHitResult& Hit) override;
	virtual void OnComponentTransformChanged(EUpdateTransformFlags UpdateTransformFlags, ETeleportType Teleport) override;

private:
	friend class FWorldOverlaps;

	std::string CollisionProfileName = "BlockAllDynamic";
	ECollisionEnabled::Type CollisionEnabled = ECollisionEnabled::QueryAndPhysics;
	ECollisionChannel ObjectType = ECC_WorldDynamic;
	std::array<ECollisionResponse, ECC_MAX> Responses;
	bool bGenerateOverlapEvents = true;
	// Current overlaps, kept by FWorldOverlaps.
	std::vector<TWeakObjectPtr<UPrimitiveComponent>> OverlappingComponents;
};
