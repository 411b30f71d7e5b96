// Axis-aligned boxes: FBox (double) and FBox3f (float). A default box is invalid (empty); adding points makes it
// valid. IsInside is strict, IsInsideOrOn inclusive; touching boxes intersect. Plain value.
#pragma once

#include "CoreTypes.h"
#include "Math/MathFwd.h"
#include "Math/Vector.h"

#include <fmt/format.h>

#include <string>
#include <vector>

// Stores two corners and a validity flag, and grows them one point or box at a time through
// operator+=, which both point-list constructors use. Growth, exact comparison and ToString read
// the flag, while the geometric queries use the corners as they stand. A caller that may hold an
// empty box therefore has to test IsValid before asking for its centre, size or intersections. Any
// result built from two corners is marked valid, whatever the source box was.
template <typename T>
struct TBox
{
	using FReal = T;
	TVector<T> Min;
	TVector<T> Max;
	bool IsValid = false;

	constexpr TBox() = default;
	constexpr explicit TBox(EForceInit) {}
	constexpr TBox(const TVector<T>& InMin, const TVector<T>& InMax) : Min(InMin), Max(InMax), IsValid(true) {}
	explicit TBox(const std::vector<TVector<T>>& Points)
	{
		for (const TVector<T>& P : Points)
		{
			*this += P;
		}
	}
	TBox(const TVector<T>* Points, int32 Count)
	{
		for (int32 Index = 0; Index < Count; ++Index)
		{
			*this += Points[Index];
		}
	}
	template <typename U, std::enable_if_t<!std::is_same_v<T, U>, int> = 0>
	constexpr explicit TBox(const TBox<U>& B) : Min(TVector<T>(B.Min)), Max(TVector<T>(B.Max)), IsValid(B.IsValid)
	{
	}

	static TBox BuildAABB(const TVector<T>& Origin, const TVector<T>& Extent) { return TBox(Origin - Extent, Origin + Extent); }

	TBox& operator+=(const TVector<T>& Other)
	{
		if (IsValid)
		{
			// Corners only move outwards. A box from (0,0,0) to (2,2,2) that receives (5,1,-1)
			// becomes (0,0,-1) to (5,2,2).
			Min = Min.ComponentMin(Other);
			Max = Max.ComponentMax(Other);
		}
		else
		{
			// The first point replaces both corners, giving a valid box of zero size. Merging it
			// instead would stretch the box to include the default corners.
			Min = Max = Other;
			IsValid = true;
		}
		return *this;
	}
	TBox operator+(const TVector<T>& Other) const { return TBox(*this) += Other; }
	TBox& operator+=(const TBox& Other)
	{
		// Only two valid boxes are merged. If just Other is valid it is copied whole, and an empty
		// Other changes nothing, so default corners do not enter the result.
		if (IsValid && Other.IsValid)
		{
			Min = Min.ComponentMin(Other.Min);
			Max = Max.ComponentMax(Other.Max);
		}
		else if (Other.IsValid)
		{
			*this = Other;
		}
		return *this;
	}
	TBox operator+(const TBox& Other) const { return TBox(*this) += Other; }
	bool operator==(const TBox& Other) const { return Min == Other.Min && Max == Other.Max && IsValid == Other.IsValid; }
	bool operator!=(const TBox& Other) const { return !(*this == Other); }
	// Only the corners are compared here; IsValid takes part in operator== but not in this test.
	bool Equals(const TBox& Other, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
	{
		return Min.Equals(Other.Min, Tolerance) && Max.Equals(Other.Max, Tolerance);
	}

	TVector<T> GetCenter() const { return (Min + Max) * T(0.5); }
	// Half the size on each axis: X from 2 to 10 has centre 6, extent 4 and size 8.
	TVector<T> GetExtent() const { return (Max - Min) * T(0.5); }
	TVector<T> GetSize() const { return Max - Min; }
	T GetVolume() const { return (Max.X - Min.X) * (Max.Y - Min.Y) * (Max.Z - Min.Z); }
	void GetCenterAndExtents(TVector<T>& Center, TVector<T>& Extents) const
	{
		Extents = GetExtent();
		// Extents must be filled first, because the centre is derived from it.
		Center = Min + Extents;
	}

	// A negative W shrinks the box, and beyond half its size the corners cross while IsValid stays
	// true.
	TBox ExpandBy(T W) const { return TBox(Min - TVector<T>(W), Max + TVector<T>(W)); }
	TBox ExpandBy(const TVector<T>& V) const { return TBox(Min - V, Max + V); }
	TBox ExpandBy(const TVector<T>& Neg, const TVector<T>& Pos) const { return TBox(Min - Neg, Max + Pos); }
	TBox ShiftBy(const TVector<T>& Offset) const { return TBox(Min + Offset, Max + Offset); }
	TBox MoveTo(const TVector<T>& Destination) const
	{
		// The offset is measured from the centre, so the size is kept: X from 2 to 10 moved to 20
		// becomes 16 to 24.
		const TVector<T> Offset = Destination - GetCenter();
		return TBox(Min + Offset, Max + Offset);
	}
	// The box around the eight transformed corners.
	TBox TransformBy(const TMatrix<T>& M) const;
	TBox TransformBy(const FTransform& M) const;
	TBox InverseTransformBy(const FTransform& M) const;

	bool IsInside(const TVector<T>& In) const
	{
		return In.X > Min.X && In.X < Max.X && In.Y > Min.Y && In.Y < Max.Y && In.Z > Min.Z && In.Z < Max.Z;
	}
	bool IsInsideOrOn(const TVector<T>& In) const
	{
		return In.X >= Min.X && In.X <= Max.X && In.Y >= Min.Y && In.Y <= Max.Y && In.Z >= Min.Z && In.Z <= Max.Z;
	}
	// Other lies entirely inside this box.
	bool IsInside(const TBox& Other) const { return IsInside(Other.Min) && IsInside(Other.Max); }
	bool IsInsideXY(const TVector<T>& In) const { return In.X > Min.X && In.X < Max.X && In.Y > Min.Y && In.Y < Max.Y; }
	bool Intersect(const TBox& Other) const
	{
		// One axis with a gap is enough to separate the boxes. Since the comparison is strict, X
		// ranges 0 to 1 and 1 to 2 do not count as a gap.
		return !(Min.X > Other.Max.X || Other.Min.X > Max.X || Min.Y > Other.Max.Y || Other.Min.Y > Max.Y || Min.Z > Other.Max.Z ||
			Other.Min.Z > Max.Z);
	}
	bool IntersectXY(const TBox& Other) const
	{
		return !(Min.X > Other.Max.X || Other.Min.X > Max.X || Min.Y > Other.Max.Y || Other.Min.Y > Max.Y);
	}
	// The common part; an invalid box when they do not intersect.
	TBox Overlap(const TBox& Other) const
	{
		// Without this test, separate boxes would produce crossed corners that the constructor
		// marks valid.
		if (!Intersect(Other))
		{
			return TBox();
		}
		// X ranges 0 to 4 and 3 to 9 give 3 to 4; boxes that merely touch give a valid box with
		// zero thickness.
		return TBox(Min.ComponentMax(Other.Min), Max.ComponentMin(Other.Max));
	}
	TVector<T> GetClosestPointTo(const TVector<T>& Point) const { return Point.BoundToBox(Min, Max); }
	T ComputeSquaredDistanceToPoint(const TVector<T>& Point) const { return TVector<T>::DistSquared(GetClosestPointTo(Point), Point); }
	T ComputeSquaredDistanceToBox(const TBox& Box) const
	{
		// The gap on each axis is the centre distance minus both half-sizes. A negative gap means
		// overlap on that axis and is raised to 0 so it adds nothing. Centres 10 apart with
		// half-sizes 2 and 3 leave 5, which contributes 25.
		const TVector<T> AxisDistances =
			((GetCenter() - Box.GetCenter()).GetAbs() - (GetExtent() + Box.GetExtent())).ComponentMax(TVector<T>(0));
		return AxisDistances | AxisDistances;
	}
	void Init() { *this = TBox(); }

	std::string ToString() const
	{
		return fmt::format("IsValid={}, Min=({}), Max=({})", IsValid ? "true" : "false", Min.ToString(), Max.ToString());
	}
};

// Including files rely on an explicit instantiation for these two types instead of generating
// their own; the TransformBy bodies are not in this header.
extern template struct TBox<float>;
extern template struct TBox<double>;
