// 64-bit integers travel as BigInt inside the backend: GraphQL variables, SQLite rows and wire payloads all
// carry values beyond 2^53 (game-token ids, far chunk coordinates) that a Number would round.

export const INT64_MIN = -(1n << 63n);
export const INT64_MAX = (1n << 63n) - 1n;
export const INT32_MIN = -(1n << 31n);
export const INT32_MAX = (1n << 31n) - 1n;

const DECIMAL = /^[+-]?[0-9]+$/;

// Bytes in, value or null out: accepts a BigInt, an integral Number that is exactly representable, or a string
// of decimal digits with an optional sign; anything outside the signed 64-bit range is refused.
export function toInt64(value) {
  let big;
  if (typeof value === 'bigint') {
    big = value;
  } else if (typeof value === 'number') {
    if (!Number.isSafeInteger(value)) return null;
    big = BigInt(value);
  } else if (typeof value === 'string') {
    if (value.length === 0 || value.length > 21 || !DECIMAL.test(value)) return null;
    big = BigInt(value);
  } else {
    return null;
  }
  return big >= INT64_MIN && big <= INT64_MAX ? big : null;
}

export function inRange(value, min, max) {
  return typeof value === 'bigint' && value >= min && value <= max;
}

export function clampInt64(value) {
  if (value < INT64_MIN) return INT64_MIN;
  if (value > INT64_MAX) return INT64_MAX;
  return value;
}

export function floorDiv(a, b) {
  const q = a / b;
  return (a % b !== 0n && (a < 0n) !== (b < 0n)) ? q - 1n : q;
}
