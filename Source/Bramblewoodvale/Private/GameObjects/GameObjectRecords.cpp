/*
 * Converts game object and ball states to and from byte images with fixed offsets and
 * little-endian numbers. Writers clear the whole image first, so the gaps between fields are zero
 * and equal states give equal bytes. Reading an object state cannot fail, while reading a ball
 * also checks and limits its values. Callers must supply buffers that cover every offset used,
 * because only a pointer is passed.
 */
#include "GameObjects/GameObjectRecords.h"

#include "Network/Infrastructure/FL_Serialization.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{
void WriteDouble(uint8* Out, double Value)
{
	UFL_Serialization::WriteLittleEndian(Out, std::bit_cast<uint64>(Value), 8);
}

double ReadDouble(const uint8* In)
{
	return std::bit_cast<double>(UFL_Serialization::ReadLittleEndian(In, 8));
}

void WriteVector(uint8* Out, const FVector& Vector)
{
	WriteDouble(Out, Vector.X);
	WriteDouble(Out + 8, Vector.Y);
	WriteDouble(Out + 16, Vector.Z);
}

FVector ReadVector(const uint8* In)
{
	return FVector(ReadDouble(In), ReadDouble(In + 8), ReadDouble(In + 16));
}

bool IsFiniteVector(const FVector& Vector)
{
	return std::isfinite(Vector.X) && std::isfinite(Vector.Y) && std::isfinite(Vector.Z);
}
} // namespace

// The first 8 bytes stay zero, and readers skip them.
void FGameObjectRecords::WriteGameObjectState(const FGameObjectState& State, uint8* Out)
{
	std::fill(Out, Out + GameObjectStateImageSize, uint8(0));
	Out[8] = State.Version;
	Out[9] = State.bIsActive ? 1 : 0;
}

FGameObjectState FGameObjectRecords::ReadGameObjectState(const uint8* In)
{
	FGameObjectState State;
	State.Version = In[8];
	// Any nonzero byte reads as active, though the writer stores only 0 or 1.
	State.bIsActive = In[9] != 0;
	return State;
}

void FGameObjectRecords::WriteBallState(const FBallState& State, uint8* Out)
{
	std::fill(Out, Out + BallStateImageSize, uint8(0));
	// A vector takes 24 bytes, so location fills 8 to 31, rotation 32 to 55 and scale 56 to 79.
	WriteVector(Out + 8, State.Location);
	WriteDouble(Out + 32, State.Rotation.Pitch);
	WriteDouble(Out + 40, State.Rotation.Yaw);
	WriteDouble(Out + 48, State.Rotation.Roll);
	WriteVector(Out + 56, State.Scale);
	UFL_Serialization::WriteLittleEndian(Out + 80, static_cast<uint64>(State.Timestamp), 8);
	Out[88] = State.Version;
	// Bytes 89 to 95 after the version stay zero, which puts the velocity on a multiple of 8.
	WriteVector(Out + 96, State.Velocity);
	UFL_Serialization::WriteLittleEndian(Out + 120, std::bit_cast<uint32>(State.InitialSpeed), 4);
}

std::optional<FBallState> FGameObjectRecords::ReadBallState(const uint8* In)
{
	FBallState State;
	State.Location = ReadVector(In + 8);
	State.Rotation = FRotator(ReadDouble(In + 32), ReadDouble(In + 40), ReadDouble(In + 48));
	State.Scale = ReadVector(In + 56);
	State.Timestamp = static_cast<int64>(UFL_Serialization::ReadLittleEndian(In + 80, 8));
	State.Version = In[88];
	State.Velocity = ReadVector(In + 96);
	State.InitialSpeed = std::bit_cast<float>(static_cast<uint32>(UFL_Serialization::ReadLittleEndian(In + 120, 4)));
	// This has to come before the clamps: NaN compares false with both limits, so std::clamp would
	// let it through.
	if (!IsFiniteVector(State.Location) || !std::isfinite(State.Rotation.Pitch) || !std::isfinite(State.Rotation.Yaw) ||
		!std::isfinite(State.Rotation.Roll) || !IsFiniteVector(State.Scale) || !IsFiniteVector(State.Velocity) ||
		!std::isfinite(State.InitialSpeed))
	{
		return std::nullopt;
	}
	State.InitialSpeed = std::clamp(State.InitialSpeed, 0.0f, MaxBallSpeed);
	const double Speed = State.Velocity.Size();
	// Finite components can still overflow when squared, as 1e200 does, and an infinite length
	// could not be scaled back.
	if (!std::isfinite(Speed))
	{
		return std::nullopt;
	}
	if (Speed > MaxBallSpeed)
	{
		// Shortens the vector but keeps its direction: under a limit of 1000, (3000, 4000, 0) has
		// length 5000 and becomes (600, 800, 0).
		State.Velocity = State.Velocity * (MaxBallSpeed / Speed);
	}
	// Limits on both sides of zero let a negative, mirroring scale survive.
	State.Scale = FVector(std::clamp(State.Scale.X, -MaxBallScale, MaxBallScale), std::clamp(State.Scale.Y, -MaxBallScale, MaxBallScale),
		std::clamp(State.Scale.Z, -MaxBallScale, MaxBallScale));
	return State;
}
