// The avatars step on an account that already holds as many avatars as the backend keeps (100): a session
// cannot create one more, so the step takes the oldest avatar an earlier session of it made and goes through its
// checks with that one. Repeated sessions keep passing, the count stays, and the player's own avatars are left
// alone.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { describeRun, gql, registerAccount, runClient, withBackend } from './lib/harness.mjs';

const CREATE_AVATAR = 'mutation C($n: String!) { createAvatar(name: $n) { avatarId } }';
const MY_AVATARS = '{ myAvatars { avatarId name } }';

// One session of the client that signs in and runs the avatars step, with only what that step needs before it.
function runAvatarsStep(backend, { email, password }) {
  return runClient({
    backend, email, password, args: ['--null-rhi', '--only-steps', 'engine,wiring,signIn,relay,avatars'], timeoutMs: 60_000,
  });
}

test('on a full account the avatars step takes its own oldest test avatar, session after session', async () => {
  await withBackend({}, async (backend) => {
    const account = await registerAccount(backend);
    // The player's own avatars, one named like the step's but not of its making, the step's oldest leftover at
    // index 3 and a younger one; the rest fill the account.
    const names = ['Hero', 'Bramble Bob', 'Renamed 1234', 'Bramble 0A1B2C3D', 'Sprite'];
    while (names.length < 100) names.push(names.length === 50 ? 'Renamed 99AA77FF' : `Hero ${names.length}`);
    const ids = [];
    for (const name of names) {
      const { createAvatar } = await gql(backend, CREATE_AVATAR, { n: name }, account.token);
      ids.push(createAvatar.avatarId);
    }
    await assert.rejects(gql(backend, CREATE_AVATAR, { n: 'One more' }, account.token), /Too many avatars/,
      'the backend refuses a 101st avatar');

    for (const session of [1, 2]) {
      const run = await runAvatarsStep(backend, account);
      assert.equal(run.code, 0, `session ${session}: ${describeRun(run)}`);
      const avatars = run.summary.steps.avatars;
      assert.equal(avatars.ok, true, JSON.stringify(avatars));
      assert.deepEqual({ created: avatars.created, reused: avatars.reused, listed: avatars.listed, avatarId: String(avatars.avatarId) },
        { created: false, reused: true, listed: 100, avatarId: ids[3] }, `session ${session}`);
      assert.equal(avatars.renamed, true);
      assert.equal(avatars.coloursEqual, true);

      const { myAvatars } = await gql(backend, MY_AVATARS, undefined, account.token);
      assert.equal(myAvatars.length, 100, `session ${session} leaves the count at 100`);
      for (const [index, name] of names.entries()) {
        if (index === 3) continue;
        assert.equal(myAvatars.find((a) => a.avatarId === ids[index])?.name, name, `avatar ${index} is left alone`);
      }
      assert.match(myAvatars.find((a) => a.avatarId === ids[3]).name, /^Renamed [0-9A-F]{8}$/);
    }
  });
});

test('on a full account without a test avatar of its own the step fails and says why', async () => {
  await withBackend({}, async (backend) => {
    const account = await registerAccount(backend);
    for (let i = 0; i < 100; i++) {
      await gql(backend, CREATE_AVATAR, { n: `Hero ${i}` }, account.token);
    }
    const run = await runAvatarsStep(backend, account);
    assert.notEqual(run.code, 0, describeRun(run));
    const avatars = run.summary.steps.avatars;
    assert.equal(avatars.ok, false);
    assert.match(avatars.error, /holds 100 avatars, as many as it may, and none of them is a test avatar/);
    const { myAvatars } = await gql(backend, MY_AVATARS, undefined, account.token);
    assert.ok(myAvatars.every((a, i) => a.name === `Hero ${i}`), 'nothing of the player\'s was renamed');
  });
});
