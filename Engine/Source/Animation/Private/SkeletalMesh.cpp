/*
 * Gives a skeletal mesh its sockets and its render data, which is created on first request.
 */
#include "SkeletalMesh.h"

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
	return Sockets.Add(this, SocketName, BoneName, Relative);
}

USkeletalMeshSocket* USkeletalMesh::FindSocket(const std::string& SocketName) const
{
	// The mesh's own sockets win, so a mesh can replace a skeleton socket of the same name.
	if (USkeletalMeshSocket* Own = Sockets.Find(SocketName))
	{
		return Own;
	}
	return Skeleton ? Skeleton->FindSocket(SocketName) : nullptr;
}
