import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBackend } from '../src/backend.js';
import { ErrorCode } from '../src/errors.js';
import { rootFieldOf } from '../src/graphqlApi.js';
import { gql, newAccount, login } from './helpers.js';

let backend;
before(async () => {
  backend = await startBackend({ db: ':memory:', seed: true });
});
after(() => backend.stop());

function firstError(r) {
  assert.equal(r.status, 200, 'GraphQL failures are HTTP 200');
  assert.ok(Array.isArray(r.body.errors) && r.body.errors.length > 0, `expected errors: ${JSON.stringify(r.body)}`);
  return r.body.errors[0];
}

function assertError(r, rootField, code) {
  const e = firstError(r);
  assert.equal(e.path?.[0], rootField, `path of ${JSON.stringify(e)}`);
  assert.equal(e.code, code, `code of ${JSON.stringify(e)}`);
}

const CHUNKS = `query Chunks($input: ChunksByDistanceInput!) {
  getChunksByDistance(input: $input) {
    chunks { coordinates { x y z } voxels voxelStates { voxelCoord { x y z } voxelType state } }
  }
}`;
const UPDATE_CHUNK = `mutation UpdateChunk($mapId: Long!, $x: Long!, $y: Long!, $z: Long!, $voxels: String!) {
  updateChunk(mapId: $mapId, x: $x, y: $y, z: $z, voxels: $voxels) { coordinates { x y z } }
}`;
const VOXEL_LIST = `query VoxelList($mapId: Long!, $x: Long!, $y: Long!, $z: Long!) {
  getVoxelList(mapId: $mapId, x: $x, y: $y, z: $z) {
    coordinates { x y z } voxels { location { x y z } voxelType state }
  }
}`;

function chunkInput(overrides = {}) {
  return { input: { mapId: 1, centerCoordinate: { x: 0, y: 0, z: 0 }, maxDistance: 8, limit: 0, skip: 0, ...overrides } };
}

describe('accounts', () => {
  test('register then login open separate sessions with ASCII tokens and 64-bit ids', async () => {
    const a = await newAccount(backend, { email: 'Mixed.Case@Example.test', password: 'a long enough password' });
    assert.match(a.token, /^[0-9a-f]{64}$/);
    assert.match(a.gameTokenId, /^[1-9][0-9]*$/);
    assert.match(a.user.userId, /^[1-9][0-9]*$/);

    const r = await login(backend, 'mixed.case@example.test', 'a long enough password');
    const l = r.body.data.login;
    assert.equal(l.user.userId, a.user.userId);
    assert.equal(l.user.email, 'mixed.case@example.test');
    assert.notEqual(l.token, a.token);
    assert.notEqual(l.gameTokenId, a.gameTokenId);
  });

  test('validation and credential failures name the rule that refused', async () => {
    const taken = await newAccount(backend);
    const cases = [
      ['register', 'a@b.c', 'password1', ErrorCode.EMAIL_TOO_SHORT],
      ['register', `${'a'.repeat(60)}@${'b'.repeat(190)}.test`, 'password1', ErrorCode.EMAIL_TOO_LONG],
      ['register', 'no-at-sign.example', 'password1', ErrorCode.EMAIL_INVALID],
      ['register', 'two@@example.test', 'password1', ErrorCode.EMAIL_INVALID],
      ['register', 'good@example.test', 'short', ErrorCode.PASSWORD_TOO_SHORT],
      ['register', 'good@example.test', 'x'.repeat(129), ErrorCode.PASSWORD_TOO_LONG],
      ['register', taken.email.toUpperCase(), 'password1', ErrorCode.EMAIL_ALREADY_EXISTS],
      ['login', 'nobody@example.test', 'password1', ErrorCode.EMAIL_NOT_FOUND],
      ['login', taken.email, 'wrong password', ErrorCode.BAD_PASSWORD],
      ['login', 'bad', 'password1', ErrorCode.EMAIL_TOO_SHORT],
    ];
    for (const [field, email, password, code] of cases) {
      const r = await gql(backend, `mutation($e: String!, $p: String!) { ${field}(email: $e, password: $p) { token } }`,
        { e: email, p: password });
      assertError(r, field, code);
      assert.deepEqual(r.body.data, { [field]: null });
    }
  });
});

describe('bearer token', () => {
  const protectedQueries = [
    ['serverWithLeastClients', '{ serverWithLeastClients { ip4 } }'],
    ['getChunksByDistance', CHUNKS, chunkInput()],
    ['updateChunk', UPDATE_CHUNK, { mapId: '1', x: '0', y: '0', z: '0', voxels: Buffer.alloc(4096).toString('base64') }],
    ['getVoxelList', VOXEL_LIST, { mapId: '1', x: '0', y: '0', z: '0' }],
    ['createAvatar', 'mutation { createAvatar(name: "Nobody") { avatarId } }'],
    ['myAvatars', '{ myAvatars { avatarId } }'],
    ['updateAvatar', 'mutation { updateAvatar(id: 1, name: "x") { avatarId } }'],
    ['updateAvatarState', 'mutation { updateAvatarState(id: 1, publicState: "") { avatarId } }'],
    ['teleportRequest', 'mutation { teleportRequest(mapId: 1) { success } }'],
    ['listVoxelUpdatesByDistance', '{ listVoxelUpdatesByDistance(input: { mapId: 1, centerCoordinate: { x: 0, y: 0, z: 0 }, maxDistance: 1 }) { updates { voxelType } } }'],
  ];
  const headers = [
    [undefined, ErrorCode.UNAUTHORIZED],
    ['Basic dXNlcjpwYXNz', ErrorCode.UNAUTHORIZED],
    ['Bearer ', ErrorCode.UNAUTHORIZED],
    ['Bearer abc', ErrorCode.INVALID_TOKEN_LENGTH],
    [`Bearer ${'0'.repeat(64)}`, ErrorCode.INVALID_TOKEN],
    [`Bearer ${'Z'.repeat(64)}`, ErrorCode.INVALID_TOKEN],
  ];

  test('every field but login and register refuses a missing, malformed or unknown token', async () => {
    for (const [field, query, variables] of protectedQueries) {
      for (const [authorization, code] of headers) {
        const res = await fetch(backend.endpoints.graphql, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', ...(authorization ? { Authorization: authorization } : {}) },
          body: JSON.stringify({ query, variables }),
        });
        const r = { status: res.status, body: await res.json() };
        assertError(r, field, code);
        assert.equal(r.body.data?.[field] ?? null, null, `${field} answered without a valid token`);
      }
    }
  });

  test('the same queries run with the token of a login', async () => {
    const a = await newAccount(backend);
    const r = await gql(backend, '{ serverWithLeastClients { ip6 ip4 clientPort } }', undefined, a.token);
    assert.deepEqual(r.body.data.serverWithLeastClients, { ip6: '::1', ip4: '127.0.0.1', clientPort: backend.endpoints.relay.port });
  });
});

describe('chunks and voxels', () => {
  let token;
  before(async () => {
    token = (await newAccount(backend)).token;
  });

  test('getChunksByDistance answers stored chunks nearest first with their states', async () => {
    const pattern = Buffer.alloc(4096, 9);
    await gql(backend, UPDATE_CHUNK, { mapId: '1', x: '2', y: '0', z: '0', voxels: pattern.toString('base64') }, token);

    const r = await gql(backend, CHUNKS, chunkInput(), token);
    const chunks = r.body.data.getChunksByDistance.chunks;
    assert.deepEqual(chunks.slice(0, 2).map((c) => c.coordinates), [{ x: '0', y: '0', z: '0' }, { x: '2', y: '0', z: '0' }]);
    assert.deepEqual(Buffer.from(chunks[1].voxels, 'base64'), pattern);
    assert.equal(Buffer.from(chunks[0].voxels, 'base64').length, 4096);
    const states = chunks[0].voxelStates;
    assert.ok(states.length >= 3);
    for (const s of states) {
      assert.equal(Buffer.from(s.state, 'base64').length, 24);
      assert.ok(s.voxelType > 0);
    }
    assert.ok(states.some((s) => Buffer.from(s.state, 'base64')[16] === 1), 'a seeded voxel is drawn separately');

    const page = await gql(backend, CHUNKS, chunkInput({ skip: 1, limit: 1 }), token);
    assert.deepEqual(page.body.data.getChunksByDistance.chunks.map((c) => c.coordinates), [{ x: '2', y: '0', z: '0' }]);
    const near = await gql(backend, CHUNKS, chunkInput({ maxDistance: 1 }), token);
    assert.deepEqual(near.body.data.getChunksByDistance.chunks.map((c) => c.coordinates.x), ['0']);
  });

  test('getChunksByDistance refusals', async () => {
    assertError(await gql(backend, CHUNKS, chunkInput({ mapId: 77 }), token), 'getChunksByDistance', ErrorCode.MAP_NOT_FOUND);
    assertError(await gql(backend, CHUNKS, chunkInput({ mapId: 0 }), token), 'getChunksByDistance', ErrorCode.INVALID_MAP_ID);
    assertError(await gql(backend, CHUNKS, chunkInput({ maxDistance: 65 }), token), 'getChunksByDistance', ErrorCode.INVALID_REQUEST);
    assertError(await gql(backend, CHUNKS, chunkInput({ skip: -1 }), token), 'getChunksByDistance', ErrorCode.INVALID_REQUEST);
    assertError(await gql(backend, CHUNKS, { input: { mapId: 1 } }, token), 'getChunksByDistance', ErrorCode.INVALID_REQUEST);
  });

  test('updateChunk keeps coordinates beyond 2^53 exact, as strings and as JSON numbers', async () => {
    const voxels = Buffer.alloc(4096, 3).toString('base64');
    const asStrings = await gql(backend, UPDATE_CHUNK,
      { mapId: '1', x: '9007199254740993', y: '-9223372036854775808', z: '9223372036854775807', voxels }, token);
    assert.deepEqual(asStrings.body.data.updateChunk.coordinates,
      { x: '9007199254740993', y: '-9223372036854775808', z: '9223372036854775807' });

    const body = `{"query": ${JSON.stringify(UPDATE_CHUNK)}, "variables": {"mapId": 1, "x": 9007199254740993, "y": 0, "z": -18014398509481985, "voxels": "${voxels}"}}`;
    const asNumbers = await gql(backend, body, undefined, token, { raw: true });
    assert.deepEqual(asNumbers.body.data.updateChunk.coordinates, { x: '9007199254740993', y: '0', z: '-18014398509481985' });

    const list = await gql(backend, VOXEL_LIST, { mapId: '1', x: '9007199254740993', y: '0', z: '-18014398509481985' }, token);
    assert.equal(list.body.data.getVoxelList.coordinates.x, '9007199254740993');
  });

  test('updateChunk refuses voxels that are not standard Base64 of 4096 bytes, and Longs that are not integers', async () => {
    const cases = [
      [{ voxels: Buffer.alloc(4095).toString('base64') }, ErrorCode.INVALID_REQUEST],
      [{ voxels: '' }, ErrorCode.INVALID_REQUEST],
      [{ voxels: `${Buffer.alloc(4096).toString('base64').slice(0, -4)}!!!!` }, ErrorCode.INVALID_REQUEST],
      [{ x: '1.5' }, ErrorCode.INVALID_REQUEST],
      [{ x: '1e3' }, ErrorCode.INVALID_REQUEST],
      [{ x: '9223372036854775808' }, ErrorCode.INVALID_REQUEST],
      [{ mapId: '5' }, ErrorCode.MAP_NOT_FOUND],
    ];
    for (const [override, code] of cases) {
      const variables = { mapId: '1', x: '0', y: '0', z: '5', voxels: Buffer.alloc(4096).toString('base64'), ...override };
      assertError(await gql(backend, UPDATE_CHUNK, variables, token), 'updateChunk', code);
    }
  });

  test('getVoxelList lists the changed voxels of a chunk, with or without state', async () => {
    const r = await gql(backend, VOXEL_LIST, { mapId: '1', x: '0', y: '0', z: '0' }, token);
    const list = r.body.data.getVoxelList;
    assert.deepEqual(list.coordinates, { x: '0', y: '0', z: '0' });
    assert.ok(list.voxels.length >= 4);
    for (const v of list.voxels) {
      for (const axis of ['x', 'y', 'z']) assert.ok(v.location[axis] >= 0 && v.location[axis] <= 15);
    }
    assert.ok(list.voxels.some((v) => v.state === null), 'a change without state');
    const vlo = list.voxels.filter((v) => v.state && Buffer.from(v.state, 'base64')[16] === 1);
    assert.ok(vlo.length >= 1, 'a voxel drawn separately');
    const empty = await gql(backend, VOXEL_LIST, { mapId: '1', x: '40', y: '40', z: '40' }, token);
    assert.deepEqual(empty.body.data.getVoxelList.voxels, []);
    assertError(await gql(backend, VOXEL_LIST, { mapId: '-1', x: '0', y: '0', z: '0' }, token), 'getVoxelList', ErrorCode.INVALID_MAP_ID);
  });

  test('listVoxelUpdatesByDistance and teleportRequest', async () => {
    const q = `query($since: Long) { listVoxelUpdatesByDistance(input: { mapId: 1, centerCoordinate: { x: 0, y: 0, z: 0 }, maxDistance: 2, since: $since }) {
      updates { coordinates { x y z } location { x y z } voxelType state modifiedAt } } }`;
    const all = (await gql(backend, q, {}, token)).body.data.listVoxelUpdatesByDistance.updates;
    assert.ok(all.length >= 5);
    const future = (await gql(backend, q, { since: String(Date.now() + 60000) }, token)).body.data.listVoxelUpdatesByDistance.updates;
    assert.deepEqual(future, []);

    const t = (vars) => gql(backend, 'mutation($m: Long!, $x: Long, $y: Long, $z: Long) { teleportRequest(mapId: $m, x: $x, y: $y, z: $z) { success } }', vars, token);
    assert.equal((await t({ m: '1', x: '3', y: '4', z: '5' })).body.data.teleportRequest.success, true);
    assert.equal((await t({ m: '99' })).body.data.teleportRequest.success, false);
    assertError(await t({ m: '1', x: '3' }), 'teleportRequest', ErrorCode.INVALID_REQUEST);
  });
});

describe('avatars', () => {
  const AVATAR = 'avatarId name publicState';
  test('create, list, rename and recolour an avatar', async () => {
    const a = await newAccount(backend);
    const created = (await gql(backend, `mutation($n: String!) { createAvatar(name: $n) { ${AVATAR} } }`, { n: 'Bramble' }, a.token)).body.data.createAvatar;
    const colours = Buffer.from(created.publicState, 'base64');
    assert.equal(colours.length, 452);
    assert.equal(colours[0], 1);
    assert.deepEqual([...colours.subarray(4, 8)], [0, 0, 128, 63]);
    assert.deepEqual([...colours.subarray(448, 452)], [0, 0, 128, 63]);

    const renamed = (await gql(backend, `mutation($id: Long!, $n: String!) { updateAvatar(id: $id, name: $n) { ${AVATAR} } }`,
      { id: created.avatarId, n: 'Wood' }, a.token)).body.data.updateAvatar;
    assert.deepEqual([renamed.avatarId, renamed.name], [created.avatarId, 'Wood']);

    const red = Buffer.alloc(452);
    red[0] = 1;
    red.writeFloatLE(0.5, 4);
    const recoloured = (await gql(backend, `mutation($id: Long!, $s: String!) { updateAvatarState(id: $id, publicState: $s) { ${AVATAR} } }`,
      { id: created.avatarId, s: red.toString('base64') }, a.token)).body.data.updateAvatarState;
    assert.equal(recoloured.publicState, red.toString('base64'));

    const mine = (await gql(backend, `{ myAvatars { ${AVATAR} } }`, undefined, a.token)).body.data.myAvatars;
    assert.deepEqual(mine, [{ avatarId: created.avatarId, name: 'Wood', publicState: red.toString('base64') }]);
    const other = await newAccount(backend);
    assert.deepEqual((await gql(backend, '{ myAvatars { avatarId } }', undefined, other.token)).body.data.myAvatars, []);
  });

  test('avatar refusals', async () => {
    const a = await newAccount(backend);
    const b = await newAccount(backend);
    const id = (await gql(backend, 'mutation { createAvatar(name: "Mine") { avatarId } }', undefined, a.token)).body.data.createAvatar.avatarId;
    const create = (n) => gql(backend, 'mutation($n: String!) { createAvatar(name: $n) { avatarId } }', { n }, a.token);
    assertError(await create('x'.repeat(33)), 'createAvatar', ErrorCode.NAME_TOO_LONG);
    assertError(await create('   '), 'createAvatar', ErrorCode.INVALID_REQUEST);
    assertError(await create('line\nbreak'), 'createAvatar', ErrorCode.INVALID_REQUEST);
    // Invisible formatting characters would let a name pose as another: right-to-left override, isolates,
    // zero-width space and joiner, marks, the BOM, a soft hyphen.
    for (const spoof of ['\u202Egnp.exe', 'a\u2066b\u2069', 'Ad\u200Bmin', 'Ad\u200Dmin', '\u200FMine', '\uFEFFMine', 'Mi\u00ADne', '\u061Cx']) {
      assertError(await create(spoof), 'createAvatar', ErrorCode.INVALID_REQUEST);
    }
    assertError(await gql(backend, 'mutation($id: Long!, $n: String!) { updateAvatar(id: $id, name: $n) { avatarId } }',
      { id, n: 'Mine\u202E' }, a.token), 'updateAvatar', ErrorCode.INVALID_REQUEST);
    for (const fine of ['Zoë', 'Ωmega 🌲', '木の精', 'Mine']) {
      const r = await create(fine);
      assert.equal(r.body.data?.createAvatar?.avatarId !== undefined || r.body.errors?.[0]?.message === 'Too many avatars', true, `${fine}: ${JSON.stringify(r.body)}`);
    }
    assertError(await gql(backend, 'mutation($id: Long!) { updateAvatar(id: $id, name: "Stolen") { avatarId } }', { id }, b.token),
      'updateAvatar', ErrorCode.INVALID_REQUEST);
    const setState = (s) => gql(backend, 'mutation($id: Long!, $s: String!) { updateAvatarState(id: $id, publicState: $s) { avatarId } }',
      { id, s }, a.token);
    for (const [state, message] of [
      [Buffer.alloc(451).toString('base64'), 'publicState must hold 452 to 4096 bytes; it holds 451'],
      [Buffer.alloc(4097).toString('base64'), 'publicState must hold 452 to 4096 bytes; it holds 4097'],
      ['not base64!', 'publicState must be standard Base64'],
    ]) {
      const r = await setState(state);
      assertError(r, 'updateAvatarState', ErrorCode.INVALID_REQUEST);
      assert.equal(r.body.errors[0].message, message);
    }
  });
});

describe('error shape of failures before execution', () => {
  test('syntax, validation and variable errors carry the root field; request errors a clear message', async () => {
    const token = (await newAccount(backend)).token;
    const cases = [
      ['{ getVoxelList(mapId: 1, x: 0, y: 0, z: 0) { nope } }', undefined, 'getVoxelList'],
      ['query { myAvatars { avatarId ', undefined, 'myAvatars'],
      ['query ($m: Long! = {a: 1}) { getVoxelList(mapId: $m x: 0 y: 0 z: 0 { x } }', undefined, 'getVoxelList'],
      ['mutation($e: String!, $p: String!) { login(email: $e, password: $p) { token } }', { e: 5, p: 'x' }, 'login'],
      ['mutation($e: String!, $p: String!) { login(email: $e, password: $p) { token } }', {}, 'login'],
      ['mutation { signIn: login(email: "a@b.cd") { token } }', undefined, 'signIn'],
      ['{ notARootField }', undefined, 'notARootField'],
    ];
    for (const [query, variables, root] of cases) {
      assertError(await gql(backend, query, variables, token), root, ErrorCode.INVALID_REQUEST);
    }
  });

  test('malformed bodies are answered, never dropped', async () => {
    const token = (await newAccount(backend)).token;
    const post = (body) => fetch(backend.endpoints.graphql, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body });
    for (const body of ['{not json', '[1,2]', '"text"', '{"variables": {}}', '{"query": ""}', '{"query": 5}',
      '{"query": "{ myAvatars { avatarId } }", "variables": [1]}', '{"a":1,"a":2}', '']) {
      const res = await post(body);
      assert.equal(res.status, 200);
      const json = await res.json();
      assert.equal(json.errors[0].code, ErrorCode.INVALID_REQUEST, body);
      assert.equal(typeof json.errors[0].message, 'string');
      assert.ok(Array.isArray(json.errors[0].path), `every error carries path: ${body} -> ${JSON.stringify(json)}`);
    }
    const get = await fetch(backend.endpoints.graphql);
    assert.equal(get.status, 405);
    assert.equal((await get.json()).errors[0].code, ErrorCode.INVALID_REQUEST);
    const big = await post(JSON.stringify({ query: `{ myAvatars { avatarId } } #${'x'.repeat(2 * 1024 * 1024)}` }));
    const bigError = (await big.json()).errors[0];
    assert.equal(bigError.code, ErrorCode.INVALID_REQUEST);
    assert.deepEqual(bigError.path, []);
    // A document that names no root field at all: the path is there, and empty.
    for (const query of ['}}}', '{', 'garbage']) {
      const e = firstError(await gql(backend, query, undefined, token));
      assert.deepEqual(e.path, [], query);
      assert.equal(e.code, ErrorCode.INVALID_REQUEST);
    }
    const still = await gql(backend, '{ serverWithLeastClients { ip4 } }');
    assertError(still, 'serverWithLeastClients', ErrorCode.UNAUTHORIZED);
  });

  test('the root field comes from the operation the request names', () => {
    const doc = 'query A { myAvatars { avatarId } } mutation B { login(email: "", password: "") { token } }';
    assert.equal(rootFieldOf(doc, 'B'), 'login');
    assert.equal(rootFieldOf(doc, undefined), 'myAvatars');
    assert.equal(rootFieldOf('fragment F on Query { myAvatars { avatarId } } query { ...F }'), 'myAvatars');
    assert.equal(rootFieldOf('}}}'), null);
  });
});
