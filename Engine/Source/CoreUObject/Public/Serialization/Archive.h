// FArchive: the two-way serialisation stream. One `Ar << Value` both writes (saving) and reads (loading), little-
// endian, field by field. A loading archive never reads past its data: a short read, a corrupt count or an invalid
// value sets the error flag, and from then on every read yields zeros. Custom versions: UsingCustomVersion(Key)
// records the running program's version of a format when saving; CustomVer(Key) answers the version the data was
// saved with when loading (-1 when the data does not carry it). One archive per thread at a time.
#pragma once

#include "CoreTypes.h"
#include "Math/MathFwd.h"
#include "Misc/Guid.h"
#include "Serialization/CustomVersion.h"

#include <bit>
#include <string>
#include <type_traits>
#include <vector>

static_assert(std::endian::native == std::endian::little, "archives copy integers in host order: little-endian only");

class FArchive
{
public:
	FArchive() = default;
	virtual ~FArchive() = default;
	FArchive(const FArchive&) = delete;
	FArchive& operator=(const FArchive&) = delete;

	// Saving: copies Num bytes from Data. Loading: fills Data with Num bytes, or (when they are not there, or the
	// archive is already in error) fills it with zeros and sets the error.
	virtual void Serialize(void* Data, int64 Num) = 0;
	// Byte position and size; -1 when the archive cannot tell.
	virtual int64 Tell() const { return -1; }
	virtual int64 TotalSize() const { return -1; }
	// A position outside [0, TotalSize()] sets the error.
	virtual void Seek(int64 Position) {}
	bool AtEnd() const { return TotalSize() >= 0 && Tell() >= TotalSize(); }
	// Bytes left to read; -1 when unknown.
	int64 RemainingBytes() const { return (TotalSize() >= 0 && Tell() >= 0) ? TotalSize() - Tell() : -1; }

	bool IsLoading() const { return bIsLoading; }
	bool IsSaving() const { return bIsSaving; }
	bool IsPersistent() const { return bIsPersistent; }
	// Never true here (no cooking); formats that skip data for cooked builds ask it.
	bool IsCooking() const { return false; }

	bool IsError() const { return bIsError; }
	void SetError() { bIsError = true; }
	void ClearError() { bIsError = false; }

	// Loading: false, with the error set, when Count is negative or Count elements of at least MinBytesPerElement
	// bytes each cannot fit in what is left. Check every count read from data before allocating for it.
	bool ValidateCount(int64 Count, int64 MinBytesPerElement = 1);

	void UsingCustomVersion(const FGuid& Key);
	int32 CustomVer(const FGuid& Key) const;
	void SetCustomVersion(const FGuid& Key, int32 Version, const std::string& FriendlyName);
	const FCustomVersionContainer& GetCustomVersions() const { return CustomVersions; }
	void SetCustomVersions(const FCustomVersionContainer& Versions) { CustomVersions = Versions; }

	// Arithmetic values (not bool) as their bytes.
	template <typename T>
		requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
	friend FArchive& operator<<(FArchive& Ar, T& Value)
	{
		Ar.Serialize(&Value, sizeof(T));
		return Ar;
	}
	// Enumerations as their underlying type.
	template <typename T>
		requires std::is_enum_v<T>
	friend FArchive& operator<<(FArchive& Ar, T& Value)
	{
		std::underlying_type_t<T> Raw = static_cast<std::underlying_type_t<T>>(Value);
		Ar << Raw;
		if (Ar.IsLoading())
		{
			Value = static_cast<T>(Raw);
		}
		return Ar;
	}
	// 32 bits, 0 or 1; anything else read sets the error and gives false.
	friend FArchive& operator<<(FArchive& Ar, bool& Value);
	// int32 byte count, then the UTF-8 bytes (no terminator).
	friend FArchive& operator<<(FArchive& Ar, std::string& Value);
	friend FArchive& operator<<(FArchive& Ar, FGuid& Value);

	// int32 element count, then the elements.
	template <typename T>
	friend FArchive& operator<<(FArchive& Ar, std::vector<T>& Values)
	{
		int32 Count = static_cast<int32>(Values.size());
		Ar << Count;
		if (Ar.IsLoading())
		{
			Values.clear();
			constexpr int64 MinBytes = (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) ? int64(sizeof(T)) : 1;
			if (!Ar.ValidateCount(Count, MinBytes))
			{
				return Ar;
			}
			if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
			{
				Values.resize(size_t(Count));
				Ar.Serialize(Values.data(), int64(Count) * int64(sizeof(T)));
			}
			else
			{
				Values.reserve(size_t(Count));
				for (int32 Index = 0; Index < Count && !Ar.IsError(); ++Index)
				{
					Values.emplace_back();
					Ar << Values.back();
				}
			}
		}
		else if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
		{
			Ar.Serialize(Values.data(), int64(Count) * int64(sizeof(T)));
		}
		else
		{
			for (T& Value : Values)
			{
				Ar << Value;
			}
		}
		return Ar;
	}

protected:
	void SetIsLoading(bool bValue)
	{
		bIsLoading = bValue;
		bIsSaving = bIsSaving && !bValue;
	}
	void SetIsSaving(bool bValue)
	{
		bIsSaving = bValue;
		bIsLoading = bIsLoading && !bValue;
	}
	void SetIsPersistent(bool bValue) { bIsPersistent = bValue; }

private:
	bool bIsLoading = false;
	bool bIsSaving = false;
	bool bIsPersistent = false;
	bool bIsError = false;
	FCustomVersionContainer CustomVersions;
};

#include "Serialization/ArchiveMath.h"
