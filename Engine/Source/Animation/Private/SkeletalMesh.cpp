#include "SkeletalMesh.h"

#include "AnimationNames.h"
#include "SkeletalMeshSocket.h"
#include "Skeleton.h"

IMPLEMENT_CLASS(USkeletalMesh);

FSkeletalMeshRenderData& USkeletalMesh::GetOrCreateRenderData()
{
	if (!RenderData)
	{
		RenderData = std::make_unique<FSkeletalMeshRenderData>();
	}
	return *RenderData;
}

USkeletalMeshSocket* USkeletalMesh::AddSocket(const std::string& SocketName, const std::string& BoneName, const FTransform& Relative)
{
	USkeletalMeshSocket* Socket = NewObject<USkeletalMeshSocket>(this);
	if (Socket == nullptr)
	{
		return nullptr;
	}
	Socket->SocketName = SocketName;
	Socket->BoneName = BoneName;
	Socket->RelativeLocation = Relative.GetTranslation();
	Socket->RelativeRotation = Relative.Rotator();
	Socket->RelativeScale = Relative.GetScale3D();
	Sockets.push_back(Socket);
	return Socket;
}

USkeletalMeshSocket* USkeletalMesh::FindSocket(const std::string& SocketName) const
{
	for (USkeletalMeshSocket* Socket : Sockets)
	{
		if (Socket != nullptr && AnimationNames::Equal(Socket->SocketName, SocketName))
		{
			return Socket;
		}
	}
	return Skeleton ? Skeleton->FindSocket(SocketName) : nullptr;
}
