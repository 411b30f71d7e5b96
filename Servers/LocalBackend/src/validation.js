// Account and avatar input rules. Each check answers null (accepted) or the error code that names the refusal.
import { ErrorCode } from './errors.js';

export const EMAIL_MIN = 6;
export const EMAIL_MAX = 254;
export const PASSWORD_MIN = 8;
export const PASSWORD_MAX = 128;
export const NAME_MAX = 32;

// Dot-atom local part and a domain of at least two labels of letters, digits and inner hyphens: the usual
// subset of addresses that mail systems accept, without quoted local parts or address literals.
const EMAIL_FORMAT =
  /^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*@(?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?\.)+[A-Za-z]{2,63}$/;
const LOCAL_PART_MAX = 64;
// C0 and C1 controls, DEL, and the line and paragraph separators.
const CONTROL = /[\u0000-\u001f\u007f-\u009f\u2028\u2029]/;
// Invisible formatting characters (Unicode's "format" category): bidirectional overrides, embeddings and isolates
// (U+202A-U+202E, U+2066-U+2069), marks (U+200E, U+200F, U+061C), zero-width characters, the BOM, soft hyphens.
// In a name other players see they only serve to spoof it: "\u202Egnp.exe" shows as "exe.png".
const FORMAT = /\p{Cf}/u;

function charCount(text) {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

export function checkEmail(email) {
  if (typeof email !== 'string') return ErrorCode.INVALID_REQUEST;
  const n = charCount(email);
  if (n < EMAIL_MIN) return ErrorCode.EMAIL_TOO_SHORT;
  if (n > EMAIL_MAX) return ErrorCode.EMAIL_TOO_LONG;
  if (!EMAIL_FORMAT.test(email) || email.indexOf('@') > LOCAL_PART_MAX) return ErrorCode.EMAIL_INVALID;
  return null;
}

export function normaliseEmail(email) {
  return email.toLowerCase();
}

export function checkPassword(password) {
  if (typeof password !== 'string') return ErrorCode.INVALID_REQUEST;
  const n = charCount(password);
  if (n < PASSWORD_MIN) return ErrorCode.PASSWORD_TOO_SHORT;
  if (n > PASSWORD_MAX) return ErrorCode.PASSWORD_TOO_LONG;
  if (password.includes('\u0000')) return ErrorCode.INVALID_REQUEST;
  return null;
}

export function checkAvatarName(name) {
  if (typeof name !== 'string' || name.trim().length === 0 || CONTROL.test(name) || FORMAT.test(name)) {
    return ErrorCode.INVALID_REQUEST;
  }
  if (charCount(name) > NAME_MAX) return ErrorCode.NAME_TOO_LONG;
  return null;
}
