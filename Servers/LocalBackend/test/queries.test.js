// The client's query database must speak this schema: every query text parses, validates and runs with the
// variables the client sends, and its answer holds every field the client reads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { parse, validate } from 'graphql';
import { startBackend } from '../src/backend.js';
import { GraphQLApi, rootFieldOf } from '../src/graphqlApi.js';
import { Store } from '../src/store.js';
import { Sessions } from '../src/sessions.js';
import { gql, newAccount } from './helpers.js';

const QUERIES = fileURLToPath(new URL('../../../Content/Core/GraphQL/DA_Queries.json', import.meta.url));

const NAMES = ['Login', 'Register', 'UDP_Access', 'GetChunkByDistance', 'UpdateChunk', 'VoxelList', 'CreateAvatar',
  'MyAvatars', 'UpdateAvatarName', 'UpdateAvatarState', 'ListVoxelUpdatesByDistance', 'TeleportRequest'];
const ROOTS = ['login', 'register', 'serverWithLeastClients', 'getChunksByDistance', 'updateChunk', 'getVoxelList',
  'createAvatar', 'myAvatars', 'updateAvatar', 'updateAvatarState', 'listVoxelUpdatesByDistance', 'teleportRequest'];

// Paths the client reads from each answer under data.<root>; "[]" steps into every element of an array.
const READS = {
  Login: ['token', 'gameTokenId', 'user.userId'],
  Register: ['token', 'user.userId'],
  UDP_Access: ['ip6', 'ip4', 'clientPort'],
  GetChunkByDistance: ['chunks[].coordinates.x', 'chunks[].coordinates.y', 'chunks[].coordinates.z', 'chunks[].voxels',
    'chunks[].voxelStates[].voxelCoord.x', 'chunks[].voxelStates[].voxelCoord.y', 'chunks[].voxelStates[].voxelCoord.z',
    'chunks[].voxelStates[].voxelType', 'chunks[].voxelStates[].state'],
  UpdateChunk: ['coordinates.x', 'coordinates.y', 'coordinates.z'],
  VoxelList: ['coordinates.x', 'coordinates.y', 'coordinates.z', 'voxels[].location.x', 'voxels[].location.y',
    'voxels[].location.z', 'voxels[].voxelType'],
  CreateAvatar: [],
  MyAvatars: ['[].avatarId', '[].name', '[].publicState'],
  UpdateAvatarName: ['avatarId', 'name'],
  UpdateAvatarState: ['publicState'],
  ListVoxelUpdatesByDistance: [],
  TeleportRequest: ['success'],
};

function queryIndex(id) {
  if (typeof id === 'number') return id;
  if (typeof id === 'string') {
    if (/^[0-9]+$/.test(id)) return Number(id);
    const name = id.split('::').pop();
    return NAMES.indexOf(name);
  }
  return -1;
}

function entriesOf(json) {
  const list = Array.isArray(json) ? json : (json.QueryList ?? json.queryList);
  assert.ok(Array.isArray(list), 'the file holds a QueryList array');
  return list.map((e) => ({
    index: queryIndex(e.QueryID ?? e.queryId),
    body: e.QueryBody ?? e.queryBody,
    defaults: e.DefaultVariables ?? e.defaultVariables ?? {},
  }));
}

function collect(value, path) {
  const [head, ...rest] = path;
  if (head === undefined) return [value];
  if (value === null || value === undefined) return [undefined];
  if (head.endsWith('[]')) {
    const key = head.slice(0, -2);
    const arr = key ? value[key] : value;
    assert.ok(Array.isArray(arr), `${key || 'answer'} is an array`);
    return arr.flatMap((el) => collect(el, rest));
  }
  return collect(value[head], rest);
}

function nest(flat) {
  const root = {};
  for (const [key, value] of Object.entries(flat)) {
    const parts = key.split('.').filter(Boolean);
    let o = root;
    for (const p of parts.slice(0, -1)) o = (o[p] !== null && typeof o[p] === 'object') ? o[p] : (o[p] = {});
    o[parts.at(-1)] = /^-?[0-9]+$/.test(value) ? Number(value) : value;
  }
  return root;
}

test('every query text of the client validates against the schema and reads what it needs', async (t) => {
  if (!existsSync(QUERIES)) {
    t.skip(`${QUERIES} does not exist yet: the client's query database is written elsewhere`);
    return;
  }
  const entries = entriesOf(JSON.parse(readFileSync(QUERIES, 'utf8')));
  const api = new GraphQLApi({ store: new Store(':memory:'), sessions: null, relayInfo: () => ({}) });
  const seen = new Set();
  for (const e of entries) {
    assert.ok(e.index >= 0 && e.index < NAMES.length, `known QueryID ${e.index}`);
    if (seen.has(e.index)) continue;
    seen.add(e.index);
    assert.equal(typeof e.body, 'string');
    const errors = validate(api.schema, parse(e.body));
    assert.deepEqual(errors.map((x) => x.message), [], `${NAMES[e.index]} validates`);
    assert.equal(rootFieldOf(e.body), ROOTS[e.index], `${NAMES[e.index]} asks for ${ROOTS[e.index]}`);
    api.documents.read(e.body);
  }
  assert.deepEqual([...seen].sort((a, b) => a - b), NAMES.map((_, i) => i), 'all twelve queries are there');
  assert.equal(api.documents.size, seen.size, 'the backend keeps every query text of the client read');

  const backend = await startBackend({ db: ':memory:', seed: true });
  try {
    const acct = await newAccount(backend, { email: 'queries@example.test', password: 'query password' });
    const avatarId = (await gql(backend, 'mutation { createAvatar(name: "Q") { avatarId } }', undefined, acct.token)).body.data.createAvatar.avatarId;
    const runtime = {
      Login: [{ email: acct.email, password: acct.password }, false],
      Register: [{ email: 'fresh@example.test', password: 'fresh password' }, false],
      UDP_Access: [{}, false],
      GetChunkByDistance: [{ 'input.mapId': '1', 'input.centerCoordinate.x': '0', 'input.centerCoordinate.y': '0',
        'input.centerCoordinate.z': '0', 'input.maxDistance': '8', 'input.limit': '0', 'input.skip': '0' }, true],
      UpdateChunk: [{ mapId: '1', x: '5', y: '-6', z: '7', voxels: Buffer.alloc(4096, 2).toString('base64') }, false],
      VoxelList: [{ mapId: '1', x: '0', y: '0', z: '0' }, false],
      CreateAvatar: [{ name: 'Another' }, false],
      MyAvatars: [{}, false],
      UpdateAvatarName: [{ id: avatarId, name: 'Renamed' }, false],
      UpdateAvatarState: [{ id: avatarId, publicState: Buffer.alloc(452, 0).toString('base64') }, false],
      // Sent by the content alone, with the same variable conventions as the chunk queries.
      ListVoxelUpdatesByDistance: [{ 'input.mapId': '1', 'input.centerCoordinate.x': '0', 'input.centerCoordinate.y': '0',
        'input.centerCoordinate.z': '0', 'input.maxDistance': '2' }, true],
      TeleportRequest: [{ mapId: '1' }, false],
    };
    for (const e of entries) {
      const name = NAMES[e.index];
      const [vars, nested] = runtime[name];
      const variables = { ...e.defaults, ...(nested ? nest(vars) : vars) };
      const r = await gql(backend, e.body, variables, acct.token);
      assert.equal(r.body.errors, undefined, `${name} runs: ${JSON.stringify(r.body.errors)}`);
      const answer = r.body.data[ROOTS[e.index]];
      assert.ok(answer !== null && answer !== undefined, `${name} answers`);
      for (const path of READS[name]) {
        for (const v of collect(answer, path.split('.'))) assert.notEqual(v, undefined, `${name} answers ${path}`);
      }
    }
  } finally {
    await backend.stop();
  }
});

// The test above is only as good as its stand-in for the client; this checks the stand-in against a query
// database written here from the client's variable names.
test('the checker accepts a query database that speaks the schema', async () => {
  const sample = [
    [0, 'mutation Login($email: String!, $password: String!) { login(email: $email, password: $password) { token gameTokenId user { userId } } }'],
    [3, 'query Chunks($input: ChunksByDistanceInput!) { getChunksByDistance(input: $input) { chunks { coordinates { x y z } voxels voxelStates { voxelCoord { x y z } voxelType state } } } }'],
    [4, 'mutation U($mapId: Long!, $x: Long!, $y: Long!, $z: Long!, $voxels: String!) { updateChunk(mapId: $mapId, x: $x, y: $y, z: $z, voxels: $voxels) { coordinates { x y z } } }'],
  ];
  const api = new GraphQLApi({ store: new Store(':memory:'), sessions: new Sessions(null), relayInfo: () => ({}) });
  for (const [index, body] of sample) {
    assert.deepEqual(validate(api.schema, parse(body)), []);
    assert.equal(rootFieldOf(body), ROOTS[index]);
  }
  assert.deepEqual(nest({ 'input.mapId': '1', 'input.centerCoordinate.x': '-3' }), { input: { mapId: 1, centerCoordinate: { x: -3 } } });
});
