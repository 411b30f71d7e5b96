/*
 * Creates sockets under a given owner and finds them by name ignoring case; meshes and skeletons
 * both keep their sockets this way.
 */
#include "SkeletalMeshSocketList.h"

#include "AnimationNames.h"
#include "SkeletalMeshSocket.h"

USkeletalMeshSocket* FSkeletalMeshSocketList::Add(UObject* Owner, const std::string& SocketName, const std::string& BoneName,
	const FTransform& Relative)
{
	USkeletalMeshSocket* Socket = NewObject<USkeletalMeshSocket>(Owner);
	// A failed creation leaves the list unchanged.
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

USkeletalMeshSocket* FSkeletalMeshSocketList::Find(const std::string& SocketName) const
{
	for (USkeletalMeshSocket* Socket : Sockets)
	{
		// With duplicate names, the socket that was added first is found.
		if (Socket != nullptr && AnimationNames::Equal(Socket->SocketName, SocketName))
		{
			return Socket;
		}
	}
	return nullptr;
}
