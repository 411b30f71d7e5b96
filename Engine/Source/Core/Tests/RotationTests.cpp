/*
 * Builds one orientation as a rotator, quaternion, matrix and direction, and checks that all of
 * them agree with reference rotations. A shared table of angle triples drives the conversion
 * tests, with the poles at pitch 90 and -90 included on request. Other tests feed in random
 * vectors, axes and angles and compare where a vector lands, because different yaw and roll
 * values, or a negated quaternion, can describe the same orientation. Angles are in degrees for
 * rotators and in radians for quaternions built from an axis.
 */
#include "Math/Matrix.h"
#include "Math/Quat.h"
#include "Math/Rotator.h"
#include "Math/Vector.h"
#include "MathTestHelpers.h"

#include <gtest/gtest.h>

using namespace CoreTest;

namespace
{
// Angles in degrees, in the argument order of the FRotator constructor. The brace lists below
// depend on that order.
struct FRotatorCase
{
	double Pitch, Yaw, Roll;
};

// Hand-picked cases (axes, octants, wraps) plus a sweep of random ones.
std::vector<FRotatorCase> RotatorCases(bool bIncludeGimbal)
{
	// The last entry lies outside the normal range: yaw 370 and roll -400 are the same turns as 10
	// and -40.
	std::vector<FRotatorCase> Cases = {{0, 0, 0}, {0, 90, 0}, {30, 0, 0}, {0, 0, 45}, {10, 20, 30}, {-45, 135, -60}, {89, -179, 179},
		{-89.5, 10, 0}, {0, 180, 0}, {0, -180, 0}, {15, 370, -400}};
	// Adds 2 * 4 * 3 = 24 cases at the poles. Tests that compare angles must leave them out, since
	// yaw and roll are not unique there.
	if (bIncludeGimbal)
	{
		for (const double Pitch : {90.0, -90.0})
		{
			for (const double Yaw : {0.0, 37.0, -120.0, 180.0})
			{
				for (const double Roll : {0.0, 25.0, -150.0})
				{
					Cases.push_back({Pitch, Yaw, Roll});
				}
			}
		}
	}
	for (int32 I = 0; I < 200; ++I)
	{
		// Random pitch stops at 89.9, so these cases stay off the poles even when the caller asked
		// for none.
		Cases.push_back({Uniform(-89.9, 89.9), Uniform(-180, 180), Uniform(-180, 180)});
	}
	return Cases;
}

// Looks at the 3x3 rotation part alone, not at the fourth row or column. The message carries the
// angles and the cell, because callers run this in loops over hundreds of cases.
void ExpectMatrixMatches(const FMatrix& M, const FMat3& Reference, double Tolerance, const FRotatorCase& Case)
{
	for (int32 Row = 0; Row < 3; ++Row)
	{
		for (int32 Col = 0; Col < 3; ++Col)
		{
			EXPECT_NEAR(M.M[Row][Col], Reference[Row][Col], Tolerance)
				<< "P=" << Case.Pitch << " Y=" << Case.Yaw << " R=" << Case.Roll << " [" << Row << "][" << Col << "]";
		}
	}
}

TEST(Rotator, ElementaryRotationsFollowTheFrame)
{
	// Positive yaw turns forward towards right, positive pitch noses up, positive roll drops the right side.
	EXPECT_VECTOR_NEAR(FRotator(0, 90, 0).RotateVector(FVector(1, 0, 0)), FVector(0, 1, 0), 1e-12);
	EXPECT_VECTOR_NEAR(FRotator(90, 0, 0).RotateVector(FVector(1, 0, 0)), FVector(0, 0, 1), 1e-12);
	EXPECT_VECTOR_NEAR(FRotator(0, 0, 90).RotateVector(FVector(0, 1, 0)), FVector(0, 0, -1), 1e-12);
	// The same three turns through the quaternion, so that a sign which differs between the two
	// paths is caught.
	EXPECT_VECTOR_NEAR(FRotator(0, 90, 0).Quaternion().RotateVector(FVector(1, 0, 0)), FVector(0, 1, 0), 1e-12);
	EXPECT_VECTOR_NEAR(FRotator(90, 0, 0).Quaternion().RotateVector(FVector(1, 0, 0)), FVector(0, 0, 1), 1e-12);
	EXPECT_VECTOR_NEAR(FRotator(0, 0, 90).Quaternion().RotateVector(FVector(0, 1, 0)), FVector(0, 0, -1), 1e-12);
}

TEST(Rotator, MatrixQuaternionAndDirectionAgreeWithReference)
{
	for (const FRotatorCase& Case : RotatorCases(true))
	{
		const FRotator R(Case.Pitch, Case.Yaw, Case.Roll);
		// The reference takes the raw angles and not R, so it does not pass through the rotator
		// under test.
		const FMat3 Reference = RotatorMatrix(Case.Pitch, Case.Yaw, Case.Roll);
		ExpectMatrixMatches(FRotationMatrix(R), Reference, 1e-12, Case);
		ExpectMatrixMatches(R.Quaternion().ToMatrix(), Reference, 1e-12, Case);
		// The direction is where +X ends up. Roll turns about that axis and so cannot change it.
		EXPECT_VECTOR_NEAR(R.Vector(), Apply(FVector(1, 0, 0), Reference), 1e-12);
		const FVector V = RandomVector();
		// Rounding error grows with the length of V, hence a looser bound than for matrix entries,
		// which lie between -1 and 1.
		EXPECT_VECTOR_NEAR(R.Quaternion().RotateVector(V), Apply(V, Reference), 1e-9);
		EXPECT_VECTOR_NEAR(R.RotateVector(V), Apply(V, Reference), 1e-9);
		EXPECT_VECTOR_NEAR(R.UnrotateVector(R.RotateVector(V)), V, 1e-9);
		EXPECT_NEAR(R.Quaternion().Size(), 1.0, 1e-12);
	}
}

TEST(Rotator, QuaternionToRotatorRoundTrips)
{
	// The poles are excluded because this test compares angles, and several yaw and roll pairs
	// give one orientation there.
	for (const FRotatorCase& Case : RotatorCases(false))
	{
		const FRotator R = FRotator(Case.Pitch, Case.Yaw, Case.Roll);
		const FRotator Back = R.Quaternion().Rotator();
		// Equals has to ignore whole turns here: a case with yaw 370 and roll -400 comes back as
		// about 10 and -40.
		EXPECT_TRUE(Back.Equals(R, 1e-6)) << R.ToString() << " -> " << Back.ToString();
		// The range is open at the bottom, so the case with yaw -180 must come back as 180.
		EXPECT_GT(Back.Yaw, -180.0);
		EXPECT_LE(Back.Yaw, 180.0);
	}
}

TEST(Rotator, QuaternionToRotatorAtStraightUpAndDown)
{
	for (const FRotatorCase& Case : RotatorCases(true))
	{
		// An exact comparison works because the pole cases are pushed as the literals 90.0 and
		// -90.0 and are not computed.
		if (std::abs(Case.Pitch) != 90.0)
		{
			continue;
		}
		const FQuat Q = FRotator(Case.Pitch, Case.Yaw, Case.Roll).Quaternion();
		const FRotator Back = Q.Rotator();
		// Pitch is exactly +-90; yaw and roll share one axis there, so only the orientation must match.
		EXPECT_EQ(Back.Pitch, Case.Pitch);
		// Both sides become matrices, so a different split between yaw and roll still passes if
		// the orientation is the same.
		ExpectMatrixMatches(FRotationMatrix(Back), RotatorMatrix(Case.Pitch, Case.Yaw, Case.Roll), 1e-6, Case);
		// Roll gets a little slack at both ends, so unlike yaw in the round trip test it may come
		// back as -180.
		EXPECT_GT(Back.Roll, -180.0 - 1e-9);
		EXPECT_LE(Back.Roll, 180.0 + 1e-9);
		// Just inside the threshold the answer is still the same orientation.
		const FQuat Near = FRotator(Case.Pitch * 0.99999, Case.Yaw, Case.Roll).Quaternion();
		// The pitch is 89.9991 here. Snapping it to 90 would move matrix entries by about 1.6e-5,
		// which the 1e-4 bound allows.
		ExpectMatrixMatches(FRotationMatrix(Near.Rotator()), RotatorMatrix(Case.Pitch * 0.99999, Case.Yaw, Case.Roll), 1e-4, Case);
	}
}

TEST(Rotator, NormalisationIntoHalfOpenRange)
{
	// Pairs of input and expected output in the range above -180 up to and including 180. Both
	// -180 and 540 become 180, and 359.5 becomes -0.5.
	const std::pair<double, double> Cases[] = {{0, 0}, {180, 180}, {-180, 180}, {540, 180}, {-540, 180}, {181, -179}, {-181, 179}, {360, 0},
		{-360, 0}, {720.5, 0.5}, {-190, 170}, {359.5, -0.5}, {-1e-15, -1e-15}};
	for (const auto& [In, Expected] : Cases)
	{
		EXPECT_NEAR(FRotator::NormalizeAxis(In), Expected, 1e-9) << In;
		EXPECT_GT(FRotator::NormalizeAxis(In), -180.0);
		EXPECT_LE(FRotator::NormalizeAxis(In), 180.0);
	}
	// ClampAxis maps to 0 up to but not including 360, so 360 itself becomes 0.
	EXPECT_NEAR(FRotator::ClampAxis(-1), 359, 1e-12);
	EXPECT_EQ(FRotator::ClampAxis(360), 0);
	// Adding 360 to such a tiny negative number rounds to exactly 360, the excluded end, so this
	// input needs its own handling.
	EXPECT_LT(FRotator::ClampAxis(-1e-20), 360.0);
	// A loop that subtracts 360 would need billions of steps here. The check covers just the
	// range, not the value.
	const double Huge = FRotator::NormalizeAxis(1e12 + 45);
	EXPECT_TRUE(std::isfinite(Huge));
	EXPECT_LE(std::abs(Huge), 180.0);
	EXPECT_EQ(FRotator(190, -190, 540).GetNormalized(), FRotator(-170, 170, 180));
	// The two yaws are a full turn apart as numbers but the same heading, so the difference must
	// be wrapped before it meets the tolerance.
	EXPECT_TRUE(FRotator(0, 359.99999, 0).Equals(FRotator(0, -0.00001, 0), 1e-4));
	EXPECT_FALSE(FRotator(0, 10, 0).Equals(FRotator(0, 11, 0), 0.5));
}

TEST(Rotator, FromDirectionVector)
{
	// The vectors need not have unit length, as (0, 0, -5) shows. Straight up and straight down
	// have no heading, and yaw is then expected to be 0.
	const struct
	{
		FVector V;
		double Pitch, Yaw;
	} Cases[] = {{{1, 0, 0}, 0, 0}, {{0, 1, 0}, 0, 90}, {{-1, 0, 0}, 0, 180}, {{0, -1, 0}, 0, -90}, {{1, 1, 0}, 0, 45}, {{0, 0, 1}, 90, 0},
		{{0, 0, -5}, -90, 0}, {{1, 0, 1}, 45, 0}, {{-3, -3, 0}, 0, -135}};
	for (const auto& Case : Cases)
	{
		const FRotator R = Case.V.Rotation();
		EXPECT_NEAR(R.Pitch, Case.Pitch, 1e-9) << Case.V.ToString();
		EXPECT_NEAR(R.Yaw, Case.Yaw, 1e-9) << Case.V.ToString();
		// A direction says nothing about roll, so it is exactly 0 and not merely close.
		EXPECT_EQ(R.Roll, 0.0);
	}
	for (int32 I = 0; I < 100; ++I)
	{
		const FVector V = RandomVector();
		// The length is lost in the rotator, so the result is compared with the unit vector.
		EXPECT_VECTOR_NEAR(V.Rotation().Vector(), V.GetSafeNormal(), 1e-12);
		EXPECT_VECTOR_NEAR(V.ToOrientationQuat().GetForwardVector(), V.GetSafeNormal(), 1e-12);
	}
}

TEST(Quat, AxisAngleMatchesRodrigues)
{
	EXPECT_VECTOR_NEAR(FQuat(FVector(0, 0, 1), UE_DOUBLE_PI / 2).RotateVector(FVector(1, 0, 0)), FVector(0, 1, 0), 1e-12);
	// Tiny turns and turns of nearly a full circle are where the axis and angle lose precision first.
	std::vector<double> Angles = {1e-7, -1e-7, 2 * UE_DOUBLE_PI - 1e-7, UE_DOUBLE_PI, 1e-12};
	for (int32 I = 0; I < 100; ++I)
	{
		// Six radians is just short of a full circle, so this covers both signs and turns beyond a
		// half circle.
		Angles.push_back(Uniform(-6.0, 6.0));
	}
	for (const double Angle : Angles)
	{
		const FVector Axis = RandomUnitVector();
		const FVector V = RandomVector();
		const FQuat Q(Axis, Angle);
		EXPECT_VECTOR_NEAR(Q.RotateVector(V), RotateAboutAxis(V, Axis, Angle), 1e-9);
		// RotateAngleAxis takes degrees while the quaternion constructor takes radians.
		EXPECT_VECTOR_NEAR(V.RotateAngleAxis(FMath::RadiansToDegrees(Angle), Axis), RotateAboutAxis(V, Axis, Angle), 1e-9);
		FVector OutAxis;
		double OutAngle = 0;
		Q.ToAxisAndAngle(OutAxis, OutAngle);
		// A turn by -a about an axis equals a turn by a about the opposite axis. The parts may
		// therefore differ from the input, and the check rebuilds the rotation from them.
		EXPECT_VECTOR_NEAR(FQuat(OutAxis, OutAngle).RotateVector(V), Q.RotateVector(V), 1e-9);
		EXPECT_GE(OutAngle, 0.0);
	}
	// Yaw of the rotator is a turn about +Z; pitch and roll turn against +Y and +X.
	EXPECT_TRUE(FRotator(0, 30, 0).Quaternion().Equals(FQuat(FVector(0, 0, 1), FMath::DegreesToRadians(30.0)), 1e-12));
	EXPECT_TRUE(FRotator(30, 0, 0).Quaternion().Equals(FQuat(FVector(0, 1, 0), FMath::DegreesToRadians(-30.0)), 1e-12));
	EXPECT_TRUE(FRotator(0, 0, 30).Quaternion().Equals(FQuat(FVector(1, 0, 0), FMath::DegreesToRadians(-30.0)), 1e-12));
}

TEST(Quat, MultiplicationAppliesRightOperandFirst)
{
	for (int32 I = 0; I < 100; ++I)
	{
		const FRotator R1(Uniform(-80, 80), Uniform(-180, 180), Uniform(-180, 180));
		const FRotator R2(Uniform(-80, 80), Uniform(-180, 180), Uniform(-180, 180));
		const FQuat Q1 = R1.Quaternion(), Q2 = R2.Quaternion();
		const FVector V = RandomVector();
		// FTransform composes the other way round: there the left operand applies first.
		EXPECT_VECTOR_NEAR((Q1 * Q2).RotateVector(V), Q1.RotateVector(Q2.RotateVector(V)), 1e-9);
		// Row-vector matrices compose the other way round: first R2, then R1.
		EXPECT_VECTOR_NEAR((FRotationMatrix(R2) * FRotationMatrix(R1)).TransformVector(V).XYZ(), (Q1 * Q2).RotateVector(V), 1e-9);
		EXPECT_TRUE((Q1.Inverse() * Q1).IsIdentity(1e-12));
		EXPECT_VECTOR_NEAR(Q1.UnrotateVector(Q1.RotateVector(V)), V, 1e-9);
		EXPECT_VECTOR_NEAR(Q1 * V, Q1.RotateVector(V), 1e-12);
	}
}

TEST(Quat, FindBetweenNormalsIncludingOpposites)
{
	// Covers perpendicular, identical and opposite directions. For opposites the cross product is
	// zero and gives no axis, so a perpendicular one has to be picked.
	std::vector<std::pair<FVector, FVector>> Pairs = {{{1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {1, 0, 0}}, {{0, 0, 1}, {0, 0, -1}},
		{{1, 0, 0}, {-1, 0, 0}}, {{0, 1, 0}, {0, -1, 0}}};
	for (int32 I = 0; I < 50; ++I)
	{
		const FVector A = RandomUnitVector();
		Pairs.push_back({A, RandomUnitVector()});
		Pairs.push_back({A, -A});
	}
	// Many axes are valid for opposites, so the loop tests where A lands and not the axis. The dot
	// product is clamped because rounding can push it past 1, where acos returns NaN.
	for (const auto& [A, B] : Pairs)
	{
		const FQuat Q = FQuat::FindBetweenNormals(A, B);
		EXPECT_NEAR(Q.Size(), 1.0, 1e-9);
		EXPECT_VECTOR_NEAR(Q.RotateVector(A), B, 1e-9);
		// Shortest arc: the turn is exactly the angle between them.
		EXPECT_NEAR(Q.GetAngle(), std::acos(FMath::Clamp(A | B, -1.0, 1.0)), 1e-6);
		// The lengths 3 and 0.5 must not affect the rotation.
		const FQuat Q2 = FQuat::FindBetweenVectors(A * 3.0, B * 0.5);
		EXPECT_VECTOR_NEAR(Q2.RotateVector(A), B, 1e-9);
	}
	const FQuat4f Qf = FQuat4f::FindBetweenNormals(FVector3f(0, 0, 1), FVector3f(0, 0, -1));
	EXPECT_NEAR(Qf.RotateVector(FVector3f(0, 0, 1)).Z, -1.0f, 1e-6f);
}

TEST(Quat, SlerpIsShortestAndNormalised)
{
	const FQuat A = FRotator(0, 10, 0).Quaternion();
	const FQuat B = FRotator(0, 100, 0).Quaternion();
	EXPECT_TRUE(FQuat::Slerp(A, B, 0.0).Equals(A, 1e-12));
	EXPECT_TRUE(FQuat::Slerp(A, B, 1.0).Equals(B, 1e-12));
	// Yaw 10 and 100 are 90 degrees apart, so halfway is 10 + 45 = 55.
	EXPECT_NEAR(FQuat::Slerp(A, B, 0.5).Rotator().Yaw, 55.0, 1e-9);
	// -B is the same rotation; the result must still take the short way.
	EXPECT_NEAR(FQuat::Slerp(A, -B, 0.5).Rotator().Yaw, 55.0, 1e-9);
	// A plain weighted sum of the components would have a length of about 0.94 here.
	EXPECT_NEAR(FQuat::Slerp(A, B, 0.3).Size(), 1.0, 1e-12);
	const FQuat C = FRotator(0, 170, 0).Quaternion(), D = FRotator(0, -170, 0).Quaternion();
	// Halfway from 170 to -170 is 180, which rounding may report with either sign, hence the
	// absolute value.
	EXPECT_NEAR(std::abs(FQuat::Slerp(C, D, 0.5).Rotator().Yaw), 180.0, 1e-9);
	EXPECT_TRUE(FMath::Lerp(A, B, 0.5).Equals(FQuat::Slerp(A, B, 0.5), 1e-12));
	// This is the full turn between the rotations, not the half angle that quaternion components
	// are built from.
	EXPECT_NEAR(A.AngularDistance(B), FMath::DegreesToRadians(90.0), 1e-9);
}

TEST(Quat, FromMatrixIncludingScaleAndAllBranches)
{
	for (const FRotatorCase& Case : RotatorCases(true))
	{
		const FRotator R(Case.Pitch, Case.Yaw, Case.Roll);
		const FQuat Q = R.Quaternion();
		EXPECT_TRUE(FQuat(FRotationMatrix(R)).Equals(Q, 1e-9)) << R.ToString();
		// Scale comes first, so it stretches the rows of the rotation by 2, 3 and 0.5. The
		// conversion must remove those lengths before it reads the rotation.
		const FMatrix Scaled = FScaleMatrix(FVector(2, 3, 0.5)) * FRotationMatrix(R);
		EXPECT_TRUE(FQuat(Scaled).Equals(Q, 1e-9)) << R.ToString();
	}
	// Half turns exercise the non-trace branches.
	for (const FVector& Axis : {FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, 1)})
	{
		// A half turn has trace 1 - 1 - 1 = -1 and a zero W, and its largest diagonal entry sits
		// on the turning axis, so the three axes take different paths.
		const FQuat Q(Axis, UE_DOUBLE_PI);
		EXPECT_TRUE(FQuat(Q.ToMatrix()).Equals(Q, 1e-9));
	}
	EXPECT_TRUE(FQuat(FMatrix(ForceInit)).IsIdentity());
}

TEST(Rotator, InterpolationTakesTheShortWay)
{
	const FRotator From(0, 170, 0), To(0, -170, 0);
	// Delta time 0.1 times speed 5 gives a step of 0.5 of the remaining way.
	const FRotator Step = FMath::RInterpTo(From, To, 0.1, 5.0);
	EXPECT_NEAR(Step.Yaw, 180.0, 1e-9); // half of the 20 degrees between them, through 180
	// Speed 0 means jump to the target, whereas zero delta time means no movement.
	EXPECT_EQ(FMath::RInterpTo(From, To, 0.1, 0.0), To);
	EXPECT_EQ(FMath::RInterpTo(From, To, 0.0, 5.0), From);
	// The product is 50, far above 1, so the step must be limited or it would overshoot.
	EXPECT_TRUE(FMath::RInterpTo(From, To, 1.0, 50.0).Equals(To));
	// Here the speed is in degrees per second: 10 * 0.5 = 5.
	const FRotator Constant = FMath::RInterpConstantTo(FRotator(0, 0, 0), FRotator(0, 90, 0), 0.5, 10.0);
	EXPECT_NEAR(Constant.Yaw, 5.0, 1e-9);
	// The blend may land on 180 or -180, and normalising makes both read 180.
	EXPECT_NEAR(FMath::Lerp(From, To, 0.5).GetNormalized().Yaw, 180.0, 1e-9);
	// Negating the three angles does not invert a combined rotation, because the order of the
	// turns has to be reversed too.
	EXPECT_TRUE(FRotator(10, 20, 30).GetInverse().Quaternion().Equals(FRotator(10, 20, 30).Quaternion().Inverse(), 1e-9));
}

TEST(Rotator, StringRoundTrip)
{
	const FRotator R(1.5, -2.25, 3);
	FRotator Parsed;
	// ASSERT stops the test here, since comparing Parsed means nothing if parsing failed.
	ASSERT_TRUE(Parsed.InitFromString(R.ToString()));
	EXPECT_TRUE(Parsed.Equals(R, 1e-6));
	EXPECT_FALSE(Parsed.InitFromString("P=1 Y=2"));
	// The Euler vector holds roll, pitch, yaw as X, Y, Z, which is not the order of the rotator's
	// constructor.
	EXPECT_EQ(FRotator(1, 2, 3).Euler(), FVector(3, 1, 2));
	EXPECT_EQ(FRotator::MakeFromEuler(FVector(3, 1, 2)), FRotator(1, 2, 3));
}
} // namespace
