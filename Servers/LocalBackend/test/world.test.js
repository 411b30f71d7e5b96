import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { columnHeights, generateChunk, surfaceHeight, voxelIndex, VoxelType } from '../src/terrain.js';
import { placedVoxels, seedWorld } from '../src/seed.js';
import { Store } from '../src/store.js';
import { checkEmail, checkPassword, checkAvatarName } from '../src/validation.js';
import { ErrorCode } from '../src/errors.js';

describe('terrain', () => {
  test('chunks never edited are the same bytes on every machine and run', () => {
    // Changing the generator would move the ground of every unedited chunk under the edited ones.
    const golden = [
      [[0n, 0n, 0n], '87d8fbda6923caa83c59380abb182be82373b7813367e51da529f964766d4e9c'],
      [[0n, 0n, -1n], 'c7e1fba8ec9064b1cc5e0fb2cf0b12e396a65b81748e9878db572e088d0c7cfa'],
      [[-5n, 7n, 0n], 'ad7facb2586fc6e966c004d7d1d16b024f5805ff7cb47c7a85dabd8b48892ca7'],
      [[1n << 60n, -(1n << 62n), 0n], 'f4a1bc9a8bc72b63f8e4c9bc88ce319654338228f7452bf15d5b10af0f44b351'],
    ];
    for (const [c, hash] of golden) {
      assert.equal(createHash('sha256').update(generateChunk(1, ...c)).digest('hex'), hash, c.join(','));
    }
  });

  test('the ground of a chunk is the surface of its global columns, air above and solid below', () => {
    for (const [cx, cy] of [[-1n, 2n], [0n, 0n], [3n, -4n]]) {
      const layers = [-1n, 0n, 1n].map((cz) => generateChunk(1, cx, cy, cz));
      for (let y = 0; y < 16; y++) {
        for (let x = 0; x < 16; x++) {
          const h = surfaceHeight(1, cx * 16n + BigInt(x), cy * 16n + BigInt(y));
          for (let gz = -16; gz < 32; gz++) {
            const layer = layers[Math.floor(gz / 16) + 1];
            const solid = layer[voxelIndex(x, y, ((gz % 16) + 16) % 16)] !== 0;
            assert.equal(solid, gz < h, `column (${x}, ${y}) of chunk (${cx}, ${cy}) at z ${gz}`);
          }
        }
      }
    }
  });

  test('the heights drawn a chunk column at a time are surfaceHeight of every column', () => {
    // Columns straddling lattice cells of every octave, negative ones, and the two ends of the 64-bit range.
    const columns = [[0n, 0n], [-1n, -1n], [5n, -9n], [-(1n << 59n), (1n << 59n) - 1n], [(1n << 59n) - 1n, -(1n << 59n)]];
    for (const [cx, cy] of columns) {
      const heights = columnHeights(7, cx, cy);
      for (let y = 0; y < 16; y++) {
        for (let x = 0; x < 16; x++) {
          assert.equal(heights[x + 16 * y], surfaceHeight(7, cx * 16n + BigInt(x), cy * 16n + BigInt(y)), `(${x}, ${y}) of ${cx},${cy}`);
        }
      }
    }
  });

  test('chunks far above the ground are air and far below it stone, up to the ends of the 64-bit range', () => {
    const far = [
      [9n, 'air', 0], [(1n << 59n) - 1n, 'air', 0], [-9n, 'stone', VoxelType.STONE], [-(1n << 59n), 'stone', VoxelType.STONE],
    ];
    for (const [cz, what, type] of far) {
      const chunk = generateChunk(1, 3n, -2n, cz);
      assert.ok(chunk.every((v) => v === type), `chunk layer ${cz} is all ${what}`);
    }
  });

  test('the seed puts its voxels on the ground near the origin, with states and separately drawn types', () => {
    const store = new Store(':memory:');
    assert.equal(seedWorld(store), true);
    assert.equal(seedWorld(store), false, 'a second seed changes nothing');
    const map = store.map(1n);
    const placed = placedVoxels();
    for (const v of placed) {
      const { voxels } = store.chunkVoxels(map, v.cx, v.cy, v.cz);
      assert.equal(voxels[voxelIndex(v.vx, v.vy, v.vz)], v.voxelType);
      const below = v.vz > 0 ? voxels[voxelIndex(v.vx, v.vy, v.vz - 1)]
        : store.chunkVoxels(map, v.cx, v.cy, v.cz - 1n).voxels[voxelIndex(v.vx, v.vy, 15)];
      assert.notEqual(below, 0, 'it stands on the ground');
      const change = store.changesOfChunk(map.id, v.cx, v.cy, v.cz).find((c) => c.vx === v.vx && c.vy === v.vy && c.vz === v.vz);
      assert.deepEqual(change.state, v.state);
    }
    assert.ok(placed.some((v) => v.state?.[16] === 1), 'a separately drawn voxel');
    assert.ok(placed.some((v) => v.state && v.state[16] === 0), 'an oriented voxel');
    assert.ok(placed.some((v) => v.state === null), 'a change without state');
    store.close();
  });
});

describe('account rules', () => {
  test('e-mail, password and avatar name limits', () => {
    const cases = [
      [checkEmail, 'a@b.cd', null],
      [checkEmail, 'a@b.c', ErrorCode.EMAIL_TOO_SHORT],
      [checkEmail, `${'a'.repeat(64)}@example.test`, null],
      [checkEmail, `${'a'.repeat(65)}@example.test`, ErrorCode.EMAIL_INVALID],
      [checkEmail, `a@${'b'.repeat(61)}.${'c'.repeat(61)}.${'d'.repeat(61)}.${'e'.repeat(62)}.test`, ErrorCode.EMAIL_TOO_LONG],
      [checkEmail, 'first.last+tag@sub.example.org', null],
      [checkEmail, 'dot.@example.test', ErrorCode.EMAIL_INVALID],
      [checkEmail, 'space here@example.test', ErrorCode.EMAIL_INVALID],
      [checkEmail, 'user@localhost', ErrorCode.EMAIL_INVALID],
      [checkEmail, 'user@-bad.example', ErrorCode.EMAIL_INVALID],
      [checkPassword, '1234567', ErrorCode.PASSWORD_TOO_SHORT],
      [checkPassword, '12345678', null],
      [checkPassword, 'ü'.repeat(128), null],
      [checkPassword, 'ü'.repeat(129), ErrorCode.PASSWORD_TOO_LONG],
      [checkPassword, 'nul\u0000inside', ErrorCode.INVALID_REQUEST],
      [checkAvatarName, 'A', null],
      [checkAvatarName, 'ß'.repeat(32), null],
      [checkAvatarName, 'ß'.repeat(33), ErrorCode.NAME_TOO_LONG],
      [checkAvatarName, '', ErrorCode.INVALID_REQUEST],
      [checkAvatarName, 'tab\there', ErrorCode.INVALID_REQUEST],
    ];
    for (const [check, input, expected] of cases) assert.equal(check(input), expected, `${check.name}(${JSON.stringify(input).slice(0, 40)})`);
  });
});
