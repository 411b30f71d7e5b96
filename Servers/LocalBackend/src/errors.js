// The numeric error vocabulary shared with the client: every GraphQL error answer carries one of these values in
// its top-level "code" field.

export const ErrorCode = Object.freeze({
  SUCCESS: 0,
  UNKNOWN_ERROR: 1,
  EMAIL_NOT_FOUND: 2,
  BAD_PASSWORD: 3,
  EMAIL_ALREADY_EXISTS: 4,
  INVALID_TOKEN: 5,
  MAP_NOT_FOUND: 6,
  UNAUTHORIZED: 7,
  MAP_NOT_LOADED: 8,
  EMAIL_TOO_SHORT: 9,
  EMAIL_TOO_LONG: 10,
  PASSWORD_TOO_SHORT: 11,
  PASSWORD_TOO_LONG: 12,
  GAME_TOKEN_WRONG_SIZE: 13,
  NAME_TOO_LONG: 14,
  INVALID_REQUEST: 15,
  EMAIL_INVALID: 16,
  INVALID_TOKEN_LENGTH: 17,
  INVALID_MAP_ID: 18,
  CHUNK_NOT_FOUND: 19,
});

const NAMES = Object.fromEntries(Object.entries(ErrorCode).map(([name, code]) => [code, name]));

export function errorCodeName(code) {
  return NAMES[code] ?? 'UNKNOWN_ERROR';
}

// A refusal the API means to give; anything else that a resolver throws is reported as UNKNOWN_ERROR without
// its text, so internals never reach a client.
export class ApiError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'ApiError';
    this.code = code;
  }
}
