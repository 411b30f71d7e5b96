// Fixed-width integer names the engine-style code uses everywhere, plus the few tiny macros that code spells
// (TEXT, FORCEINLINE). Included by every module; no dependencies.
#pragma once

#include <cstddef>
#include <cstdint>

using int8 = std::int8_t;
using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;
using uint8 = std::uint8_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;
using SIZE_T = std::size_t;
using UPTRINT = std::uintptr_t;
using PTRINT = std::intptr_t;

// Strings are UTF-8 std::string; the wide-literal wrapper of the engine is a no-op here.
#ifndef TEXT
#define TEXT(x) x
#endif
#ifndef FORCEINLINE
#define FORCEINLINE inline
#endif
#ifndef FORCENOINLINE
#define FORCENOINLINE __attribute__((noinline))
#endif

#ifndef INDEX_NONE
#define INDEX_NONE (-1)
#endif

#define UE_ARRAY_COUNT(Array) (sizeof(Array) / sizeof((Array)[0]))
