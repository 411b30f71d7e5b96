// Password hashing, session tokens and the relay keys derived from them.
import { randomBytes, scrypt, timingSafeEqual, createHash } from 'node:crypto';
import { promisify } from 'node:util';
import { ApiError, ErrorCode } from './errors.js';

const scryptAsync = promisify(scrypt);

const SCRYPT = { N: 16384, r: 8, p: 1 };
const SALT_BYTES = 16;
const HASH_BYTES = 32;
export const TOKEN_LENGTH = 64;
const TOKEN_FORMAT = /^[0-9a-f]{64}$/;

export async function hashPassword(password) {
  const salt = randomBytes(SALT_BYTES);
  const hash = await scryptAsync(password, salt, HASH_BYTES, SCRYPT);
  return `scrypt$${SCRYPT.N}$${SCRYPT.r}$${SCRYPT.p}$${salt.toString('base64')}$${hash.toString('base64')}`;
}

export async function verifyPassword(password, stored) {
  const parts = typeof stored === 'string' ? stored.split('$') : [];
  if (parts.length !== 6 || parts[0] !== 'scrypt') return false;
  const [N, r, p] = parts.slice(1, 4).map(Number);
  const salt = Buffer.from(parts[4], 'base64');
  const expected = Buffer.from(parts[5], 'base64');
  const actual = await scryptAsync(password, salt, expected.length, { N, r, p });
  return timingSafeEqual(actual, expected);
}

// Spent on logins for unknown addresses so they take as long as a wrong password.
let dummyHash = null;
export async function burnPasswordCheck(password) {
  dummyHash ??= await hashPassword('not-a-password-of-anyone');
  await verifyPassword(password, dummyHash);
}

export function newToken() {
  return randomBytes(TOKEN_LENGTH / 2).toString('hex');
}

export function tokenHash(token) {
  return createHash('sha256').update(token, 'utf8').digest();
}

// Positive and below 2^63, so it survives every signed 64-bit reader; not secret (it travels in every frame).
export function newGameTokenId() {
  let id = 0n;
  while (id === 0n) id = randomBytes(8).readBigUInt64LE(0) & ((1n << 63n) - 1n);
  return id;
}

// The client keys its frame signature with the first N bytes of the token's UTF-8 form, N being the token's
// length in UTF-16 units; for the ASCII tokens this backend issues that is the whole token.
export function relayKeyFromToken(token) {
  return Buffer.from(token, 'utf8').subarray(0, token.length);
}

// Authorization header in, token out, or the refusal a client should see.
export function bearerToken(header) {
  if (typeof header !== 'string' || header.length === 0) throw new ApiError(ErrorCode.UNAUTHORIZED, 'Bearer token required');
  const m = /^Bearer +(\S*) *$/i.exec(header);
  if (!m || m[1].length === 0) throw new ApiError(ErrorCode.UNAUTHORIZED, 'Bearer token required');
  const token = m[1];
  if (token.length !== TOKEN_LENGTH) throw new ApiError(ErrorCode.INVALID_TOKEN_LENGTH, 'Token has the wrong length');
  if (!TOKEN_FORMAT.test(token)) throw new ApiError(ErrorCode.INVALID_TOKEN, 'Invalid token');
  return token;
}
