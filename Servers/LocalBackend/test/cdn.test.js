import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startBackend } from '../src/backend.js';
import { makeVoxelState } from '../src/codec.js';
import { gql, newAccount } from './helpers.js';

const T0 = Date.UTC(2024, 0, 2, 3, 4, 5);
const T1 = Date.UTC(2024, 5, 30, 23, 59, 58, 750);
let clock = T0;
let backend;

before(async () => {
  backend = await startBackend({ db: ':memory:', seed: true, now: () => clock });
  backend.store.createMap({ id: 2n, name: 'fixture', terrainSeed: 7n });
});
after(() => backend.stop());

function hexFixture(name) {
  const text = readFileSync(new URL(`./fixtures/${name}`, import.meta.url), 'utf8');
  const hex = text.split('\n').filter((l) => !l.startsWith('#')).join(' ').split(/\s+/).filter(Boolean);
  return Buffer.from(hex.map((h) => parseInt(h, 16)));
}

const chunkUrl = (map, x, y, z) => `${backend.endpoints.cdn}/m/0/${map}/0/${x}/0/${y}/0/${z}/0/d2.bin`;

async function fetchChunk(map, x, y, z) {
  const res = await fetch(chunkUrl(map, x, y, z));
  return { res, body: Buffer.from(await res.arrayBuffer()) };
}

describe('chunk files', () => {
  test('an edited chunk matches the hand-written layout byte for byte', async () => {
    const { token } = await newAccount(backend);
    const types = Buffer.alloc(4096);
    for (let i = 0; i < 4096; i++) types[i] = i % 5;
    clock = T1;
    const r = await gql(backend, `mutation($v: String!) { updateChunk(mapId: "2", x: "-1", y: "0", z: "5", voxels: $v) { modifiedAt } }`,
      { v: types.toString('base64') }, token);
    assert.equal(r.body.data.updateChunk.modifiedAt, String(T1));
    const map = backend.store.map(2n);
    backend.store.setVoxel(map, -1n, 0n, 5n, 0, 0, 0, 4, null);
    backend.store.setVoxel(map, -1n, 0n, 5n, 15, 2, 1, 131, makeVoxelState({ atlasOverride: 258n, isVLO: true }));
    backend.store.setVoxel(map, -1n, 0n, 5n, 3, 0, 0, 1, makeVoxelState({ faceOneDirection: 3, rotation: 1 }));

    const expected = Buffer.concat([types, hexFixture('chunk-file-tail.hex')]);
    expected[0] = 4;
    expected[3] = 1;
    expected[15 + 16 * (2 + 16 * 1)] = 131;

    const { res, body } = await fetchChunk(2, -1, 0, 5);
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('content-type'), 'application/octet-stream');
    const firstDiff = [...expected].findIndex((b, i) => body[i] !== b);
    assert.equal(body.length, expected.length, 'file length');
    assert.equal(firstDiff, -1, `first differing byte at offset ${firstDiff}`);
    assert.equal(res.headers.get('last-modified'), 'Sun, 30 Jun 2024 23:59:58 GMT');
  });

  test('a chunk never edited is the terrain with an empty record area, dated at the map creation', async () => {
    const { res, body } = await fetchChunk(2, 40, -7, 0);
    assert.equal(res.status, 200);
    assert.equal(body.length, 4098);
    assert.equal(body.readUInt16LE(4096), 0);
    assert.equal(res.headers.get('last-modified'), 'Tue, 02 Jan 2024 03:04:05 GMT');
    const again = await fetchChunk(2, 40, -7, 0);
    assert.deepEqual(again.body, body);
  });

  test('the cube of 7 x 7 x 7 chunks around the origin of the seeded map arrives whole, with ground and air', async () => {
    let solid = 0;
    let air = 0;
    const layers = new Map();
    for (let z = -3; z <= 3; z++) {
      for (let y = -3; y <= 3; y++) {
        for (let x = -3; x <= 3; x++) {
          const { res, body } = await fetchChunk(1, x, y, z);
          assert.equal(res.status, 200);
          assert.ok(body.length >= 4098);
          let s = 0;
          for (let i = 0; i < 4096; i++) if (body[i] !== 0) s++;
          solid += s;
          air += 4096 - s;
          layers.set(z, (layers.get(z) ?? 0) + s);
        }
      }
    }
    assert.ok(solid > 0 && air > 0);
    assert.equal(layers.get(3), 0, 'the top layer is air');
    assert.equal(layers.get(-3), 49 * 4096, 'the bottom layer is ground');
  });

  test('missing maps are 404, addresses with parts that are not integers 400', async () => {
    const cases = [
      ['/m/0/99/0/0/0/0/0/0/0/d2.bin', 404],
      ['/m/0/0/0/0/0/0/0/0/0/d2.bin', 404],
      ['/m/0/-4/0/0/0/0/0/0/0/d2.bin', 404],
      ['/m/0/abc/0/0/0/0/0/0/0/d2.bin', 400],
      ['/m/0/1/0/1.5/0/0/0/0/0/d2.bin', 400],
      ['/m/0/1/0/0/0/+3/0/0/0/d2.bin', 400],
      ['/m/0/1/0/0/0/0/0/99999999999999999999/0/d2.bin', 400],
      ['/m/0/1/0//0/0/0/0/0/d2.bin', 400],
      ['/m/0/1/0/0/0/0/0/0/0/d3.bin', 404],
      ['/m/0/1/0/0/0/0/0/d2.bin', 404],
    ];
    for (const [path, status] of cases) {
      const res = await fetch(`${backend.endpoints.cdn}${path}`);
      const text = await res.text();
      assert.equal(res.status, status, path);
      assert.ok(text.length > 0 && text.length < 100, `short body for ${path}`);
    }
    const far = await fetchChunk(1, '-9223372036854775808', 0, '9223372036854775807');
    assert.equal(far.res.status, 200);
    assert.equal((await fetch(chunkUrl(1, 0, 0, 0), { method: 'POST' })).status, 405);
  });

  test('fault switches: truncated files and injected errors', async () => {
    const full = (await fetchChunk(1, 0, 0, 0)).body.length;
    try {
      assert.equal(backend.faults.set({ cdnTruncateRate: 1 }), null);
      for (let i = 0; i < 5; i++) {
        const { res, body } = await fetchChunk(1, 0, 0, 0);
        assert.equal(res.status, 200);
        assert.equal(Number(res.headers.get('content-length')), body.length);
        assert.ok(body.length < full, `truncated to ${body.length} of ${full}`);
      }
      backend.faults.set({ cdnTruncateRate: 0, httpErrorRate: 1 });
      assert.equal((await fetchChunk(1, 0, 0, 0)).res.status, 503);
      const r = await gql(backend, '{ myAvatars { avatarId } }');
      assert.equal(r.status, 503);
    } finally {
      backend.faults.set({ cdnTruncateRate: 0, httpErrorRate: 0 });
    }
    assert.equal((await fetchChunk(1, 0, 0, 0)).body.length, full);
    assert.match(backend.faults.set({ relayDropRate: 2 }), /relayDropRate/);
    assert.match(backend.faults.set({ nonsense: 1 }), /unknown/);
  });
});
