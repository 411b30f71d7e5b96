// Sessions: the bearer token's hash is stored, never the token. The relay needs the token itself as its
// signature key, so keys live in memory only: learnt at login and again from every valid bearer token, which
// lets sessions of an earlier run recover their relay traffic with their next GraphQL request.
import { ApiError, ErrorCode } from './errors.js';
import { bearerToken, newGameTokenId, newToken, relayKeyFromToken, tokenHash } from './auth.js';

export const DEFAULT_MAP_ID = 1n;

export class Sessions {
  constructor(store) {
    this.store = store;
    this.live = new Map();
  }

  remember(row, token) {
    const entry = { gameTokenId: row.gameTokenId, userId: row.userId, mapId: row.mapId, key: relayKeyFromToken(token) };
    this.live.set(row.gameTokenId, entry);
    return entry;
  }

  open(userId) {
    for (let attempt = 0; attempt < 8; attempt++) {
      const token = newToken();
      const gameTokenId = newGameTokenId();
      if (this.store.createSession({ gameTokenId, tokenHash: tokenHash(token), userId, mapId: DEFAULT_MAP_ID })) {
        this.remember({ gameTokenId, userId, mapId: DEFAULT_MAP_ID }, token);
        return { token, gameTokenId };
      }
    }
    throw new Error('could not draw a free game-token id');
  }

  authenticate(authorizationHeader) {
    const token = bearerToken(authorizationHeader);
    const row = this.store.sessionByTokenHash(tokenHash(token));
    if (!row) throw new ApiError(ErrorCode.INVALID_TOKEN, 'Invalid token');
    return this.live.get(row.gameTokenId) ?? this.remember(row, token);
  }

  // The session a relay frame names, when this process knows its key.
  byGameTokenId(gameTokenId) {
    return this.live.get(gameTokenId) ?? null;
  }

  setMap(session, mapId) {
    if (session.mapId === mapId) return;
    session.mapId = mapId;
    this.store.setSessionMap(session.gameTokenId, mapId);
  }
}
