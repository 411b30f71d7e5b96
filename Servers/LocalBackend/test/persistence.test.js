import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createHmac } from 'node:crypto';
import { startBackend } from '../src/backend.js';
import { ErrorCode } from '../src/errors.js';
import { gql, newAccount, login, UdpClient, until } from './helpers.js';

function frame50(token, gameTokenId) {
  const payload = Buffer.alloc(86, 1);
  const out = Buffer.alloc(5 + 86 + 40);
  out[0] = 50;
  out.writeInt32LE(86 + 40, 1);
  payload.copy(out, 5);
  createHmac('sha256', token).update(payload).digest().copy(out, 91);
  out.writeBigInt64LE(BigInt(gameTokenId), 123);
  return out;
}

describe('persistence', () => {
  test('a file database keeps accounts, sessions, avatars and chunks across a restart', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'bw-backend-'));
    const db = join(dir, 'nested', 'backend.db');
    try {
      let backend = await startBackend({ db, seed: true });
      const acct = await newAccount(backend, { email: 'keeper@example.test', password: 'kept password' });
      await gql(backend, 'mutation { createAvatar(name: "Keeper") { avatarId } }', undefined, acct.token);
      const voxels = Buffer.alloc(4096, 6).toString('base64');
      await gql(backend, `mutation { updateChunk(mapId: 1, x: -2, y: 3, z: 1, voxels: "${voxels}") { modifiedAt } }`, undefined, acct.token);
      const cdnBefore = await fetch(`${backend.endpoints.cdn}/m/0/1/0/-2/0/3/0/1/0/d2.bin`);
      const lastModified = cdnBefore.headers.get('last-modified');
      const seededList = '{ getVoxelList(mapId: 1, x: 0, y: 0, z: 0) { voxels { voxelType } } }';
      const seededBefore = (await gql(backend, seededList, undefined, acct.token)).body.data.getVoxelList.voxels;
      assert.ok(seededBefore.length > 0);
      await backend.stop();

      backend = await startBackend({ db, seed: true });
      try {
        assert.equal((await login(backend, 'keeper@example.test', 'kept password')).body.data.login.user.userId, acct.user.userId);
        assert.equal((await newAccount(backend, { email: 'keeper@example.test' }).catch((e) => e)).message.includes(`"code":${ErrorCode.EMAIL_ALREADY_EXISTS}`), true);

        const port = backend.endpoints.relay.port;
        const udp = await UdpClient.open(6, port);
        try {
          // The relay key of a session from the earlier run is known again once its token has been seen.
          await udp.send(frame50(acct.token, acct.gameTokenId));
          await until(() => backend.relay.stats.dropped.unknownId === 1, 2000, 'the unknown-id drop');
          const mine = await gql(backend, '{ myAvatars { name } }', undefined, acct.token);
          assert.deepEqual(mine.body.data.myAvatars, [{ name: 'Keeper' }]);
          await udp.send(frame50(acct.token, acct.gameTokenId));
          await udp.next([50]);
        } finally {
          await udp.close();
        }

        const chunks = await gql(backend, `{ getChunksByDistance(input: { mapId: 1, centerCoordinate: { x: -2, y: 3, z: 1 }, maxDistance: 0 }) {
          chunks { coordinates { x y z } voxels } } }`, undefined, acct.token);
        assert.deepEqual(chunks.body.data.getChunksByDistance.chunks, [{ coordinates: { x: '-2', y: '3', z: '1' }, voxels }]);
        const cdnAfter = await fetch(`${backend.endpoints.cdn}/m/0/1/0/-2/0/3/0/1/0/d2.bin`);
        assert.equal(cdnAfter.headers.get('last-modified'), lastModified);
        assert.equal(Buffer.from(await cdnAfter.arrayBuffer())[100], 6);
        const seeded = await gql(backend, seededList, undefined, acct.token);
        assert.deepEqual(seeded.body.data.getVoxelList.voxels, seededBefore, 'a second --seed changes nothing');
      } finally {
        await backend.stop();
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
