/*
 * Supplies integer logarithms, frame-by-frame interpolation, random numbers and gradient noise.
 * The random functions share one atomic state, so a draw through one of them shifts the sequence
 * the others see. The interpolators keep no state: the caller passes the previous result back as
 * Current on the next frame. The noise depends only on its fixed table and the location, not on
 * the seed.
 */
#include "Math/MathUtility.h"

#include "Math/Color.h"
#include "Math/Quat.h"
#include "Math/Rotator.h"
#include "Math/Vector.h"
#include "Math/Vector2D.h"

#include <atomic>
#include <bit>
#include <random>

namespace
{
// A classic rand()-style LCG: predictable after seeding, which is all tests and gameplay jitter need.
std::atomic<uint32> GRandState{std::random_device{}()};

// Unsigned arithmetic wraps modulo 2^32, which the recurrence relies on. State 1 becomes
// 1103527590, from which Rand returns 16838.
uint32 NextRandState(uint32 State)
{
	return State * 1103515245u + 12345u;
}

// Ken Perlin's permutation of 0..255 from the improved-noise reference, repeated to avoid wrapping indices.
constexpr uint8 PerlinBase[256] = {151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225, 140, 36, 103, 30, 69, 142, 8, 99,
	37, 240, 21, 10, 23, 190, 6, 148, 247, 120, 234, 75, 0, 26, 197, 62, 94, 252, 219, 203, 117, 35, 11, 32, 57, 177, 33, 88, 237, 149, 56,
	87, 174, 20, 125, 136, 171, 168, 68, 175, 74, 165, 71, 134, 139, 48, 27, 166, 77, 146, 158, 231, 83, 111, 229, 122, 60, 211, 133, 230,
	220, 105, 92, 41, 55, 46, 245, 40, 244, 102, 143, 54, 65, 25, 63, 161, 1, 216, 80, 73, 209, 76, 132, 187, 208, 89, 18, 169, 200, 196,
	135, 130, 116, 188, 159, 86, 164, 100, 109, 198, 173, 186, 3, 64, 52, 217, 226, 250, 124, 123, 5, 202, 38, 147, 118, 126, 255, 82, 85,
	212, 207, 206, 59, 227, 47, 16, 58, 17, 182, 189, 28, 42, 223, 183, 170, 213, 119, 248, 152, 2, 44, 154, 163, 70, 221, 153, 101, 155,
	167, 43, 172, 9, 129, 22, 39, 253, 19, 98, 108, 110, 79, 113, 224, 232, 178, 185, 112, 104, 218, 246, 97, 228, 251, 34, 242, 193, 238,
	210, 144, 12, 191, 179, 162, 241, 81, 51, 145, 235, 249, 14, 239, 107, 49, 192, 214, 31, 181, 199, 106, 157, 184, 84, 204, 176, 115,
	121, 50, 45, 127, 4, 150, 254, 138, 236, 205, 93, 222, 114, 67, 29, 24, 72, 243, 141, 128, 195, 78, 66, 215, 61, 156, 180};

inline int32 Perm(int32 Index)
{
	return PerlinBase[Index & 255];
}

inline double Fade(double T)
{
	return T * T * T * (T * (T * 6.0 - 15.0) + 10.0);
}

// The low four hash bits choose two of the three offsets and their signs: hash 0 gives X + Y, hash
// 14 gives Y - X.
inline double Grad(int32 Hash, double X, double Y, double Z)
{
	const int32 H = Hash & 15;
	const double U = H < 8 ? X : Y;
	const double V = H < 4 ? Y : ((H == 12 || H == 14) ? X : Z);
	return ((H & 1) == 0 ? U : -U) + ((H & 2) == 0 ? V : -V);
}

inline double LerpD(double T, double A, double B)
{
	return A + T * (B - A);
}
} // namespace

// Zero is handled apart because countl_zero returns 32 for it, and 31 - 32 would wrap. Value 10
// has 28 leading zeros, giving 3.
uint32 FMath::FloorLog2(uint32 Value)
{
	return Value == 0 ? 0 : 31u - static_cast<uint32>(std::countl_zero(Value));
}

uint32 FMath::CeilLogTwo(uint32 Value)
{
	return Value <= 1 ? 0 : FloorLog2(Value - 1) + 1;
}

// Value must be at most 2^31, since std::bit_ceil is undefined when the result does not fit.
uint32 FMath::RoundUpToPowerOfTwo(uint32 Value)
{
	return Value <= 1 ? 1u : std::bit_ceil(Value);
}

uint64 FMath::RoundUpToPowerOfTwo64(uint64 Value)
{
	return Value <= 1 ? 1ull : std::bit_ceil(Value);
}

// Measures from the middle of the range, so a range may cross the 180 degree seam. Limits 150 and
// -150 give centre 180 and half-width 30; an angle of -100 lies 80 past the centre and becomes
// -150.
double FMath::ClampAngle(double AngleDegrees, double MinAngleDegrees, double MaxAngleDegrees)
{
	const double MaxDelta = FRotator::ClampAxis(MaxAngleDegrees - MinAngleDegrees) * 0.5;
	const double RangeCenter = FRotator::ClampAxis(MinAngleDegrees + MaxDelta);
	const double DeltaFromCenter = FRotator::NormalizeAxis(AngleDegrees - RangeCenter);
	if (DeltaFromCenter > MaxDelta)
	{
		return FRotator::NormalizeAxis(RangeCenter + MaxDelta);
	}
	if (DeltaFromCenter < -MaxDelta)
	{
		return FRotator::NormalizeAxis(RangeCenter - MaxDelta);
	}
	return FRotator::NormalizeAxis(AngleDegrees);
}

FVector FMath::VInterpTo(const FVector& Current, const FVector& Target, double DeltaTime, double InterpSpeed)
{
	if (InterpSpeed <= 0.0)
	{
		return Target;
	}
	const FVector Dist = Target - Current;
	if (Dist.SizeSquared() < UE_KINDA_SMALL_NUMBER)
	{
		return Target;
	}
	return Current + Dist * Clamp(DeltaTime * InterpSpeed, 0.0, 1.0);
}

// Moves at a fixed speed and lands exactly on Target once it is within one step. Unlike VInterpTo,
// a zero speed holds Current.
FVector FMath::VInterpConstantTo(const FVector& Current, const FVector& Target, double DeltaTime, double InterpSpeed)
{
	const FVector Delta = Target - Current;
	const double DeltaM = Delta.Size();
	const double MaxStep = InterpSpeed * DeltaTime;
	if (DeltaM > MaxStep)
	{
		return MaxStep > 0.0 ? Current + Delta / DeltaM * MaxStep : Current;
	}
	return Target;
}

FVector2D FMath::Vector2DInterpTo(const FVector2D& Current, const FVector2D& Target, double DeltaTime, double InterpSpeed)
{
	if (InterpSpeed <= 0.0)
	{
		return Target;
	}
	const FVector2D Dist = Target - Current;
	if (Dist.SizeSquared() < UE_KINDA_SMALL_NUMBER)
	{
		return Target;
	}
	return Current + Dist * Clamp(DeltaTime * InterpSpeed, 0.0, 1.0);
}

FRotator FMath::RInterpTo(const FRotator& Current, const FRotator& Target, double DeltaTime, double InterpSpeed)
{
	// The zero-time test comes first, so a paused frame holds Current even when the speed would
	// mean a jump.
	if (DeltaTime == 0.0 || Current == Target)
	{
		return Current;
	}
	if (InterpSpeed <= 0.0)
	{
		return Target;
	}
	const double DeltaInterpSpeed = InterpSpeed * DeltaTime;
	// Normalizing the difference takes the short way round: yaw 170 to -170 differs by -340, which
	// becomes +20.
	const FRotator Delta = (Target - Current).GetNormalized();
	if (Delta.IsNearlyZero())
	{
		return Target;
	}
	const FRotator DeltaMove = Delta * Clamp(DeltaInterpSpeed, 0.0, 1.0);
	return (Current + DeltaMove).GetNormalized();
}

FRotator FMath::RInterpConstantTo(const FRotator& Current, const FRotator& Target, double DeltaTime, double InterpSpeed)
{
	if (DeltaTime == 0.0 || Current == Target)
	{
		return Current;
	}
	if (InterpSpeed <= 0.0)
	{
		return Target;
	}
	const double Step = InterpSpeed * DeltaTime;
	const FRotator Delta = (Target - Current).GetNormalized();
	FRotator Result = Current;
	Result.Pitch += Clamp(Delta.Pitch, -Step, Step);
	Result.Yaw += Clamp(Delta.Yaw, -Step, Step);
	Result.Roll += Clamp(Delta.Roll, -Step, Step);
	return Result.GetNormalized();
}

FQuat FMath::QInterpTo(const FQuat& Current, const FQuat& Target, double DeltaTime, double InterpSpeed)
{
	if (InterpSpeed <= 0.0 || Current.Equals(Target))
	{
		return Target;
	}
	return FQuat::Slerp(Current, Target, Clamp(InterpSpeed * DeltaTime, 0.0, 1.0));
}

FLinearColor FMath::CInterpTo(const FLinearColor& Current, const FLinearColor& Target, float DeltaTime, float InterpSpeed)
{
	if (InterpSpeed <= 0.0f)
	{
		return Target;
	}
	const float Alpha = Clamp(DeltaTime * InterpSpeed, 0.0f, 1.0f);
	return Current + (Target - Current) * Alpha;
}

void FMath::RandInit(int32 Seed)
{
	GRandState.store(static_cast<uint32>(Seed));
}

void FMath::SRandInit(int32 Seed)
{
	RandInit(Seed);
}

// Returns the current state, not the seed last set; passing it to RandInit later resumes the
// sequence from this point.
int32 FMath::GetRandSeed()
{
	return static_cast<int32>(GRandState.load());
}

int32 FMath::Rand()
{
	uint32 State = GRandState.load(std::memory_order_relaxed);
	uint32 Next = NextRandState(State);
	// A failed exchange loads the current value into State, so Next must be recomputed; concurrent
	// callers thus each take their own step.
	while (!GRandState.compare_exchange_weak(State, Next, std::memory_order_relaxed))
	{
		Next = NextRandState(State);
	}
	return static_cast<int32>((Next >> 16) & 0x7FFF);
}

float FMath::FRand()
{
	return static_cast<float>(Rand()) / static_cast<float>(RandMax);
}

float FMath::SRand()
{
	return static_cast<float>(Rand()) / static_cast<float>(RandMax + 1);
}

int32 FMath::RandHelper(int32 A)
{
	// Min matters when FRand returns exactly 1: A = 6 would otherwise give 6 instead of 5.
	return A > 0 ? Min(TruncToInt32(static_cast<double>(FRand()) * A), A - 1) : 0;
}

int64 FMath::RandHelper64(int64 A)
{
	return A > 0 ? Min(TruncToInt64(static_cast<double>(FRand()) * static_cast<double>(A)), A - 1) : 0;
}

int32 FMath::RandRange(int32 Min, int32 Max)
{
	// Widening keeps the full int32 span from overflowing. For 3 to 5, Range is 3 and the offset 0
	// to 2. With Max below Min, Range is not positive and the result is Min.
	const int64 Range = static_cast<int64>(Max) - static_cast<int64>(Min) + 1;
	return static_cast<int32>(static_cast<int64>(Min) + RandHelper64(Range));
}

int64 FMath::RandRange(int64 Min, int64 Max)
{
	const int64 Range = static_cast<int64>(static_cast<uint64>(Max) - static_cast<uint64>(Min) + 1u);
	return static_cast<int64>(static_cast<uint64>(Min) + static_cast<uint64>(RandHelper64(Range)));
}

// Draws points in a cube and keeps those inside the unit ball, since the cube's corners would
// favour diagonal directions. Tiny vectors are redrawn because their length is a divisor.
FVector FMath::VRand()
{
	for (;;)
	{
		const FVector Result(FRand() * 2.0 - 1.0, FRand() * 2.0 - 1.0, FRand() * 2.0 - 1.0);
		const double L = Result.SizeSquared();
		if (L <= 1.0 && L >= UE_SMALL_NUMBER)
		{
			return Result * (1.0 / std::sqrt(L));
		}
	}
}

float FMath::PerlinNoise3D(const FVector& Location)
{
	if (Location.ContainsNaN())
	{
		return 0.0f;
	}
	const double FloorX = std::floor(Location.X), FloorY = std::floor(Location.Y), FloorZ = std::floor(Location.Z);
	// Only the low 8 bits of the lattice cell matter; the saturating conversion keeps huge inputs defined.
	const int32 Xi = static_cast<int32>(FloorToInt64(FloorX) & 255);
	const int32 Yi = static_cast<int32>(FloorToInt64(FloorY) & 255);
	const int32 Zi = static_cast<int32>(FloorToInt64(FloorZ) & 255);
	// Floor, unlike truncation, keeps these fractions in [0, 1) for negative input: -0.25 lies in
	// cell -1, index 255, at offset 0.75.
	const double X = Location.X - FloorX, Y = Location.Y - FloorY, Z = Location.Z - FloorZ;
	const double U = Fade(X), V = Fade(Y), W = Fade(Z);

	// A and B hash the two X sides of the cell, and the second letter selects the Y side. Adding 1
	// to AA, AB, BA or BB below reaches the far Z corner.
	const int32 A = Perm(Xi) + Yi, AA = Perm(A) + Zi, AB = Perm(A + 1) + Zi;
	const int32 B = Perm(Xi + 1) + Yi, BA = Perm(B) + Zi, BB = Perm(B + 1) + Zi;

	// Blends the eight corner gradients along X, then Y, then Z. At integer coordinates only the
	// near corner has weight and its offsets are zero, so the noise is 0 there.
	const double Result = LerpD(W,
		LerpD(V, LerpD(U, Grad(Perm(AA), X, Y, Z), Grad(Perm(BA), X - 1, Y, Z)),
			LerpD(U, Grad(Perm(AB), X, Y - 1, Z), Grad(Perm(BB), X - 1, Y - 1, Z))),
		LerpD(V, LerpD(U, Grad(Perm(AA + 1), X, Y, Z - 1), Grad(Perm(BA + 1), X - 1, Y, Z - 1)),
			LerpD(U, Grad(Perm(AB + 1), X, Y - 1, Z - 1), Grad(Perm(BB + 1), X - 1, Y - 1, Z - 1))));
	return static_cast<float>(Result);
}
