// The GraphQL side of the backend: the schema of schema.graphql with its resolvers, and one entry point that
// turns a request body and its Authorization header into the answer object. Failures keep the shape the client
// routes by: "errors"[0].path[0] names the root field and every error carries its numeric code at top level.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import {
  buildSchema, parse, execute, GraphQLError, Kind, Lexer, Source, TokenKind,
} from 'graphql';
import { parse as parseJsonLossless } from 'lossless-json';
import { ApiError, ErrorCode, errorCodeName } from './errors.js';
import { toInt64, inRange, INT32_MAX } from './int64.js';
import { checkEmail, checkPassword, checkAvatarName, normaliseEmail } from './validation.js';
import { hashPassword, verifyPassword, burnPasswordCheck } from './auth.js';
import {
  decodeBase64Strict, encodeBase64, defaultColorRecord, COLOR_RECORD_SIZE,
} from './codec.js';
import { CHUNK_VOXELS } from './terrain.js';
import { DocumentCache } from './documentCache.js';

export const SCHEMA_PATH = fileURLToPath(new URL('./schema.graphql', import.meta.url));
export const SCHEMA_SDL = readFileSync(SCHEMA_PATH, 'utf8');

const MAX_QUERY_LENGTH = 64 * 1024;
const MAX_TOKENS = 4000;
const MAX_DISTANCE = 64n;
const MAX_CHUNKS_PER_ANSWER = 4096;
const MAX_UPDATES_PER_ANSWER = 4096;
const MAX_AVATARS_PER_USER = 100;
const MAX_COLOR_RECORD = 4096;
const PUBLIC_FIELDS = new Set(['login', 'register']);

function longValue(value) {
  const v = toInt64(value);
  if (v === null) throw new GraphQLError('Long must be a signed 64-bit integer given as a number or decimal string');
  return v;
}

function buildApiSchema() {
  const schema = buildSchema(SCHEMA_SDL);
  const long = schema.getType('Long');
  long.serialize = (value) => {
    const v = toInt64(value);
    if (v === null) throw new GraphQLError('Long cannot represent this value');
    return v.toString();
  };
  long.parseValue = longValue;
  long.parseLiteral = (ast) => {
    if (ast.kind === Kind.INT || ast.kind === Kind.STRING) return longValue(ast.value);
    throw new GraphQLError('Long must be an integer or a string of decimal digits');
  };
  return schema;
}

// JSON numbers that a double would round are kept as BigInt, so 64-bit ids and coordinates sent as numbers
// arrive exact.
function parseNumber(text) {
  if (/^-?[0-9]+$/.test(text)) {
    const n = Number(text);
    return Number.isSafeInteger(n) ? n : BigInt(text);
  }
  return Number.parseFloat(text);
}

export function parseJsonBody(text) {
  return parseJsonLossless(text, null, parseNumber);
}

// Root field (response key) of the operation a document runs, for errors that the reference implementation
// reports without a path. A document that does not parse is scanned token by token up to its first selection.
export function rootFieldOf(queryText, operationName) {
  if (typeof queryText !== 'string') return null;
  try {
    return rootFieldOfDocument(parse(queryText, { maxTokens: MAX_TOKENS, noLocation: true }), operationName);
  } catch {
    return scanRootField(queryText);
  }
}

// Root field of the operation operationName picks in a parsed document (the first operation when the name is
// not given or matches none), following fragments to the first field.
export function rootFieldOfDocument(doc, operationName) {
  const ops = doc.definitions.filter((d) => d.kind === Kind.OPERATION_DEFINITION);
  const op = (typeof operationName === 'string' && ops.find((o) => o.name?.value === operationName)) || ops[0];
  if (!op) return null;
  const fragments = new Map(doc.definitions
    .filter((d) => d.kind === Kind.FRAGMENT_DEFINITION).map((d) => [d.name.value, d]));
  return firstFieldKey(op.selectionSet, fragments, 0);
}

function firstFieldKey(selectionSet, fragments, depth) {
  if (!selectionSet || depth > 8) return null;
  for (const sel of selectionSet.selections) {
    if (sel.kind === Kind.FIELD) return (sel.alias ?? sel.name).value;
    const inner = sel.kind === Kind.INLINE_FRAGMENT ? sel.selectionSet
      : fragments.get(sel.name.value)?.selectionSet;
    const key = firstFieldKey(inner, fragments, depth + 1);
    if (key) return key;
  }
  return null;
}

// Root field of a text that does not parse: the first name inside the first top-level selection set.
export function scanRootField(queryText) {
  try {
    const lexer = new Lexer(new Source(queryText.slice(0, MAX_QUERY_LENGTH)));
    let parens = 0;
    let inSelection = false;
    let candidate = null;
    for (let i = 0; i < MAX_TOKENS; i++) {
      const tok = lexer.advance();
      if (tok.kind === TokenKind.EOF) return candidate;
      if (!inSelection) {
        if (tok.kind === TokenKind.PAREN_L) parens++;
        else if (tok.kind === TokenKind.PAREN_R) parens--;
        else if (tok.kind === TokenKind.BRACE_L && parens === 0) inSelection = true;
        continue;
      }
      if (candidate === null) {
        if (tok.kind !== TokenKind.NAME) return null;
        candidate = tok.value;
      } else {
        // "alias: field" keeps the alias, which is the key the answer would carry.
        return candidate;
      }
    }
    return candidate;
  } catch {
    return null;
  }
}

function apiError(code, message) {
  return new ApiError(code, message);
}

function formatError(err, { phase, rootKey, log }) {
  const original = err.originalError;
  let code;
  let message = err.message;
  if (original instanceof ApiError) {
    code = original.code;
    message = original.message;
  } else if (phase === 'execute') {
    code = ErrorCode.UNKNOWN_ERROR;
    if (original && !(original instanceof GraphQLError)) {
      log?.(`resolver failed: ${original.stack ?? original}`);
      message = 'Internal error';
    }
  } else {
    code = ErrorCode.INVALID_REQUEST;
  }
  // Every error names the root field it belongs to; [] when the request names none (it could not be read).
  const out = { message, code, path: err.path ?? (rootKey ? [rootKey] : []) };
  if (err.locations) out.locations = err.locations;
  out.extensions = { code, codeName: errorCodeName(code) };
  return out;
}

export function requestError(code, message, rootKey) {
  const err = { message, code, path: rootKey ? [rootKey] : [] };
  err.extensions = { code, codeName: errorCodeName(code) };
  return { errors: [err] };
}

function requireInt(value, min, max, what) {
  if (!inRange(value, min, max)) throw apiError(ErrorCode.INVALID_REQUEST, `${what} out of range`);
  return value;
}

function optionalCount(value, what) {
  if (value === undefined || value === null) return 0;
  return Number(requireInt(value, 0n, INT32_MAX, what));
}

function coordinates(x, y, z) {
  return { x, y, z };
}

function voxelLocation(c) {
  return { x: c.vx, y: c.vy, z: c.vz };
}

export class GraphQLApi {
  constructor({ store, sessions, relayInfo, log = () => {}, verbose = false }) {
    this.store = store;
    this.sessions = sessions;
    this.relayInfo = relayInfo;
    this.log = log;
    this.info = verbose ? log : () => {};
    this.schema = buildApiSchema();
    this.rootValue = guardRoot(this, this.resolvers());
    this.documents = new DocumentCache({
      schema: this.schema, maxTokens: MAX_TOKENS, rootFieldOfDocument, scanRootField,
    });
  }

  session(ctx) {
    ctx.session ??= this.sessions.authenticate(ctx.authorization);
    return ctx.session;
  }

  map(mapId) {
    if (mapId < 1n) throw apiError(ErrorCode.INVALID_MAP_ID, 'Map ids are positive');
    const map = this.store.map(mapId);
    if (!map) throw apiError(ErrorCode.MAP_NOT_FOUND, 'Map not found');
    return map;
  }

  chunkRequest(ctx, mapId) {
    const session = this.session(ctx);
    const map = this.map(mapId);
    // The relay has no map id in most frames: a client's map is the one its chunk requests name.
    this.sessions.setMap(session, map.id);
    return map;
  }

  resolvers() {
    const api = this;
    const store = this.store;
    return {
      async login({ email, password }) {
        const bad = checkEmail(email) ?? checkPassword(password);
        if (bad !== null) throw apiError(bad, 'Invalid e-mail address or password');
        const user = store.userByEmail(normaliseEmail(email));
        if (!user) {
          await burnPasswordCheck(password);
          throw apiError(ErrorCode.EMAIL_NOT_FOUND, 'No account with this e-mail address');
        }
        if (!(await verifyPassword(password, user.passwordHash))) {
          throw apiError(ErrorCode.BAD_PASSWORD, 'Wrong password');
        }
        const { token, gameTokenId } = api.sessions.open(user.id);
        api.info(`login user=${user.id}`);
        return { token, gameTokenId, user: { userId: user.id, email: user.email } };
      },

      async register({ email, password }) {
        const bad = checkEmail(email) ?? checkPassword(password);
        if (bad !== null) throw apiError(bad, 'Invalid e-mail address or password');
        const normalised = normaliseEmail(email);
        if (store.userByEmail(normalised)) throw apiError(ErrorCode.EMAIL_ALREADY_EXISTS, 'E-mail address already registered');
        const hash = await hashPassword(password);
        const userId = store.createUser(normalised, hash);
        if (userId === null) throw apiError(ErrorCode.EMAIL_ALREADY_EXISTS, 'E-mail address already registered');
        const { token, gameTokenId } = api.sessions.open(userId);
        api.info(`register user=${userId}`);
        return { token, gameTokenId, user: { userId, email: normalised } };
      },

      serverWithLeastClients(_args, ctx) {
        api.session(ctx);
        const relay = api.relayInfo();
        return { ip6: relay.ip6, ip4: relay.ip4, clientPort: relay.port };
      },

      getChunksByDistance({ input }, ctx) {
        const map = api.chunkRequest(ctx, input.mapId);
        const distance = requireInt(input.maxDistance, 0n, MAX_DISTANCE, 'maxDistance');
        const skip = optionalCount(input.skip, 'skip');
        const limit = optionalCount(input.limit, 'limit') || MAX_CHUNKS_PER_ANSWER;
        const centre = input.centerCoordinate;
        const rows = store.storedChunksNear(map.id, centre, distance)
          .slice(skip, skip + Math.min(limit, MAX_CHUNKS_PER_ANSWER));
        return {
          mapId: map.id,
          chunks: rows.map((r) => ({
            coordinates: coordinates(r.x, r.y, r.z),
            voxels: encodeBase64(r.voxels),
            voxelStates: store.changesOfChunk(map.id, r.x, r.y, r.z)
              .filter((c) => c.state)
              .map((c) => ({ voxelCoord: voxelLocation(c), voxelType: c.voxelType, state: encodeBase64(c.state) })),
            modifiedAt: r.modifiedAt,
          })),
        };
      },

      updateChunk({ mapId, x, y, z, voxels }, ctx) {
        const map = api.chunkRequest(ctx, mapId);
        const bytes = decodeBase64Strict(voxels);
        if (!bytes || bytes.length !== CHUNK_VOXELS) {
          throw apiError(ErrorCode.INVALID_REQUEST, `voxels must be standard Base64 of ${CHUNK_VOXELS} bytes`);
        }
        const modifiedAt = store.replaceChunk(map, x, y, z, bytes);
        return { mapId: map.id, coordinates: coordinates(x, y, z), modifiedAt };
      },

      getVoxelList({ mapId, x, y, z }, ctx) {
        const map = api.chunkRequest(ctx, mapId);
        return {
          mapId: map.id,
          coordinates: coordinates(x, y, z),
          voxels: store.changesOfChunk(map.id, x, y, z).map((c) => ({
            location: voxelLocation(c),
            voxelType: c.voxelType,
            state: c.state ? encodeBase64(c.state) : null,
            modifiedAt: c.modifiedAt,
          })),
        };
      },

      listVoxelUpdatesByDistance({ input }, ctx) {
        api.session(ctx);
        const map = api.map(input.mapId);
        const distance = requireInt(input.maxDistance, 0n, MAX_DISTANCE, 'maxDistance');
        const skip = optionalCount(input.skip, 'skip');
        const limit = optionalCount(input.limit, 'limit') || MAX_UPDATES_PER_ANSWER;
        const since = input.since ?? 0n;
        const rows = store.changesNear(map.id, input.centerCoordinate, distance, since)
          .slice(skip, skip + Math.min(limit, MAX_UPDATES_PER_ANSWER));
        return {
          mapId: map.id,
          updates: rows.map((c) => ({
            coordinates: coordinates(c.x, c.y, c.z),
            location: voxelLocation(c),
            voxelType: c.voxelType,
            state: c.state ? encodeBase64(c.state) : null,
            modifiedAt: c.modifiedAt,
          })),
        };
      },

      createAvatar({ name }, ctx) {
        const session = api.session(ctx);
        const bad = checkAvatarName(name);
        if (bad !== null) throw apiError(bad, 'Invalid avatar name');
        if (store.avatarsOfUser(session.userId).length >= MAX_AVATARS_PER_USER) {
          throw apiError(ErrorCode.INVALID_REQUEST, 'Too many avatars');
        }
        return avatarAnswer(store.createAvatar(session.userId, name, defaultColorRecord()));
      },

      myAvatars(_args, ctx) {
        const session = api.session(ctx);
        return store.avatarsOfUser(session.userId).map(avatarAnswer);
      },

      updateAvatar({ id, name }, ctx) {
        const session = api.session(ctx);
        const bad = checkAvatarName(name);
        if (bad !== null) throw apiError(bad, 'Invalid avatar name');
        const avatar = store.renameAvatar(session.userId, id, name);
        if (!avatar) throw apiError(ErrorCode.INVALID_REQUEST, 'Avatar not found');
        return avatarAnswer(avatar);
      },

      updateAvatarState({ id, publicState }, ctx) {
        const session = api.session(ctx);
        const bytes = decodeBase64Strict(publicState);
        if (!bytes) throw apiError(ErrorCode.INVALID_REQUEST, 'publicState must be standard Base64');
        if (bytes.length < COLOR_RECORD_SIZE || bytes.length > MAX_COLOR_RECORD) {
          throw apiError(ErrorCode.INVALID_REQUEST,
            `publicState must hold ${COLOR_RECORD_SIZE} to ${MAX_COLOR_RECORD} bytes; it holds ${bytes.length}`);
        }
        const avatar = store.setAvatarState(session.userId, id, bytes);
        if (!avatar) throw apiError(ErrorCode.INVALID_REQUEST, 'Avatar not found');
        return avatarAnswer(avatar);
      },

      teleportRequest({ mapId, x, y, z }, ctx) {
        api.session(ctx);
        const given = [x, y, z].filter((v) => v !== undefined && v !== null).length;
        if (given !== 0 && given !== 3) throw apiError(ErrorCode.INVALID_REQUEST, 'Give all of x, y and z or none');
        if (mapId < 1n) throw apiError(ErrorCode.INVALID_MAP_ID, 'Map ids are positive');
        return { success: store.map(mapId) !== null, mapId };
      },
    };
  }

  // Body already parsed (or a parse failure) in, answer object out; never throws.
  async run(body, authorization) {
    if (body === null || typeof body !== 'object' || Array.isArray(body)) {
      return requestError(ErrorCode.INVALID_REQUEST, 'The request body must be a JSON object');
    }
    const { query, variables, operationName } = body;
    if (typeof query !== 'string' || query.trim().length === 0) {
      return requestError(ErrorCode.INVALID_REQUEST, 'The request has no "query" text');
    }
    const opName = typeof operationName === 'string' ? operationName : undefined;
    if (query.length > MAX_QUERY_LENGTH) {
      return requestError(ErrorCode.INVALID_REQUEST, 'The query text is too long', rootFieldOf(query, opName));
    }
    const read = this.documents.read(query, opName);
    const { rootKey, document } = read;
    if (variables !== undefined && variables !== null && (typeof variables !== 'object' || Array.isArray(variables))) {
      return requestError(ErrorCode.INVALID_REQUEST, '"variables" must be a JSON object', rootKey);
    }
    if (operationName !== undefined && operationName !== null && typeof operationName !== 'string') {
      return requestError(ErrorCode.INVALID_REQUEST, '"operationName" must be a string', rootKey);
    }
    if ('parseError' in read) {
      if (!read.parseError) return requestError(ErrorCode.INVALID_REQUEST, 'The query text is nested too deeply', rootKey);
      return { errors: [formatError(read.parseError, { phase: 'parse', rootKey })] };
    }
    if (read.tooDeep) return requestError(ErrorCode.INVALID_REQUEST, 'The query text is nested too deeply', rootKey);
    if (read.validationErrors.length > 0) {
      return { errors: read.validationErrors.map((err) => formatError(err, { phase: 'validate', rootKey })) };
    }
    const ctx = { authorization, session: undefined };
    let result;
    try {
      result = await execute({
        schema: this.schema, document, rootValue: this.rootValue, contextValue: ctx,
        variableValues: variables ?? {}, operationName: opName,
      });
    } catch (err) {
      this.log?.(`execution failed: ${err.stack ?? err}`);
      return requestError(ErrorCode.UNKNOWN_ERROR, 'Internal error', rootKey);
    }
    const phase = 'data' in result ? 'execute' : 'variables';
    const out = {};
    if ('data' in result) out.data = result.data;
    if (result.errors?.length) out.errors = result.errors.map((err) => formatError(err, { phase, rootKey, log: this.log }));
    return out;
  }
}

// Every root field but the two that open a session checks the bearer token before it runs, so a resolver that
// forgets to ask for its session still refuses an anonymous caller.
function guardRoot(api, resolvers) {
  const guarded = {};
  for (const [name, fn] of Object.entries(resolvers)) {
    guarded[name] = PUBLIC_FIELDS.has(name) ? fn : (args, ctx, info) => {
      api.session(ctx);
      return fn(args, ctx, info);
    };
  }
  return guarded;
}

function avatarAnswer(a) {
  return { avatarId: a.id, name: a.name, publicState: encodeBase64(a.publicState) };
}
