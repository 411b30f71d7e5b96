// The backend's state in SQLite: accounts, sessions, avatars, maps, edited chunks and individually changed
// voxels. Used by the GraphQL resolvers, content delivery and the relay, all on the one event-loop thread, so
// every call is synchronous and transactions need no further locking.
import Database from 'better-sqlite3';
import { generateChunk, CHUNK_VOXELS, voxelIndex } from './terrain.js';
import { clampInt64 } from './int64.js';

const SCHEMA_VERSION = 1;

const DDL = `
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
  game_token_id INTEGER PRIMARY KEY,
  token_hash BLOB NOT NULL UNIQUE,
  user_id INTEGER NOT NULL REFERENCES users(id),
  map_id INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS avatars (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  name TEXT NOT NULL,
  public_state BLOB NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS avatars_by_user ON avatars(user_id, id);
CREATE TABLE IF NOT EXISTS maps (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  terrain_seed INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS chunks (
  map_id INTEGER NOT NULL REFERENCES maps(id),
  x INTEGER NOT NULL, y INTEGER NOT NULL, z INTEGER NOT NULL,
  voxels BLOB NOT NULL,
  modified_at INTEGER NOT NULL,
  PRIMARY KEY (map_id, x, y, z)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS voxel_changes (
  map_id INTEGER NOT NULL,
  x INTEGER NOT NULL, y INTEGER NOT NULL, z INTEGER NOT NULL,
  vx INTEGER NOT NULL, vy INTEGER NOT NULL, vz INTEGER NOT NULL,
  voxel_type INTEGER NOT NULL,
  state BLOB,
  modified_at INTEGER NOT NULL,
  PRIMARY KEY (map_id, x, y, z, vx, vy, vz)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS voxel_changes_by_time ON voxel_changes(map_id, modified_at);
`;

// Generated chunks cost about a millisecond each; a client walking around asks for the same ones again and
// again, so a bounded cache of them keeps content delivery cheap.
class GeneratedChunkCache {
  constructor(limit) {
    this.limit = limit;
    this.entries = new Map();
  }

  get(key, make) {
    let value = this.entries.get(key);
    if (value) {
      this.entries.delete(key);
    } else {
      value = make();
      if (this.entries.size >= this.limit) this.entries.delete(this.entries.keys().next().value);
    }
    this.entries.set(key, value);
    return value;
  }
}

export class Store {
  constructor(path, { now = () => Date.now() } = {}) {
    this.now = now;
    this.db = new Database(path);
    if (path !== ':memory:') {
      this.db.pragma('journal_mode = WAL');
      this.db.pragma('synchronous = NORMAL');
    }
    this.db.pragma('foreign_keys = ON');
    this.db.exec(DDL);
    this.db.prepare('INSERT OR IGNORE INTO meta (key, value) VALUES (?, ?)').run('schema_version', String(SCHEMA_VERSION));
    this.generated = new GeneratedChunkCache(2048);
    this.s = this.prepareAll();
  }

  prepareAll() {
    const p = (sql) => this.db.prepare(sql).safeIntegers(true);
    return {
      insertUser: p('INSERT INTO users (email, password_hash, created_at) VALUES (?, ?, ?)'),
      userByEmail: p('SELECT id, email, password_hash AS passwordHash FROM users WHERE email = ?'),
      userById: p('SELECT id, email FROM users WHERE id = ?'),
      insertSession: p('INSERT INTO sessions (game_token_id, token_hash, user_id, map_id, created_at) VALUES (?, ?, ?, ?, ?)'),
      sessionByHash: p('SELECT game_token_id AS gameTokenId, user_id AS userId, map_id AS mapId FROM sessions WHERE token_hash = ?'),
      sessionById: p('SELECT game_token_id AS gameTokenId, user_id AS userId, map_id AS mapId FROM sessions WHERE game_token_id = ?'),
      sessionSetMap: p('UPDATE sessions SET map_id = ? WHERE game_token_id = ?'),
      insertAvatar: p('INSERT INTO avatars (user_id, name, public_state, created_at, updated_at) VALUES (?, ?, ?, ?, ?)'),
      avatarsOfUser: p('SELECT id, name, public_state AS publicState FROM avatars WHERE user_id = ? ORDER BY id'),
      avatarOfUser: p('SELECT id, name, public_state AS publicState FROM avatars WHERE id = ? AND user_id = ?'),
      renameAvatar: p('UPDATE avatars SET name = ?, updated_at = ? WHERE id = ? AND user_id = ?'),
      setAvatarState: p('UPDATE avatars SET public_state = ?, updated_at = ? WHERE id = ? AND user_id = ?'),
      insertMap: p('INSERT INTO maps (id, name, terrain_seed, created_at) VALUES (?, ?, ?, ?)'),
      mapById: p('SELECT id, name, terrain_seed AS terrainSeed, created_at AS createdAt FROM maps WHERE id = ?'),
      chunk: p('SELECT voxels, modified_at AS modifiedAt FROM chunks WHERE map_id = ? AND x = ? AND y = ? AND z = ?'),
      upsertChunk: p(`INSERT INTO chunks (map_id, x, y, z, voxels, modified_at) VALUES (?, ?, ?, ?, ?, ?)
                      ON CONFLICT (map_id, x, y, z) DO UPDATE SET voxels = excluded.voxels, modified_at = excluded.modified_at`),
      chunksInBox: p(`SELECT x, y, z, voxels, modified_at AS modifiedAt FROM chunks
                      WHERE map_id = ? AND x BETWEEN ? AND ? AND y BETWEEN ? AND ? AND z BETWEEN ? AND ?`),
      changesOfChunk: p(`SELECT vx, vy, vz, voxel_type AS voxelType, state, modified_at AS modifiedAt FROM voxel_changes
                         WHERE map_id = ? AND x = ? AND y = ? AND z = ? ORDER BY vz, vy, vx`),
      changesInBox: p(`SELECT x, y, z, vx, vy, vz, voxel_type AS voxelType, state, modified_at AS modifiedAt FROM voxel_changes
                       WHERE map_id = ? AND x BETWEEN ? AND ? AND y BETWEEN ? AND ? AND z BETWEEN ? AND ? AND modified_at > ?`),
      upsertChange: p(`INSERT INTO voxel_changes (map_id, x, y, z, vx, vy, vz, voxel_type, state, modified_at)
                       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
                       ON CONFLICT (map_id, x, y, z, vx, vy, vz) DO UPDATE SET
                         voxel_type = excluded.voxel_type, state = excluded.state, modified_at = excluded.modified_at`),
      deleteChange: p('DELETE FROM voxel_changes WHERE map_id = ? AND x = ? AND y = ? AND z = ? AND vx = ? AND vy = ? AND vz = ?'),
    };
  }

  close() {
    if (this.db.open) this.db.close();
  }

  // Accounts and sessions.

  createUser(email, passwordHash) {
    try {
      return this.s.insertUser.run(email, passwordHash, this.now()).lastInsertRowid;
    } catch (err) {
      if (err.code === 'SQLITE_CONSTRAINT_UNIQUE') return null;
      throw err;
    }
  }

  userByEmail(email) {
    return this.s.userByEmail.get(email) ?? null;
  }

  userById(id) {
    return this.s.userById.get(id) ?? null;
  }

  // False when the game-token id is taken already, so the caller can draw another.
  createSession({ gameTokenId, tokenHash, userId, mapId }) {
    try {
      this.s.insertSession.run(gameTokenId, tokenHash, userId, mapId, this.now());
      return true;
    } catch (err) {
      if (err.code === 'SQLITE_CONSTRAINT_PRIMARYKEY' || err.code === 'SQLITE_CONSTRAINT_UNIQUE') return false;
      throw err;
    }
  }

  sessionByTokenHash(tokenHash) {
    return this.s.sessionByHash.get(tokenHash) ?? null;
  }

  sessionByGameTokenId(id) {
    return this.s.sessionById.get(id) ?? null;
  }

  setSessionMap(gameTokenId, mapId) {
    this.s.sessionSetMap.run(mapId, gameTokenId);
  }

  // Avatars.

  createAvatar(userId, name, publicState) {
    const now = this.now();
    const id = this.s.insertAvatar.run(userId, name, publicState, now, now).lastInsertRowid;
    return { id, name, publicState };
  }

  avatarsOfUser(userId) {
    return this.s.avatarsOfUser.all(userId);
  }

  renameAvatar(userId, id, name) {
    if (this.s.renameAvatar.run(name, this.now(), id, userId).changes === 0) return null;
    return this.s.avatarOfUser.get(id, userId);
  }

  setAvatarState(userId, id, publicState) {
    if (this.s.setAvatarState.run(publicState, this.now(), id, userId).changes === 0) return null;
    return this.s.avatarOfUser.get(id, userId);
  }

  // Maps and chunks.

  createMap({ id, name, terrainSeed }) {
    this.s.insertMap.run(id, name, terrainSeed, this.now());
    return this.map(id);
  }

  map(id) {
    return this.s.mapById.get(id) ?? null;
  }

  // The chunk's voxel types as a client would see them: the stored bytes once edited, else the terrain.
  chunkVoxels(map, x, y, z) {
    const row = this.s.chunk.get(map.id, x, y, z);
    if (row) return { voxels: new Uint8Array(row.voxels), modifiedAt: row.modifiedAt, stored: true };
    const key = `${map.id}/${x}/${y}/${z}`;
    const voxels = this.generated.get(key, () => generateChunk(Number(map.terrainSeed), x, y, z));
    return { voxels: new Uint8Array(voxels), modifiedAt: map.createdAt, stored: false };
  }

  changesOfChunk(mapId, x, y, z) {
    return this.s.changesOfChunk.all(mapId, x, y, z).map((r) => ({
      vx: Number(r.vx), vy: Number(r.vy), vz: Number(r.vz), voxelType: Number(r.voxelType),
      state: r.state ?? null, modifiedAt: r.modifiedAt,
    }));
  }

  // Stored chunks within a Euclidean distance, nearest first (ties in coordinate order).
  storedChunksNear(mapId, centre, distance) {
    const d = BigInt(distance);
    const box = boxAround(centre, d);
    const rows = this.s.chunksInBox.all(mapId, ...box);
    return withinSphere(rows, centre, d);
  }

  changesNear(mapId, centre, distance, since) {
    const d = BigInt(distance);
    const rows = this.s.changesInBox.all(mapId, ...boxAround(centre, d), since);
    return withinSphere(rows, centre, d)
      .map((r) => ({
        x: r.x, y: r.y, z: r.z, vx: Number(r.vx), vy: Number(r.vy), vz: Number(r.vz),
        voxelType: Number(r.voxelType), state: r.state ?? null, modifiedAt: r.modifiedAt,
      }))
      .sort((a, b) => (a.modifiedAt < b.modifiedAt ? 1 : a.modifiedAt > b.modifiedAt ? -1 : 0));
  }

  // A whole chunk replaced: individual changes whose voxel now holds another type no longer describe it.
  replaceChunk(map, x, y, z, voxels) {
    const now = this.now();
    this.db.transaction(() => {
      this.s.upsertChunk.run(map.id, x, y, z, Buffer.from(voxels), now);
      for (const c of this.changesOfChunk(map.id, x, y, z)) {
        if (voxels[voxelIndex(c.vx, c.vy, c.vz)] !== c.voxelType) {
          this.s.deleteChange.run(map.id, x, y, z, c.vx, c.vy, c.vz);
        }
      }
    })();
    return now;
  }

  // One voxel changed: the chunk is stored from then on and the change is listed with its state (null: the
  // change carried none, which also clears an earlier state).
  setVoxel(map, x, y, z, vx, vy, vz, voxelType, state) {
    const now = this.now();
    this.db.transaction(() => {
      const { voxels } = this.chunkVoxels(map, x, y, z);
      voxels[voxelIndex(vx, vy, vz)] = voxelType;
      this.s.upsertChunk.run(map.id, x, y, z, Buffer.from(voxels), now);
      this.s.upsertChange.run(map.id, x, y, z, vx, vy, vz, voxelType, state, now);
    })();
    return now;
  }
}

function boxAround(centre, d) {
  return [
    clampInt64(centre.x - d), clampInt64(centre.x + d),
    clampInt64(centre.y - d), clampInt64(centre.y + d),
    clampInt64(centre.z - d), clampInt64(centre.z + d),
  ];
}

function withinSphere(rows, centre, d) {
  const limit = d * d;
  const key = (r) => {
    const dx = r.x - centre.x;
    const dy = r.y - centre.y;
    const dz = r.z - centre.z;
    return dx * dx + dy * dy + dz * dz;
  };
  return rows
    .map((r) => ({ r, k: key(r) }))
    .filter((e) => e.k <= limit)
    .sort((a, b) => (a.k < b.k ? -1 : a.k > b.k ? 1 : 0))
    .map((e) => e.r);
}

export { CHUNK_VOXELS };
