/*
 * Bakes a small animation collection in many configurations and checks the resulting tables,
 * bounds, bone indices and render objects against values worked out separately. The fixture builds
 * fresh assets for a test, the test changes settings on the collection, and PostLoad then does the
 * bake, so settings have to be in place before that call. Expected matrices come from glm and
 * expected half floats from the compiler, so that an error in the engine-side maths cannot hide in
 * both sides of a comparison. Frame numbers are absolute throughout: frame 0 is the reference
 * pose, then come the sequences, then the reserved regions.
 */
#include "TroupeTestAssets.h"
#include "TroupeTestWorld.h"

#include "AnimationRuntime.h"
#include "CompactPose.h"
#include "Logging/LogMacros.h"
#include "Math/Float16.h"
#include "PhysicsAsset.h"
#include "RenderCommands.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace TroupeTestAssets;

namespace
{
// The engine transform as a column-vector glm matrix: translate * rotate * scale.
glm::dmat4 ToGlm(const FTransform& Transform)
{
	// glm's quaternion constructor takes W first, while the engine type is read by member name, so
	// the order of the arguments matters here.
	const FQuat& Q = Transform.GetRotation();
	const glm::dquat Rotation(Q.W, Q.X, Q.Y, Q.Z);
	const FVector& T = Transform.GetTranslation();
	const FVector& S = Transform.GetScale3D();
	glm::dmat4 Result = glm::mat4_cast(Rotation);
	for (int32 Axis = 0; Axis < 3; ++Axis)
	{
		// Scaling the columns of the rotation is the same as multiplying by a scale matrix on the
		// right, so scale acts first. This has to happen before column 3 receives the translation,
		// which must stay unscaled.
		Result[Axis] *= (Axis == 0 ? S.X : (Axis == 1 ? S.Y : S.Z));
	}
	Result[3] = glm::dvec4(T.X, T.Y, T.Z, 1.0);
	return Result;
}

// Component-space matrices of a local pose, composed independently of the engine code.
std::vector<glm::dmat4> ComponentSpace(const FBoneContainer& Container, const std::vector<FTransform>& Local)
{
	std::vector<glm::dmat4> Result(Local.size());
	for (size_t Bone = 0; Bone < Local.size(); ++Bone)
	{
		const int32 Parent = Container.GetParentIndices()[Bone];
		// With column vectors the parent goes on the left. The parent's entry is read from the
		// same array, so parents must come before their children in the bone order.
		Result[Bone] = Parent < 0 ? ToGlm(Local[Bone]) : Result[static_cast<size_t>(Parent)] * ToGlm(Local[Bone]);
	}
	return Result;
}

// The twelve stored values of the skinning matrix: row r of the column-vector matrix, which is column r of the
// row-vector FMatrix.
std::array<double, 12> ExpectedRows(const glm::dmat4& Component, const glm::dmat4& Reference)
{
	// Multiplying by the inverse reference first takes a vertex out of the reference pose, so a
	// bone that still stands in its reference pose gives the identity.
	const glm::dmat4 Skinning = Component * glm::inverse(Reference);
	std::array<double, 12> Rows{};
	for (int32 Row = 0; Row < 3; ++Row)
	{
		for (int32 Column = 0; Column < 4; ++Column)
		{
			// glm indexes by column and then row. Row 1, column 3, the Y translation, therefore
			// lands in value 1 * 4 + 3 = 7.
			Rows[static_cast<size_t>(Row * 4 + Column)] = Skinning[Column][Row];
		}
	}
	return Rows;
}

// The cast lets the compiler round to half precision, giving a reference that shares no code with
// FFloat16. The bits are copied out with memcpy because reading them through a pointer of another
// type would be undefined.
uint16 CompilerHalf(float Value)
{
	const _Float16 Half = static_cast<_Float16>(Value);
	uint16 Bits;
	std::memcpy(&Bits, &Half, 2);
	return Bits;
}

class TroupeBakeTest : public ::testing::Test
{
protected:
	// Members are initialised in declaration order: Assets is built inside Outer, and Collection
	// is taken from Assets, so these three lines cannot be reordered.
	FTestOuter Outer;
	FTroupeTestAssets Assets = FTroupeTestAssets::Build(Outer.Get(), false);
	UTroupeAnimCollection* Collection = Assets.Collection;

	// Can be called repeatedly on the same collection to bake again with changed settings. A
	// failed ASSERT leaves this helper but not the calling test, which carries on with its next
	// line.
	void Bake()
	{
		Collection->PostLoad();
		ASSERT_TRUE(Collection->IsAnimationDataReady());
	}

	// The local pose the baker samples for sequence entry Entry at its Frame-th frame.
	std::vector<FTransform> SampledPose(size_t Entry, int32 Frame) const
	{
		const FTroupeSequenceDef& Def = Collection->Sequences[Entry];
		FCompactPose Pose(Collection->GetBoneContainer());
		FBlendedCurve Curve;
		FAnimExtractContext Context;
		// Reads the baked frequency, so a bake must have run first. The reciprocal is taken in
		// float and then widened, which keeps the sample time at float accuracy; frame 30 at 60
		// samples a second gives about 0.5 seconds.
		Context.CurrentTime = static_cast<double>(Frame) * (1.0f / static_cast<float>(Def.BakedSampleFrequency));
		static_cast<const UAnimSequence*>(Def.Sequence)->GetBonePose(Pose, Curve, Context);
		return Pose.GetBones();
	}
};
} // namespace

TEST_F(TroupeBakeTest, SequencesAreNumberedBehindTheReferenceFrame)
{
	Bake();
	struct FExpected
	{
		int32 First;
		int32 Count;
	};
	// Each first frame is the previous one plus its count: 1 + 61 = 62, 62 + 31 = 93, 93 + 121 =
	// 214. The last sequence has a single frame, which brings the total with frame 0 to 215.
	const std::vector<FExpected> Expected = {{1, 61}, {62, 31}, {93, 121}, {214, 1}};
	for (size_t Entry = 0; Entry < Expected.size(); ++Entry)
	{
		EXPECT_EQ(Collection->Sequences[Entry].AnimationFrameIndex, Expected[Entry].First) << Entry;
		EXPECT_EQ(Collection->Sequences[Entry].AnimationFrameCount, Expected[Entry].Count) << Entry;
	}
	EXPECT_EQ(Collection->FrameCountSequences, 215);
	// The 100 extra frames are the default transition reserve, placed behind the sequence frames.
	EXPECT_EQ(Collection->TotalFrameCount, 215 + 100);
	EXPECT_EQ(Collection->RenderBoneCount, 7);
	EXPECT_EQ(Collection->AnimationBoneCount, 8);
	// A half-precision matrix is twelve values of two bytes, hence 24. With 7 render bones and 315
	// frames the table takes 52920 bytes.
	EXPECT_EQ(Collection->TotalAnimationBufferSize, 24 * 7 * 315);
	EXPECT_EQ(Collection->GetAnimationBuffer().GetSizeBytes(), 24 * 7 * 315);
	EXPECT_EQ(Collection->GetTransitionHashBucketCount(), 16u);
}

TEST_F(TroupeBakeTest, TableSizeFollowsPrecisionAndReservedRegions)
{
	struct FCase
	{
		bool bHighPrecision;
		int32 MaxTransitionPose;
		int32 MaxDynamicPose;
		int32 TotalFrames;
		int32 Bytes;
	};
	// High precision doubles a matrix from 24 to 48 bytes. A dynamic pose takes two frames where a
	// transition pose takes one, so the third case has 215 + 10 + 2 * 3 = 231 frames.
	for (const FCase& Case : std::vector<FCase>{{true, 0, 0, 215, 48 * 7 * 215}, {false, 0, 0, 215, 24 * 7 * 215},
			 {false, 10, 3, 231, 24 * 7 * 231}, {true, 2000, 0, 2215, 48 * 7 * 2215}})
	{
		Collection->bHighPrecision = Case.bHighPrecision;
		Collection->MaxTransitionPose = Case.MaxTransitionPose;
		Collection->MaxDynamicPose = Case.MaxDynamicPose;
		// The same collection is baked for each case, so this also checks that a new bake replaces
		// the earlier sizes instead of adding to them.
		Bake();
		EXPECT_EQ(Collection->TotalFrameCount, Case.TotalFrames);
		EXPECT_EQ(Collection->TotalAnimationBufferSize, Case.Bytes);
		EXPECT_EQ(Collection->GetAnimationBuffer().GetNumMatrices(), static_cast<int64>(Case.TotalFrames) * 7);
		// The frame bits have one entry for a dynamic pose, although such a pose occupies two
		// frames in the table.
		EXPECT_EQ(Collection->GetDynamicPoseFrameBits().size(), static_cast<size_t>(Case.MaxDynamicPose));
		// After the object's own size is taken off, exactly the animation table remains, so bone
		// index buffers and bounds are not part of the reported size.
		EXPECT_EQ(Collection->GetResourceSizeBytes() - static_cast<int64>(sizeof(UTroupeAnimCollection)), Case.Bytes);
	}
}

TEST_F(TroupeBakeTest, RenderBonesAreTheSkeletonBonesSomeLODNeeds)
{
	Bake();
	EXPECT_EQ(Collection->GetRenderBones(), (std::vector<uint16>{0, 1, 2, 3, 4, 5, 6}));
	// This map is indexed by skeleton bone and has eight entries. The last bone is used by no mesh
	// LOD here and so has no place in the table.
	EXPECT_EQ(Collection->GetSkeletonBoneToRenderBone(), (std::vector<int32>{0, 1, 2, 3, 4, 5, 6, INDEX_NONE}));
	// From base LOD 1 the body needs only four bones, the hat two of them.
	Collection->Meshes[0].BaseLOD = 1;
	Bake();
	// The list holds skeleton indices in packed order: skeleton bone 5 is now render bone 3. Code
	// that indexes the table must go through this mapping, because the two numberings differ as
	// soon as a bone is left out.
	EXPECT_EQ(Collection->GetRenderBones(), (std::vector<uint16>{0, 1, 3, 5}));
}

TEST_F(TroupeBakeTest, HighPrecisionMatricesMatchAnIndependentComposition)
{
	// Full floats are compared here so that the tolerance does not have to cover half-precision
	// rounding, which has a test of its own.
	Collection->bHighPrecision = true;
	Bake();
	const FTroupeAnimationBuffer& Table = Collection->GetAnimationBuffer();
	const std::vector<glm::dmat4> Reference =
		ComponentSpace(Collection->GetBoneContainer(), Collection->GetBoneContainer().GetRefPoseArray());
	// The fourth sequence is left out because it has one frame, and the loop below also reads
	// frame 1.
	for (size_t Entry = 0; Entry < 3; ++Entry)
	{
		const FTroupeSequenceDef& Def = Collection->Sequences[Entry];
		// First, second, middle and last frame; for the 61-frame sequence these are 0, 1, 30 and
		// 60.
		for (const int32 Frame : {0, 1, Def.AnimationFrameCount / 2, Def.AnimationFrameCount - 1})
		{
			const std::vector<glm::dmat4> Component = ComponentSpace(Collection->GetBoneContainer(), SampledPose(Entry, Frame));
			for (int32 RenderBone = 0; RenderBone < Collection->RenderBoneCount; ++RenderBone)
			{
				// The composed poses are indexed by skeleton bone and the table by render bone, so
				// both numbers are needed.
				const uint16 Bone = Collection->GetRenderBones()[static_cast<size_t>(RenderBone)];
				const std::array<double, 12> Expected = ExpectedRows(Component[Bone], Reference[Bone]);
				float Stored[12];
				// Matrices lie frame by frame with the render bones side by side. Frame 15 of the
				// second sequence, render bone 3, is matrix (62 + 15) * 7 + 3 = 542.
				Table.GetMatrix(static_cast<int64>(Def.AnimationFrameIndex + Frame) * Collection->RenderBoneCount + RenderBone, Stored);
				for (size_t Value = 0; Value < 12; ++Value)
				{
					EXPECT_NEAR(Stored[Value], Expected[Value], 2e-4) << "entry " << Entry << " frame " << Frame << " bone " << Bone;
				}
			}
		}
	}
	// Frame 0 and the reserved regions show the reference pose.
	for (const int64 Frame : {int64(0), int64(Collection->FrameCountSequences), int64(Collection->TotalFrameCount - 1)})
	{
		float Stored[12];
		Table.GetMatrix(Frame * Collection->RenderBoneCount + 3, Stored);
		const float Identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
		// A byte comparison is stricter than comparing floats: a negative zero in place of a zero
		// would fail. The frames looked at are 0, 215 and 314.
		EXPECT_EQ(std::memcmp(Stored, Identity, sizeof(Stored)), 0) << Frame;
	}
}

TEST_F(TroupeBakeTest, HalfPrecisionIsTheCompilersRoundToNearestEven)
{
	Collection->bHighPrecision = true;
	Bake();
	// This has to be a copy, since the second bake replaces the table's contents. The
	// half-precision data below can be a reference because no bake follows it.
	const std::vector<uint8> Full = Collection->GetAnimationBuffer().GetData();
	Collection->bHighPrecision = false;
	Bake();
	const std::vector<uint8>& Half = Collection->GetAnimationBuffer().GetData();
	ASSERT_EQ(Full.size(), Half.size() * 2);
	for (size_t Value = 0; Value < Half.size() / 2; ++Value)
	{
		float Source;
		uint16 Stored;
		std::memcpy(&Source, Full.data() + Value * 4, 4);
		std::memcpy(&Stored, Half.data() + Value * 2, 2);
		// Values are matched by position: the float at byte Value * 4 belongs to the half at byte
		// Value * 2. The check is fatal so that one wrong rounding rule does not print thousands
		// of failures.
		ASSERT_EQ(Stored, CompilerHalf(Source)) << "value " << Value << " = " << Source;
	}
	// The conversion's edges, against the compiler.
	for (const float Edge :
		{0.0f, -0.0f, 1.0f, 65504.0f, 65519.99f, 65520.0f, 1e9f, -1e9f, 6.1035156e-05f, 5.9604645e-08f, 2.9802322e-08f, 2.9802326e-08f,
			1.00048828125f, 1.000732421875f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()})
	{
		// 65504 is the largest finite half; 65520 lies midway to the next step and becomes
		// infinity, while 65519.99 still rounds down. At the small end 2.9802322e-08 is half the
		// smallest subnormal and ties to zero, and the next float above it rounds up.
		// 1.00048828125 is a tie that goes to the even value 1.0, and 1.000732421875 is past the
		// midpoint and rounds up.
		EXPECT_EQ(FFloat16::FloatToHalfBits(Edge), CompilerHalf(Edge)) << Edge;
	}
	// NaN is checked by a round trip instead of by bits, because its payload may differ between
	// two correct conversions.
	EXPECT_TRUE(std::isnan(FFloat16::HalfBitsToFloat(FFloat16::FloatToHalfBits(std::numeric_limits<float>::quiet_NaN()))));
}

TEST_F(TroupeBakeTest, CachedBonesFollowTheNamedBonesOnce)
{
	Collection->BonesToCache = {"head", "hand_r", "no_such_bone"};
	// Bone names match without regard to case, so this names the same bone as "head" and must not
	// add a second entry.
	Collection->AddBoneToCache("HEAD");
	Collection->bCachePhysicsAssetBones = true;
	Bake();
	// Physics bodies on head, spine and pelvis add spine and pelvis; head stays once.
	EXPECT_EQ(Collection->GetCachedBones(), (std::vector<uint16>{3, 6, 2, 1}));
	const std::vector<FTransform> Pose = SampledPose(1, 10);
	std::vector<FTransform> Component;
	FAnimationRuntime::FillUpComponentSpaceTransforms(Collection->GetBoneContainer().GetParentIndices(), Pose, Component);
	// The lookup takes a skeleton bone and an absolute frame, here 62 + 10 = 72. Passing the frame
	// within the sequence would read the pose of another sequence.
	const FTransform3f* Cached = Collection->GetCachedBoneTransform(6, Collection->Sequences[1].AnimationFrameIndex + 10);
	ASSERT_NE(Cached, nullptr);
	EXPECT_TRUE(FVector(Cached->GetTranslation()).Equals(Component[6].GetTranslation(), 1e-3));
	// Three ways to miss: a bone that is not cached, a frame one past the end, and a negative
	// bone. Each returns null, so callers have to test the pointer.
	EXPECT_EQ(Collection->GetCachedBoneTransform(7, 10), nullptr);
	EXPECT_EQ(Collection->GetCachedBoneTransform(3, Collection->TotalFrameCount), nullptr);
	EXPECT_EQ(Collection->GetCachedBoneTransform(-1, 0), nullptr);
	// Frame 0 holds the reference pose; reserved frames the identity.
	EXPECT_TRUE(FVector(Collection->GetCachedBoneTransform(3, 0)->GetTranslation())
					.Equals(Collection->GetRefPoseComponentSpace()[3].GetTranslation(), 1e-3));
	EXPECT_EQ(Collection->GetCachedBoneTransform(3, Collection->FrameCountSequences)->GetTranslation(), FVector3f(0.0f, 0.0f, 0.0f));
}

TEST_F(TroupeBakeTest, CurvesAreBakedInPairs)
{
	// Five names give six curves, because the count is rounded up to a whole pair. A repeated name
	// keeps its own slot, unlike a repeated bone, so that slot numbers keep matching the positions
	// in this list.
	Collection->CurvesToCache = {"Blink", "Smile", "Missing", "blink", "Other"};
	Bake();
	const FTroupeCurveBuffer* Curves = Collection->GetCurveBuffer();
	ASSERT_NE(Curves, nullptr);
	EXPECT_EQ(Collection->GetCurveCount(), 6);
	const FTroupeSequenceDef& Wave = Collection->Sequences[2];
	for (const int32 Frame : {0, 30, 120})
	{
		const int64 F = Wave.AnimationFrameIndex + Frame;
		// Wave is sampled 60 times a second, so frame 120 is at 2 seconds and the first curve
		// there is expected to be 1.0.
		const float Time = static_cast<float>(Frame) / 60.0f;
		EXPECT_NEAR(Curves->GetValue(F, 0), Time / 2.0f, 1e-3);
		EXPECT_NEAR(Curves->GetValue(F, 1), 0.5f, 1e-3);
		// Slot 2 belongs to a name that the sequence does not have and slot 5 is the padding; both
		// must read as exact zeros.
		EXPECT_EQ(Curves->GetValue(F, 2), 0.0f);
		EXPECT_NEAR(Curves->GetValue(F, 3), Time / 2.0f, 1e-3);
		EXPECT_EQ(Curves->GetValue(F, 5), 0.0f);
	}
	EXPECT_EQ(Curves->GetValue(Collection->Sequences[0].AnimationFrameIndex + 5, 1), 0.0f) << "Idle has no curves";
}

TEST_F(TroupeBakeTest, BoundsAreGrownAndCanBeBorrowed)
{
	Collection->Meshes[0].BoundExtent = FVector3f(1.0f, 1.0f, 1.0f);
	// The hat takes its bounds from mesh 0, the body, instead of computing them.
	Collection->Meshes[1].OwningBoundMeshIndex = 0;
	Bake();
	const FTroupeMeshDef& Body = Collection->Meshes[0];
	const FTroupeMeshDef& Hat = Collection->Meshes[1];
	// Bounds cover the reference frame and the sequence frames, 215 in all; the 100 reserved
	// frames have no entry.
	ASSERT_EQ(Body.FrameBounds.size(), 215u);
	EXPECT_EQ(Body.FrameBoundsView.data(), Body.FrameBounds.data());
	EXPECT_FALSE(Body.BoundsBox.IsEmpty());
	EXPECT_GT(Body.MinBoundsRadius, 0.0f);
	EXPECT_LT(Body.MinBoundsRadius, std::numeric_limits<float>::max());
	for (const FTroupeFrameBounds& Frame : Body.FrameBounds)
	{
		// The box for the whole mesh has to enclose the box of every frame. The small slack allows
		// for float rounding when centre and extent are turned back into corners.
		EXPECT_GE(Frame.Center.X - Frame.Extent.X, Body.BoundsBox.Min.X - 1e-3f);
		EXPECT_LE(Frame.Center.Z + Frame.Extent.Z, Body.BoundsBox.Max.Z + 1e-3f);
		EXPECT_GE(Frame.Extent.X, 1.0f) << "the margin is added on every side";
	}
	EXPECT_TRUE(Hat.FrameBounds.empty());
	// Borrowing shares the storage: the hat's view points into the body's array, so that array
	// must stay in place while the view is in use.
	EXPECT_EQ(Hat.FrameBoundsView.data(), Body.FrameBounds.data());
	EXPECT_EQ(Hat.MinBoundsRadius, Body.MinBoundsRadius);
	EXPECT_EQ(Hat.BoundsBox.Max.Z, Body.BoundsBox.Max.Z);
	// The collection reports half sizes, so its Z extent is half the height of the body's box.
	EXPECT_EQ(Collection->GetBoundsExtent().Z, (Body.BoundsBox.Max.Z - Body.BoundsBox.Min.Z) * 0.5f);

	Collection->bDontGenerateBounds = true;
	Bake();
	// Without generated bounds the list for single frames is empty, but the box and the radius
	// must still hold usable values.
	EXPECT_TRUE(Collection->Meshes[0].FrameBounds.empty());
	EXPECT_FALSE(Collection->Meshes[0].BoundsBox.IsEmpty());
	EXPECT_LT(Collection->Meshes[0].MinBoundsRadius, std::numeric_limits<float>::max());
}

TEST_F(TroupeBakeTest, InvalidBoundOwnersMeanTheMeshKeepsItsOwnBounds)
{
	// An owner index outside the list (or a loop) used to leave allocated but never filled bounds behind.
	for (const int8 Owner : {int8(5), int8(-7), int8(1), int8(127)})
	{
		Collection->Meshes[1].OwningBoundMeshIndex = Owner;
		// Index 1 makes the hat its own owner, and in that case the body points at the hat as
		// well. The other values lie outside the two-entry list, above or below it.
		Collection->Meshes[0].OwningBoundMeshIndex = Owner == 1 ? 1 : -1;
		Bake();
		const FTroupeMeshDef& Hat = Collection->Meshes[1];
		ASSERT_EQ(Hat.FrameBounds.size(), 215u) << int(Owner);
		EXPECT_EQ(Hat.FrameBoundsView.data(), Hat.FrameBounds.data()) << int(Owner);
		EXPECT_FALSE(Hat.BoundsBox.IsEmpty()) << int(Owner);
		// Frame 100 lies inside the third sequence, so a list that was sized but filled only at
		// its start would be noticed.
		EXPECT_GT(Hat.FrameBounds[100].Extent.X, 0.0f) << int(Owner);
	}
}

TEST_F(TroupeBakeTest, PhysicsShapesAreTaggedWithTheirBones)
{
	Bake();
	const FTroupeMeshDef& Body = Collection->Meshes[0];
	ASSERT_EQ(Body.PhysicsSpheres.size(), 1u);
	EXPECT_EQ(Body.PhysicsSpheres[0].BoneIndex, 3);
	EXPECT_EQ(Body.PhysicsSpheres[0].Radius, 12.0f);
	ASSERT_EQ(Body.PhysicsCapsules.size(), 1u);
	// The capsule's axis is its local Z. A roll of 90 degrees lays it along Y, so the ends are
	// expected 15 units to either side of the centre (0, 0, 15).
	const FVector HalfAxis = FQuat(FRotator(0.0, 0.0, 90.0)).RotateVector(FVector(0.0, 0.0, 15.0));
	EXPECT_TRUE(Body.PhysicsCapsules[0].Start.Equals(FVector(0.0, 0.0, 15.0) - HalfAxis, 1e-6));
	EXPECT_TRUE(Body.PhysicsCapsules[0].End.Equals(FVector(0.0, 0.0, 15.0) + HalfAxis, 1e-6));
	EXPECT_EQ(Body.PhysicsCapsules[0].BoneIndex, 2);
	ASSERT_EQ(Body.PhysicsBoxes.size(), 2u);
	EXPECT_EQ(Body.PhysicsBoxes[0].bOriented, 1);
	EXPECT_EQ(Body.PhysicsBoxes[0].Center, FVector(1.0, 2.0, 3.0));
	EXPECT_EQ(Body.PhysicsBoxes[0].Min, FVector(-15.0, -10.0, -5.0));
	EXPECT_EQ(Body.PhysicsBoxes[1].bOriented, 0);
	// A box without rotation has a zero Center and carries its position in the corners: Z from -10
	// to 0 puts its middle at -5. The oriented box above has a Center of its own.
	EXPECT_EQ(Body.PhysicsBoxes[1].Center, FVector::ZeroVector);
	EXPECT_EQ(Body.PhysicsBoxes[1].Min, FVector(-5.0, -5.0, -10.0));
	EXPECT_EQ(Body.PhysicsBoxes[1].Max, FVector(5.0, 5.0, 0.0));
	EXPECT_TRUE(Collection->Meshes[1].PhysicsBoxes.empty());
}

TEST_F(TroupeBakeTest, BoneIndicesAreRewrittenToRenderBones)
{
	Bake();
	EXPECT_FALSE(Collection->IsAsset());
	const FTroupeMeshData& Data = *Collection->Meshes[0].MeshLODData;
	ASSERT_EQ(Data.LODs.size(), 2u);
	const FTroupeBoneIndexVertexBuffer& LOD0 = Data.LODs[0].BoneIndexBuffer;
	EXPECT_FALSE(LOD0.Is16Bit());
	EXPECT_EQ(LOD0.GetMaxInfluences(), 4);
	// LOD 0 has two sections that share this buffer: vertices 0 to 5 and 6 to 10.
	EXPECT_EQ(LOD0.GetNumVertices(), 11);
	// Section 0 maps {pelvis, spine, head}; vertex v's k-th influence names bone map entry (v + k) % 3.
	const int32 SectionZero[3] = {1, 2, 3};
	const int32 SectionOne[3] = {4, 5, 6};
	for (int32 Vertex = 0; Vertex < 6; ++Vertex)
	{
		for (int32 Influence = 0; Influence < 4; ++Influence)
		{
			// The stored index is already resolved through the bone map. Vertex 4, influence 1
			// names entry 5 % 3 = 2, the head, which is render bone 3.
			EXPECT_EQ(LOD0.GetIndex(Vertex, Influence), static_cast<uint32>(SectionZero[(Vertex + Influence) % 3]));
		}
	}
	for (int32 Vertex = 6; Vertex < 11; ++Vertex)
	{
		for (int32 Influence = 0; Influence < 3; ++Influence)
		{
			// The pattern restarts with the section, so 6 is taken off first. Vertex 7, influence
			// 2 names entry 3 % 3 = 0, which is render bone 4.
			EXPECT_EQ(LOD0.GetIndex(Vertex, Influence), static_cast<uint32>(SectionOne[(Vertex - 6 + Influence) % 3]));
		}
		EXPECT_EQ(LOD0.GetIndex(Vertex, 3), 0u) << "the section uses three influences";
	}
	// Vertices times influences at one byte for an index: 44 for the body's LOD 0, and 12 and 4
	// for the other buffers, 60 bytes in total.
	EXPECT_EQ(Collection->TotalMeshBonesBufferSize, 11 * 4 + 6 * 2 + 4 * 1);
}

TEST_F(TroupeBakeTest, BoneIndexLookupsOutsideTheirTablesAreSkipped)
{
	// Skin weights naming a bone-map entry past the section's map, and a mesh bone with no skeleton bone, used to
	// read out of range or store -1.
	FSkeletalMeshLODRenderData& LOD = Assets.Body->GetResourceForRendering()->LODRenderData[0];
	// Entry 9 does not exist in a section map of three bones, so this influence cannot be
	// resolved.
	LOD.SkinWeightVertexBuffer.SetInfluence(0, 0, 9, 255);
	USkeletalMesh* Stranger = MakeMesh(Outer.Get(), Assets.Skeleton, {"root", "head"}, {{{{{"head", "root"}, 3, 2}}, 2}});
	Stranger->GetMutableRefSkeleton().AddBone("not_in_skeleton", 0, FTransform::Identity);
	// The bone added to the mesh after the skeleton was made is mesh bone 2. It becomes entry 2 of
	// the map, and the influence set below refers to it: the map lookup succeeds but the skeleton
	// has no such bone.
	Stranger->GetResourceForRendering()->LODRenderData[0].RenderSections[0].BoneMap.push_back(2);
	Stranger->GetResourceForRendering()->LODRenderData[0].SkinWeightVertexBuffer.SetInfluence(1, 1, 2, 255);
	FTroupeMeshDef Def;
	Def.Mesh = Stranger;
	Collection->Meshes.push_back(Def);
	FLogCapture Capture;
	Bake();
	EXPECT_EQ(Collection->Meshes[0].MeshLODData->LODs[0].BoneIndexBuffer.GetIndex(0, 0), 0u);
	// The neighbouring influence of the same vertex is untouched: entry (0 + 1) % 3 is the spine,
	// render bone 2.
	EXPECT_EQ(Collection->Meshes[0].MeshLODData->LODs[0].BoneIndexBuffer.GetIndex(0, 1), 2u);
	EXPECT_EQ(Collection->Meshes[2].MeshLODData->LODs[0].BoneIndexBuffer.GetIndex(1, 1), 0u);
	EXPECT_EQ(Capture.Count("name no render bone"), 2);
}

TEST_F(TroupeBakeTest, LargeSkeletonsUseSixteenBitIndicesAndBakeEveryBone)
{
	// 3000 render bones: more than a 2048-matrix scratch could hold in the half-precision path.
	USkeletalMesh* Large = MakeLargeMesh(Outer.Get(), 3000);
	UTroupeAnimCollection* Big = NewObject<UTroupeAnimCollection>(Outer.Get());
	Big->Skeleton = Large->GetSkeleton();
	FTroupeMeshDef Def;
	Def.Mesh = Large;
	Big->Meshes = {Def};
	UAnimSequence* Bend = MakeSequence(Outer.Get(), Big->Skeleton, "Bend", 0.1f, 3, {"bone_2999", "bone_1"});
	FTroupeSequenceDef Entry;
	Entry.Sequence = Bend;
	Entry.SampleFrequency = 10;
	Big->Sequences = {Entry};
	// Without reserved frames the last frame of the table belongs to the sequence. Otherwise the
	// final check would read a reserved frame, which holds the identity.
	Big->MaxTransitionPose = 0;
	// Bakes this collection directly, because the fixture's helper works on its own one.
	Big->PostLoad();
	ASSERT_TRUE(Big->IsAnimationDataReady());
	EXPECT_EQ(Big->RenderBoneCount, 3000);
	const FTroupeBoneIndexVertexBuffer& Indices = Big->Meshes[0].MeshLODData->LODs[0].BoneIndexBuffer;
	EXPECT_TRUE(Indices.Is16Bit()) << "256 or more skeleton bones need 16-bit indices";
	// 2999 does not fit in one byte, so a buffer of the wrong width would show up here as well.
	EXPECT_EQ(Indices.GetIndex(0, 0), 2999u);
	// The last bone of the last frame is written (not left as the identity).
	float Last[12];
	// The last matrix of the table is bone 2999 in the last frame. The sequence animates that
	// bone, so its matrix must differ from the identity.
	Big->GetAnimationBuffer().GetMatrix(static_cast<int64>(Big->TotalFrameCount) * 3000 - 1, Last);
	const float Identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
	EXPECT_NE(std::memcmp(Last, Identity, sizeof(Last)), 0);
}

TEST_F(TroupeBakeTest, SingularReferenceMatricesBecomeTheIdentity)
{
	// A zero scale makes the head's reference matrix singular; its inverse used to fill every frame with NaN.
	Assets.Skeleton->SetBoneRefPose(3, FTransform(FQuat::Identity, FVector(0.0, 0.0, 40.0), FVector(0.0, 1.0, 1.0)));
	Collection->bHighPrecision = true;
	FLogCapture Capture;
	Bake();
	EXPECT_TRUE(Capture.Contains("singular reference matrix"));
	for (int32 Frame = 0; Frame < Collection->TotalFrameCount; Frame += 7)
	{
		float Stored[12];
		// Reads the head's matrix in every seventh frame. The 7 in the index is the number of
		// render bones and has nothing to do with the step of the loop.
		Collection->GetAnimationBuffer().GetMatrix(static_cast<int64>(Frame) * 7 + 3, Stored);
		for (const float Value : Stored)
		{
			ASSERT_TRUE(std::isfinite(Value)) << Frame;
		}
	}
}

TEST_F(TroupeBakeTest, NonsensicalCountsAreClampedOrRefused)
{
	// A frequency of 0 or below used to give NaN sample times and negative frame counts.
	Collection->Sequences[1].SampleFrequency = 0;
	Collection->Sequences[2].SampleFrequency = -30;
	Collection->MaxTransitionPose = -5;
	Collection->MaxDynamicPose = -1;
	FLogCapture Capture;
	Bake();
	// Baking uses clamped values of its own; the asset keeps what content wrote (so a later bake, or a save,
	// sees the authored values).
	EXPECT_EQ(Collection->Sequences[1].BakedSampleFrequency, 1);
	EXPECT_EQ(Collection->Sequences[2].BakedSampleFrequency, 1);
	EXPECT_EQ(Collection->Sequences[1].SampleFrequency, 0);
	EXPECT_EQ(Collection->Sequences[2].SampleFrequency, -30);
	EXPECT_EQ(Collection->Sequences[1].AnimationFrameCount, 1);
	// At one sample a second the two-second Wave is sampled at 0, 1 and 2 seconds, which makes
	// three frames.
	EXPECT_EQ(Collection->Sequences[2].AnimationFrameCount, 3);
	EXPECT_EQ(Collection->MaxTransitionPose, -5);
	EXPECT_EQ(Collection->MaxDynamicPose, -1);
	EXPECT_EQ(Collection->GetBakedMaxTransitionPose(), 0);
	EXPECT_EQ(Collection->GetBakedMaxDynamicPose(), 0);
	// Both negative reserves count as zero, so no frames follow the sequences.
	EXPECT_EQ(Collection->TotalFrameCount, Collection->FrameCountSequences);
	EXPECT_GE(Capture.Count("treated as"), 3);

	// Sizes that do not fit in 32 bits fail the bake instead of wrapping into a small table.
	for (const auto& Oversize : std::vector<std::function<void()>>{
			 [&] { Collection->MaxTransitionPose = std::numeric_limits<int32>::max(); },
			 [&] { Collection->MaxDynamicPose = std::numeric_limits<int32>::max() / 2; },
			 [&] { Collection->MaxTransitionPose = 200000000; },
			 [&] { Collection->Sequences[0].SampleFrequency = std::numeric_limits<int32>::max(); },
		 })
	{
		FTestOuter CaseOuter;
		FTroupeTestAssets Fresh = FTroupeTestAssets::Build(CaseOuter.Get(), false);
		// The lambdas read Collection when they are called, so it must point at the new assets
		// before Oversize runs. Fresh assets keep one case's huge value out of the next.
		Collection = Fresh.Collection;
		Oversize();
		// The bake is expected to fail, so Bake, which asserts success, cannot be used. With
		// 200000000 transition poses the frame count still fits in 32 bits, but at 168 bytes a
		// frame the table would need about 33.6 billion bytes.
		Collection->PostLoad();
		EXPECT_FALSE(Collection->IsAnimationDataReady());
		EXPECT_EQ(Collection->TotalFrameCount, 0);
		EXPECT_EQ(Collection->GetAnimationBuffer().GetSizeBytes(), 0);
		// Fresh goes away at the end of this round, so the pointer must return to the fixture's
		// own collection.
		Collection = Assets.Collection;
	}
}

TEST_F(TroupeBakeTest, RenderDataGivesTypedViewsAndTheCollectionBlock)
{
	Collection->CurvesToCache = {"Blink"};
	Bake();
	const FTroupeAnimationBuffer& Table = Collection->GetAnimationBuffer();
	ASSERT_NE(Table.Buffer, nullptr);
	EXPECT_EQ(Table.Buffer->GetName(), "FTroupeAnimationBuffer");
	EXPECT_EQ(static_cast<uint32>(Table.Buffer->GetUsage()), 0x4108u);
	EXPECT_EQ(Table.View->GetFormat(), EPixelFormat::PF_FloatRGBA);
	// One view element holds four half floats, so a matrix takes three elements: 315 * 7 * 3 =
	// 6615.
	EXPECT_EQ(Table.View->GetNumElements(), static_cast<uint64>(Collection->TotalFrameCount) * 7 * 3);
	const FTroupeAnimCollectionUniformParams* Block = Collection->GetUniformBuffer().GetContents();
	ASSERT_NE(Block, nullptr);
	EXPECT_EQ(Block->BoneCount, 7u);
	// One curve name is padded to a pair, so shaders see a count of 2.
	EXPECT_EQ(Block->CurveCount, 2u);
	EXPECT_EQ(Block->FrameCountSequences, 215u);
	EXPECT_EQ(Block->MaxTransitionPose, 100u);
	EXPECT_EQ(Block->AnimationBuffer, Table.View.get());
	EXPECT_EQ(Block->CurveBuffer, Collection->GetCurveBuffer()->View.get());
	const FTroupeBoneIndexVertexBuffer& Indices = Collection->Meshes[0].MeshLODData->LODs[0].BoneIndexBuffer;
	EXPECT_EQ(Indices.VertexBuffer->GetName(), "FTroupeBoneIndexVertexBuffer");
	EXPECT_EQ(static_cast<uint32>(Indices.VertexBuffer->GetUsage()), 0x4101u);
	EXPECT_EQ(Indices.View->GetFormat(), EPixelFormat::PF_R8G8B8A8_UINT);
	// The LOD entry points at the mesh's own render data instead of copying it, so the mesh has to
	// outlive this pointer.
	EXPECT_EQ(Collection->Meshes[0].MeshLODData->LODs[1].RenderData, &Assets.Body->GetResourceForRendering()->LODRenderData[1]);

	Collection->CurvesToCache.clear();
	Bake();
	// Without curves the block still gets a valid view, the shared placeholder, while the count of
	// zero tells that there is nothing to read.
	EXPECT_EQ(Collection->GetUniformBuffer().GetContents()->CurveBuffer, GetPlaceholderBufferSRV());
	EXPECT_EQ(Collection->GetUniformBuffer().GetContents()->CurveCount, 0u);
}

TEST_F(TroupeBakeTest, WithoutRenderingTheCpuResultsStillExist)
{
	FRenderCommands::SetCanEverRender(false);
	Bake();
	// The switch is global, so it is turned back on before the checks. This line is reached even
	// if the bake fails, because a fatal failure inside Bake returns only from Bake.
	FRenderCommands::SetCanEverRender(true);
	EXPECT_EQ(Collection->GetAnimationBuffer().Buffer, nullptr);
	EXPECT_FALSE(Collection->GetUniformBuffer().IsValid());
	EXPECT_GT(Collection->GetAnimationBuffer().GetSizeBytes(), 0);
	EXPECT_NE(Collection->Meshes[0].MeshLODData, nullptr);
}

TEST_F(TroupeBakeTest, DestroyRenderDataReturnsToUnbaked)
{
	Bake();
	Collection->DestroyRenderData();
	// Both the tables and the results stored in the mesh definitions have to go, so that nothing
	// from the old bake can be taken for current data.
	EXPECT_FALSE(Collection->IsAnimationDataReady());
	EXPECT_EQ(Collection->TotalFrameCount, 0);
	EXPECT_EQ(Collection->RenderBoneCount, 0);
	EXPECT_EQ(Collection->GetAnimationBuffer().GetSizeBytes(), 0);
	EXPECT_TRUE(Collection->Meshes[0].FrameBounds.empty());
	EXPECT_TRUE(Collection->Meshes[0].BoundsBox.IsEmpty());
	EXPECT_TRUE(Collection->Meshes[0].PhysicsBoxes.empty());
	EXPECT_EQ(Collection->Meshes[0].MeshLODData, nullptr);
	EXPECT_EQ(Collection->GetCachedBoneTransform(3, 0), nullptr);
}

TEST_F(TroupeBakeTest, WithARenderThreadTablesAreMadeAndReleasedByCommands)
{
	ASSERT_TRUE(FRenderCommands::StartRenderingThread());
	std::vector<std::string> Commands;
	FRenderCommands::SetCommandObserver([&](const char* Name) { Commands.emplace_back(Name); });
	Collection->PostLoad();
	// The tables are initialised by queued commands. Flushing waits for them, and only then may
	// this thread read the command list and the views.
	FlushRenderingCommands();
	EXPECT_NE(std::find(Commands.begin(), Commands.end(), "InitAnimationBuffer"), Commands.end());
	ASSERT_TRUE(Collection->GetUniformBuffer().IsValid());
	EXPECT_EQ(Collection->GetUniformBuffer().GetContents()->AnimationBuffer, Collection->GetAnimationBuffer().View.get());
	// A second bake waits for the rendering side to let go of the first tables.
	Collection->MaxTransitionPose = 10;
	Collection->PostLoad();
	FlushRenderingCommands();
	// The new buffer has 215 + 10 = 225 frames of 168 bytes, 37800 bytes, which shows that the
	// first one was replaced.
	EXPECT_EQ(Collection->GetAnimationBuffer().Buffer->GetSize(), static_cast<uint64>(Collection->TotalAnimationBufferSize));
	Collection->ConditionalBeginDestroy();
	// The thread is stopped before the observer is removed, and the names are read after both. The
	// observer writes to the local list by reference, so it must not stay installed after this
	// test.
	FRenderCommands::StopRenderingThread();
	FRenderCommands::SetCommandObserver({});
	EXPECT_NE(std::find(Commands.begin(), Commands.end(), "ReleaseResoruces"), Commands.end());
	EXPECT_EQ(ProcessPendingFinishDestroy(true), 0);
}
