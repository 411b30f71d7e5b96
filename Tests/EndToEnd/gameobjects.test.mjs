// The game objects between two players: the same client binary twice against one backend, one as the second
// player (--bot), the other as the main client reading the bot's summary (--peer-summary). The bot steps on the
// plates and throws balls; the main client sees the door swing open and the light turn green from the bot's
// activations, and a ball from the bot's event land where the bot's own did.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { describeRun, makeTempDir, runClient, withBackend } from './lib/harness.mjs';

const TIMEOUT_MS = 240_000;

test('two clients: the bot\'s plate opens the main client\'s door, lights it green, and its ball lands alike', async (t) => {
  const dir = makeTempDir('bw-e2e-gameobjects-');
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const botDir = path.join(dir, 'bot');
  const mainDir = path.join(dir, 'main');
  const screenshot = path.join(mainDir, 'world.png');

  await withBackend({}, async (backend) => {
    const [bot, main] = await Promise.all([
      runClient({ backend, outDir: freshDir(botDir), args: ['--bot', '--walk-seconds', '5'], timeoutMs: TIMEOUT_MS }),
      runClient({
        backend,
        outDir: freshDir(mainDir),
        // No crowd: this test is about the game objects, and the crowd costs the loaded machine most of a frame.
        args: ['--peer-summary', path.join(botDir, 'summary.json'), '--screenshot', screenshot, '--crowd', '0'],
        timeoutMs: TIMEOUT_MS,
      }),
    ]);
    assert.ok(bot.summary, `bot: ${describeRun(bot)}`);
    assert.ok(main.summary, `main: ${describeRun(main)}`);
    const botStep = bot.summary.steps.gameObjects;
    const mainStep = main.summary.steps.gameObjects;
    assert.equal(botStep?.ok, true, `bot: ${describeRun(bot)}`);
    assert.equal(mainStep?.ok, true, `main: ${describeRun(main)}`);
    // The sessions' other steps have tests of their own; here only that none of them cut this one short.
    assert.notEqual(main.summary.exitReason, 'stepFailed:gameObjects', describeRun(main));
    assert.notEqual(bot.summary.exitReason, 'stepFailed:gameObjects', describeRun(bot));

    t.diagnostic(`main gameObjects: ${JSON.stringify(mainStep)}`);
    t.diagnostic(`bot gameObjects: ${JSON.stringify(botStep)}`);
    assert.equal(botStep.role, 'bot');
    assert.ok(botStep.activationsSent >= 2, `bot activationsSent ${botStep.activationsSent}`);
    assert.ok(botStep.plateSteps >= 2, `bot plateSteps ${botStep.plateSteps}`);
    assert.ok(botStep.ballLanding, 'the bot reports where its ball landed');

    assert.equal(mainStep.role, 'main');
    assert.equal(mainStep.activationsSent, 0, 'the main client only watches');
    assert.ok(mainStep.activationsReceived >= 2, `main activationsReceived ${mainStep.activationsReceived}`);
    assert.equal(mainStep.doorOpened, true);
    assert.equal(mainStep.lightState, 'green');
    assert.ok(mainStep.ballsSpawned >= 1, `main ballsSpawned ${mainStep.ballsSpawned}`);
    assert.ok(Number.isFinite(mainStep.ballLandingErrorCm) && mainStep.ballLandingErrorCm <= 100,
      `ballLandingErrorCm ${mainStep.ballLandingErrorCm}`);
    assert.equal(mainStep.minimapPlayers, 2, 'the minimap knows both players');
    assert.ok(mainStep.fps > 0 && mainStep.memoryGiB > 0, JSON.stringify(mainStep));
    assert.ok(mainStep.cpuPercent >= 0 && mainStep.cpuPercent <= 100, `cpuPercent ${mainStep.cpuPercent}`);

    assert.ok(existsSync(screenshot), 'the main client wrote its picture');
    const png = readFileSync(screenshot);
    assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  });
});

function freshDir(target) {
  rmSync(target, { recursive: true, force: true });
  mkdirSync(target, { recursive: true });
  return target;
}
