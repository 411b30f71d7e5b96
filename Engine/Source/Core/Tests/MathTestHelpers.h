// Independent references for the rotation tests: rotation matrices built from the frame's definition (left-handed,
// Z up, X forward; yaw about Z turns X towards Y, pitch about Y turns X up towards Z, roll about X turns Y down
// towards -Z), applied as row vectors in the order roll, pitch, yaw.
#pragma once

#include "Math/Vector.h"

#include <array>
#include <ostream>
#include <cmath>
#include <random>

// Readable failure output for the math types.
template <typename T>
void PrintTo(const TVector<T>& V, std::ostream* Os)
{
	*Os << V.ToString();
}

namespace CoreTest
{
using FMat3 = std::array<std::array<double, 3>, 3>;

inline double Rad(double Degrees)
{
	return Degrees * 3.14159265358979323846 / 180.0;
}

inline FMat3 Multiply(const FMat3& A, const FMat3& B)
{
	FMat3 R{};
	for (int I = 0; I < 3; ++I)
	{
		for (int J = 0; J < 3; ++J)
		{
			for (int K = 0; K < 3; ++K)
			{
				R[I][J] += A[I][K] * B[K][J];
			}
		}
	}
	return R;
}

// Rows are the images of the X, Y and Z axes.
inline FMat3 YawMatrix(double Degrees)
{
	const double C = std::cos(Rad(Degrees)), S = std::sin(Rad(Degrees));
	return {{{C, S, 0}, {-S, C, 0}, {0, 0, 1}}};
}
inline FMat3 PitchMatrix(double Degrees)
{
	const double C = std::cos(Rad(Degrees)), S = std::sin(Rad(Degrees));
	return {{{C, 0, S}, {0, 1, 0}, {-S, 0, C}}};
}
inline FMat3 RollMatrix(double Degrees)
{
	const double C = std::cos(Rad(Degrees)), S = std::sin(Rad(Degrees));
	return {{{1, 0, 0}, {0, C, -S}, {0, S, C}}};
}

inline FMat3 RotatorMatrix(double Pitch, double Yaw, double Roll)
{
	return Multiply(Multiply(RollMatrix(Roll), PitchMatrix(Pitch)), YawMatrix(Yaw));
}

inline FVector Apply(const FVector& V, const FMat3& M)
{
	return FVector(V.X * M[0][0] + V.Y * M[1][0] + V.Z * M[2][0], V.X * M[0][1] + V.Y * M[1][1] + V.Z * M[2][1],
		V.X * M[0][2] + V.Y * M[1][2] + V.Z * M[2][2]);
}

// Rotation by Angle radians about a unit axis (Rodrigues), the right-hand sense in these coordinates.
inline FVector RotateAboutAxis(const FVector& V, const FVector& Axis, double Angle)
{
	const double C = std::cos(Angle), S = std::sin(Angle);
	const FVector KxV(Axis.Y * V.Z - Axis.Z * V.Y, Axis.Z * V.X - Axis.X * V.Z, Axis.X * V.Y - Axis.Y * V.X);
	const double KdotV = Axis.X * V.X + Axis.Y * V.Y + Axis.Z * V.Z;
	return V * C + KxV * S + Axis * (KdotV * (1 - C));
}

inline std::mt19937& Rng()
{
	static std::mt19937 Generator(12345);
	return Generator;
}

inline double Uniform(double Min, double Max)
{
	return std::uniform_real_distribution<double>(Min, Max)(Rng());
}

inline FVector RandomVector(double Extent = 100.0)
{
	return FVector(Uniform(-Extent, Extent), Uniform(-Extent, Extent), Uniform(-Extent, Extent));
}

inline FVector RandomUnitVector()
{
	for (;;)
	{
		const FVector V = RandomVector(1.0);
		const double Size = V.Size();
		if (Size > 0.1 && Size <= 1.0)
		{
			return V / Size;
		}
	}
}
} // namespace CoreTest

#define EXPECT_VECTOR_NEAR(A, B, Tol) \
	do \
	{ \
		const auto BwA = (A); \
		const auto BwB = (B); \
		EXPECT_NEAR(BwA.X, BwB.X, Tol); \
		EXPECT_NEAR(BwA.Y, BwB.Y, Tol); \
		EXPECT_NEAR(BwA.Z, BwB.Z, Tol); \
	} while (false)
