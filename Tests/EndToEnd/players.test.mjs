// Two clients through one local backend: the second player (--bot) walks its circle while the main client draws
// it, places wandering characters and works through the avatar queries; the main client reads the bot's summary
// and measures how closely it followed the bot's path; the bot's voxel changes show in the chunk the main client
// holds. Both must end cleanly. Both keep to the steps of this round (--only-steps); the whole session of both
// roles is the main job's test.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { describeRun, makeTempDir, runClient, withBackend } from './lib/harness.mjs';

test('two clients see each other: the bot is followed within 100 cm and sees the wandering characters', async () => {
  await withBackend({}, async (backend) => {
    const botDir = makeTempDir('bw-e2e-bot-');
    const botSummary = path.join(botDir, 'summary.json');
    const [main, bot] = await Promise.all([
      runClient({
        backend,
        args: ['--null-rhi', '--only-steps', 'engine,wiring,signIn,relay,players,avatars,botWalk,chunks,peerVoxelEdit', '--peer-summary', botSummary],
        timeoutMs: 150_000,
      }),
      runClient({
        backend,
        outDir: botDir,
        args: ['--bot', '--only-steps', 'engine,wiring,signIn,relay,players,botWalk,avatars,botVoxelEdit', '--walk-seconds', '10'],
        timeoutMs: 150_000,
      }),
    ]);
    assert.equal(bot.code, 0, describeRun(bot));
    assert.equal(main.code, 0, describeRun(main));

    const walk = bot.summary.steps.botWalk;
    assert.equal(walk.ok, true);
    assert.match(walk.id, /^[0-9A-F]{32}$/);
    assert.ok(walk.samples > 100 && walk.crouchedSamples > 0, JSON.stringify({ samples: walk.samples, crouched: walk.crouchedSamples }));
    // The bot draws the main client and its three wandering characters.
    const botPlayers = bot.summary.steps.players;
    assert.equal(botPlayers.ok, true);
    assert.ok(botPlayers.remoteSeen >= 4, `the bot saw ${botPlayers.remoteSeen} remote ids`);
    // Neither runs the other's steps, though both were named.
    assert.equal(bot.summary.steps.avatars, undefined);
    assert.equal(main.summary.steps.botWalk, undefined);

    const players = main.summary.steps.players;
    assert.equal(players.ok, true, JSON.stringify(players));
    assert.equal(players.botId, walk.id);
    assert.equal(players.botSeen, true);
    assert.ok(players.updatesReceived > 20, `updatesReceived ${players.updatesReceived}`);
    assert.equal(players.remoteSeen, 1);
    assert.ok(players.meanPositionErrorCm >= 0 && players.meanPositionErrorCm < 100, `error ${players.meanPositionErrorCm} cm`);
    assert.ok(players.matchedSamples > 100, `matched ${players.matchedSamples}`);
    assert.ok(players.wanderersAnnounced >= 3, `wanderersAnnounced ${players.wanderersAnnounced}`);
    for (const remote of players.remote) {
      assert.equal(remote.location.length, 3);
      assert.ok(remote.location.every(Number.isFinite));
      assert.match(remote.animState, /^(Idle|Walking|Running|Crouching)/);
    }

    // The bot's voxel changes reach the main client through the relay and show in the chunk it holds.
    const botEdits = bot.summary.steps.botVoxelEdit;
    assert.equal(botEdits.ok, true, JSON.stringify(botEdits));
    assert.ok(botEdits.editsConfirmed >= 1 && botEdits.editsSent >= botEdits.editsConfirmed, JSON.stringify(botEdits));
    const seenEdits = main.summary.steps.peerVoxelEdit;
    assert.equal(seenEdits.ok, true, JSON.stringify(seenEdits));
    assert.ok(seenEdits.announced >= 1 && seenEdits.shown === true, JSON.stringify(seenEdits));

    const avatars = main.summary.steps.avatars;
    assert.equal(avatars.ok, true, JSON.stringify(avatars));
    assert.equal(avatars.created, true);
    assert.equal(avatars.listed, 1);
    assert.equal(avatars.renamed, true);
    assert.equal(avatars.coloursEqual, true);
  });
});
