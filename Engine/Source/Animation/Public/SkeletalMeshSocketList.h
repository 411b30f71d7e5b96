// The sockets of a skeleton or of a skeletal mesh, in the order they were added: each made with the asset that
// holds the list as its outer, found by name ignoring case. Game thread, as the assets that hold it.
#pragma once

#include "CoreMinimal.h"
#include "Math/Transform.h"

#include <string>
#include <vector>

class UObject;
class USkeletalMeshSocket;

class FSkeletalMeshSocketList
{
public:
	// Null when the socket cannot be made.
	USkeletalMeshSocket* Add(UObject* Owner, const std::string& SocketName, const std::string& BoneName, const FTransform& Relative);
	// The first socket of that name (ignoring case), or null.
	USkeletalMeshSocket* Find(const std::string& SocketName) const;
	const std::vector<USkeletalMeshSocket*>& Get() const { return Sockets; }

private:
	std::vector<USkeletalMeshSocket*> Sockets;
};
