/*
 * Computes on the CPU where a skinned vertex ends up, for the current and the previous frame, from
 * the same buffers a draw binds. Run reads the vertex attributes through the factory's declaration
 * and streams, then the instance's two animation frames and two transforms. Those come from an
 * instance block or from the scene's instance tables, depending on the constructor used. For each
 * frame it blends the bone matrices by weight, applies the blend to the position and then applies
 * the instance transform. Reads past the end of a view or stream give zeros, while a missing
 * uniform buffer makes Run return false.
 */
#include "TroupeVertexProgram.h"

#include "Math/Float16.h"
#include "Scene.h"
#include "TroupeVertexFactory.h"
#include "UniformBuffer.h"

#include <algorithm>
#include <cstring>

namespace
{
struct FFloat4
{
	float V[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// A typed element of a view as the shader's texelFetch returns it (out of range: zeros).
FFloat4 FetchFloat4(const FRHIShaderResourceView* View, uint64 Index)
{
	FFloat4 Out;
	const uint8* Element = View ? View->GetElement(Index) : nullptr;
	if (Element == nullptr)
	{
		return Out;
	}
	// A one-channel view fills V[0] only and leaves the rest at 0, the fourth component included.
	// Formats not listed give four zeros.
	switch (View->GetFormat())
	{
	case EPixelFormat::PF_A32B32G32R32F: std::memcpy(Out.V, Element, 16); break;
	case EPixelFormat::PF_FloatRGBA:
		for (int32 Channel = 0; Channel < 4; ++Channel)
		{
			uint16 Bits;
			std::memcpy(&Bits, Element + 2 * Channel, 2);
			Out.V[Channel] = FFloat16::HalfBitsToFloat(Bits);
		}
		break;
	case EPixelFormat::PF_R32_FLOAT: std::memcpy(Out.V, Element, 4); break;
	default: break;
	}
	return Out;
}

uint32 FetchUInt(const FRHIShaderResourceView* View, uint64 Index)
{
	const uint8* Element = View ? View->GetElement(Index) : nullptr;
	uint32 Value = 0;
	// Any format other than PF_R32_UINT reads as 0, just as an index out of range does.
	if (Element != nullptr && View->GetFormat() == EPixelFormat::PF_R32_UINT)
	{
		std::memcpy(&Value, Element, 4);
	}
	return Value;
}

// An attribute as vertex fetch delivers it: four components (integers or 0..1 values) of the element at the
// stream's offset and stride; bytes past the buffer read as zero.
FFloat4 FetchAttribute(const FTroupeVertexFactory& Factory, uint8 Attribute, uint32 Vertex, bool& bFound)
{
	FFloat4 Out;
	bFound = false;
	const FRHIVertexDeclaration* Declaration = Factory.GetDeclaration();
	if (Declaration == nullptr)
	{
		return Out;
	}
	for (const FVertexElement& Element : Declaration->GetElements())
	{
		// An element whose stream does not exist is skipped as if the attribute were missing. The
		// result is then all zeros, which for weights means no influence.
		if (Element.AttributeIndex != Attribute || Element.StreamIndex >= Factory.GetStreams().size())
		{
			continue;
		}
		bFound = true;
		const FVertexFactory::FVertexStream& Stream = Factory.GetStreams()[Element.StreamIndex];
		const FRHIBuffer* Buffer = Stream.VertexBuffer.get();
		// With offset 8 and stride 24, vertex 2 starts at 8 + 48 = 56. The product is taken in 64
		// bits so that a large vertex number cannot wrap, and a stride of 0 gives every vertex the
		// same element.
		const uint64 Base = Stream.Offset + static_cast<uint64>(Stream.Stride) * Vertex + Element.Offset;
		const auto Byte = [Buffer](uint64 At) -> uint32 { return Buffer && At < Buffer->GetSize() ? Buffer->GetData()[At] : 0u; };
		// The low byte comes first: the bytes 0x34 and 0x12 give 0x1234.
		const auto Short = [&Byte](uint64 At) -> uint32 { return Byte(At) | (Byte(At + 1) << 8); };
		for (int32 Channel = 0; Channel < 4; ++Channel)
		{
			switch (Element.Type)
			{
			case EVertexElementType::VET_UByte4: Out.V[Channel] = static_cast<float>(Byte(Base + Channel)); break;
			// The types ending in N are scaled to 0..1, so 255 here and 65535 in the 16-bit case
			// become 1. The others keep their integer value as a float, which is exact for 8 and
			// 16 bits.
			case EVertexElementType::VET_UByte4N: Out.V[Channel] = static_cast<float>(Byte(Base + Channel)) / 255.0f; break;
			case EVertexElementType::VET_UShort4: Out.V[Channel] = static_cast<float>(Short(Base + 2 * Channel)); break;
			case EVertexElementType::VET_UShort4N: Out.V[Channel] = static_cast<float>(Short(Base + 2 * Channel)) / 65535.0f; break;
			case EVertexElementType::VET_Float3:
			case EVertexElementType::VET_Float4:
				if (Channel < (Element.Type == EVertexElementType::VET_Float3 ? 3 : 4))
				{
					// The float is put together from single bytes so that each one passes the
					// range check in Byte. A Float3 never gets to the fourth channel, which stays
					// 0.
					const uint32 Bits = Byte(Base + 4 * Channel) | (Byte(Base + 4 * Channel + 1) << 8) |
						(Byte(Base + 4 * Channel + 2) << 16) | (Byte(Base + 4 * Channel + 3) << 24);
					std::memcpy(&Out.V[Channel], &Bits, 4);
				}
				break;
			default: break;
			}
		}
		break;
	}
	return Out;
}

// Row-vector 3x4 affine transform: rows X, Y, Z and the origin.
struct FAffine
{
	float M[4][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};

	// The origin row is added unscaled, so the point (1, 0, 0) maps to row X plus the origin.
	FVector3f Apply(const FVector3f& P) const
	{
		return FVector3f(P.X * M[0][0] + P.Y * M[1][0] + P.Z * M[2][0] + M[3][0], P.X * M[0][1] + P.Y * M[1][1] + P.Z * M[2][1] + M[3][1],
			P.X * M[0][2] + P.Y * M[1][2] + P.Z * M[2][2] + M[3][2]);
	}
};

// A "TroupeVF" transform: rows X, Y, Z and the origin, 12 floats back to back.
FAffine FetchInstanceTransform(const FRHIShaderResourceView* Transforms, uint64 FirstElement)
{
	// The 3-float rows do not line up with the 4-float elements. The first element holds row X and
	// the start of row Y, the second the rest of Y and the start of Z, and the third the end of Z
	// and the origin. Collecting all 12 floats first lets one copy fill M.
	float Floats[12];
	for (int32 Element = 0; Element < 3; ++Element)
	{
		const FFloat4 Value = FetchFloat4(Transforms, FirstElement + Element);
		std::memcpy(Floats + 4 * Element, Value.V, 16);
	}
	FAffine Out;
	std::memcpy(Out.M, Floats, sizeof(Floats));
	return Out;
}

// A scene table transform: float4 c holds output component c's factors of x, y, z and its offset.
FAffine FetchSceneTransform(const FRHIShaderResourceView* Transforms, uint32 SceneInstance)
{
	FAffine Out;
	for (int32 Column = 0; Column < 3; ++Column)
	{
		const FFloat4 Value = FetchFloat4(Transforms, 3ull * SceneInstance + Column);
		for (int32 Row = 0; Row < 4; ++Row)
		{
			// This layout is the transpose of M: element c fills column c, and its fourth value
			// lands in row 3, the origin.
			Out.M[Row][Column] = Value.V[Row];
		}
	}
	return Out;
}
} // namespace

// Takes the scene's views and the primitive's offsets as they are at the time of the call, so the
// result does not follow later changes to either.
FTroupeVertexProgram::FSceneInstances FTroupeVertexProgram::FSceneInstances::FromScene(const FScene& Scene, const FPrimitiveSceneInfo& Info)
{
	FSceneInstances Out;
	Out.Transforms = Scene.GetInstanceTransformsSRV();
	Out.PrevTransforms = Scene.GetInstancePrevTransformsSRV();
	Out.CustomData = Scene.GetInstanceCustomDataSRV();
	Out.InstanceSceneDataOffset = Info.InstanceSceneDataOffset;
	Out.InstanceCustomDataOffset = Info.InstanceCustomDataOffset;
	Out.NumCustomDataFloats = Info.NumCustomDataFloats;
	return Out;
}

FTroupeVertexProgram::FTroupeVertexProgram(const FTroupeVertexFactory& InFactory, const FTroupeVertexFactoryParameters& InInstanceBlock)
	: Factory(InFactory), InstanceBlock(InInstanceBlock)
{
}

// Setting bSceneInstances sends Run down the scene path, where its Instance argument is an index
// into the scene tables instead of a position in the draw's instance list.
FTroupeVertexProgram::FTroupeVertexProgram(const FTroupeVertexFactory& InFactory, const FSceneInstances& InSceneInstances)
	: Factory(InFactory), bSceneInstances(true), SceneInstances(InSceneInstances)
{
}

// When this returns false, Out has not been touched.
bool FTroupeVertexProgram::Run(uint32 Vertex, uint32 Instance, FResult& Out) const
{
	const FRHIUniformBuffer* CollectionBlock = Factory.AnimCollectionUniformBuffer;
	const FRHIUniformBuffer* FetchBlock = Factory.VertexFetchUniformBuffer;
	if (CollectionBlock == nullptr || FetchBlock == nullptr)
	{
		return false;
	}
	// The casts rely on the factory holding buffers of exactly these two parameter structs, as the
	// contents carry no type that is checked here.
	const auto& Collection = *static_cast<const FTroupeAnimCollectionUniformParams*>(CollectionBlock->GetContents());
	const auto& Fetch = *static_cast<const FTroupeMeshVertexFetchParams*>(FetchBlock->GetContents());

	bool bFound = false;
	const FFloat4 Position = FetchAttribute(Factory, FTroupeVertexFactory::PositionAttribute, Vertex, bFound);
	const FFloat4 Indices = FetchAttribute(Factory, FTroupeVertexFactory::BoneIndicesAttribute, Vertex, bFound);
	const FFloat4 Weights = FetchAttribute(Factory, FTroupeVertexFactory::BoneWeightsAttribute, Vertex, bFound);
	const FFloat4 ExtraIndices = FetchAttribute(Factory, FTroupeVertexFactory::ExtraBoneIndicesAttribute, Vertex, bFound);
	const FFloat4 ExtraWeights = FetchAttribute(Factory, FTroupeVertexFactory::ExtraBoneWeightsAttribute, Vertex, bFound);

	// In both arrays entry 0 is the current frame and entry 1 the previous one.
	uint32 Frames[2];
	FAffine Transforms[2];
	if (bSceneInstances)
	{
		// The data words travel as the first two custom floats; a word past the primitive's count reads as zero.
		const FSceneInstances& Scene = SceneInstances;
		// Custom floats are stored per instance from the primitive's offset on. With scene offset
		// 100, custom data offset 40 and 3 floats each, instance 102 starts at 40 + 2 * 3 = 46.
		// Instance must not be below the primitive's first scene instance, because the subtraction
		// is unsigned and would wrap.
		const uint64 First =
			Scene.InstanceCustomDataOffset + static_cast<uint64>(Instance - Scene.InstanceSceneDataOffset) * Scene.NumCustomDataFloats;
		for (uint32 Word = 0; Word < 2; ++Word)
		{
			const FFloat4 Value = Word < Scene.NumCustomDataFloats ? FetchFloat4(Scene.CustomData, First + Word) : FFloat4();
			// The bits are copied, not converted: the float only carries an integer frame index,
			// and a numeric cast would change it.
			std::memcpy(&Frames[Word], Value.V, 4);
		}
		Transforms[0] = FetchSceneTransform(Scene.Transforms, Instance);
		Transforms[1] = FetchSceneTransform(Scene.PrevTransforms, Instance);
	}
	else
	{
		// Instance counts within the draw here, and the index list turns it into the slot that
		// holds the data. Each slot has two frame indices and six transform elements, three for
		// now and three for the previous frame. Slot 5 therefore uses frames 10 and 11 and the
		// transforms at 30 and 33.
		const uint32 Sorted = FetchUInt(InstanceBlock.Instance_DataIndex, InstanceBlock.InstanceOffset + Instance);
		Frames[0] = FetchUInt(InstanceBlock.Instance_AnimationFrameIndices, 2ull * Sorted);
		Frames[1] = FetchUInt(InstanceBlock.Instance_AnimationFrameIndices, 2ull * Sorted + 1);
		Transforms[0] = FetchInstanceTransform(InstanceBlock.Instance_Transforms, 6ull * Sorted);
		Transforms[1] = FetchInstanceTransform(InstanceBlock.Instance_Transforms, 6ull * Sorted + 3);
	}
	// Limited to 8 because the two attribute pairs read above hold four influences each.
	const uint32 Count = std::min<uint32>(Fetch.NumBoneInfluence, 8u);
	const FVector3f Local(Position.V[0], Position.V[1], Position.V[2]);
	FVector3f Results[2];
	for (int32 Which = 0; Which < 2; ++Which)
	{
		// Sum of weight x bone matrix, applied to the position; rows as the animation buffer stores them.
		float Skin[3][4] = {};
		for (uint32 Influence = 0; Influence < Count; ++Influence)
		{
			const float Weight = Influence < 4 ? Weights.V[Influence] : ExtraWeights.V[Influence - 4];
			// Written as a negated test so that a NaN weight is skipped along with zero and
			// negative ones.
			if (!(Weight > 0.0f))
			{
				continue;
			}
			const uint32 Bone = static_cast<uint32>(Influence < 4 ? Indices.V[Influence] : ExtraIndices.V[Influence - 4]);
			// Every bone takes three elements, and the bones of one frame lie together. With 50
			// bones, frame 2 and bone 7 start at (2 * 50 + 7) * 3 = 321. The multiplication is
			// done in 64 bits.
			const uint64 Base = (static_cast<uint64>(Frames[Which]) * Collection.BoneCount + Bone) * 3;
			for (int32 Row = 0; Row < 3; ++Row)
			{
				const FFloat4 Value = FetchFloat4(Collection.AnimationBuffer, Base + Row);
				for (int32 Column = 0; Column < 4; ++Column)
				{
					// Weights are added as they come and are not rescaled to a sum of 1. If none
					// is above 0, the matrix stays zero and the vertex lands on the instance's
					// origin.
					Skin[Row][Column] += Weight * Value.V[Column];
				}
			}
		}
		// Here each matrix row yields one output component and its fourth value is the offset,
		// whereas FAffine keeps the offset in a row of its own.
		const FVector3f Skinned(Skin[0][0] * Local.X + Skin[0][1] * Local.Y + Skin[0][2] * Local.Z + Skin[0][3],
			Skin[1][0] * Local.X + Skin[1][1] * Local.Y + Skin[1][2] * Local.Z + Skin[1][3],
			Skin[2][0] * Local.X + Skin[2][1] * Local.Y + Skin[2][2] * Local.Z + Skin[2][3]);
		Results[Which] = Transforms[Which].Apply(Skinned);
	}
	Out.Position = Results[0];
	Out.PrevPosition = Results[1];
	return true;
}
