// The whole animation runtime: skeletons, skeletal meshes, sequences, composites, pose evaluation and the
// skeletal mesh component.
#pragma once

#include "AlphaBlend.h"
#include "AnimComposite.h"
#include "AnimNotify.h"
#include "AnimSequence.h"
#include "AnimSequenceBase.h"
#include "AnimationRuntime.h"
#include "BlendedCurve.h"
#include "BoneContainer.h"
#include "CompactPose.h"
#include "PhysicsAsset.h"
#include "ReferenceSkeleton.h"
#include "SkeletalMesh.h"
#include "SkeletalMeshComponent.h"
#include "SkeletalMeshRenderData.h"
#include "SkeletalMeshSocket.h"
#include "Skeleton.h"
#include "SkinWeightVertexBuffer.h"
