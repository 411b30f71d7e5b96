// The long walk, shortened: 20 chunks out along +X and back, drawn with OpenGL. The player looks where it walks, so
// the way back draws what the way out drew at the same point of the cube cycle (looking back out over the chunks
// kept behind draws several times as much); the loaded window stays bounded and the data manager holds what the
// world holds.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { buildDir, describeRun, makeTempDir, repoRoot, runClient, startBackend } from './lib/harness.mjs';

let backend;
before(async () => { backend = await startBackend(); });
after(async () => { await backend?.stop(); });

test('a walk out and back faces its way, keeps a bounded window and reports its figures', async () => {
  const run = await runClient({
    backend,
    args: ['--only-steps', 'engine,wiring,render,signIn,chunks,longWalk', '--long-walk', '20', '--max-fps', '0'],
    timeoutMs: 180_000,
  });
  assert.equal(run.code, 0, describeRun(run));
  const walk = run.summary.steps.longWalk;
  assert.equal(walk.ok, true, walk.error);
  assert.deepEqual(walk.samples.map((s) => s.chunksWalked), [0, 10, 20, 30, 40]);
  for (const s of walk.samples) {
    assert.ok(s.chunkActors >= 343 && s.chunkActors <= 539, `chunk ${s.chunksWalked}: ${s.chunkActors} chunk actors`);
    assert.ok(Math.abs(s.dataManagerEntries - s.chunkActors) <= 8, `chunk ${s.chunksWalked}: ${s.dataManagerEntries} entries`);
    assert.ok(s.residentMB > 0 && s.frameMs > 0 && s.gameThreadMs > 0 && s.gameThreadMs <= 2 * s.frameMs && s.visiblePrimitives > 0, JSON.stringify(s));
  }
  // 30 and 10, 40 and 20 hold the same window (the cube is asked for every 4 chunks) and look at its frontier.
  const at = (chunk) => walk.samples.find((s) => s.chunksWalked === chunk);
  for (const [back, out] of [[30, 10], [40, 20]]) {
    assert.ok(Math.abs(at(back).chunkActors - at(out).chunkActors) <= 8, `chunks ${back} and ${out}`);
    assert.ok(at(back).visiblePrimitives <= 2 * at(out).visiblePrimitives + 20,
      `chunk ${back} drew ${at(back).visiblePrimitives} primitives, chunk ${out} ${at(out).visiblePrimitives}`);
  }
  for (const field of ['firstResidentMB', 'lastResidentMB', 'residentRatio', 'frameRatio', 'outMeanFrameMs', 'backMeanFrameMs', 'outMeanGameThreadMs', 'backMeanGameThreadMs']) {
    assert.ok(walk[field] > 0, `${field}: ${walk[field]}`);
  }
});

// scripts/long-walk as the README gives it: its own backend and second player, an out folder it has to make itself,
// client flags after N, and the samples and out-and-back figures printed from the summary.
test('scripts/long-walk walks, samples and prints its figures', () => {
  const dir = makeTempDir('bw-long-walk-');
  try {
    const result = spawnSync(path.join(repoRoot, 'scripts/long-walk'), ['20', '--null-rhi'], {
      cwd: repoRoot,
      env: { ...process.env, BW_SKIP_SETUP: '1', BW_OUT_DIR: path.join(dir, 'out'), BW_VAR_DIR: path.join(dir, 'var'),
        BW_BUILD_DIR: buildDir() },
      encoding: 'utf8',
      timeout: 240_000,
    });
    const output = `${result.stdout}${result.stderr}`;
    assert.equal(result.status, 0, output);
    for (const chunk of [0, 10, 20, 30, 40]) {
      assert.match(output, new RegExp(`chunk +${chunk}  resident +[0-9.]+ MB  frame +[0-9.]+ ms  game thread +[0-9.]+ ms`), output);
    }
    assert.match(output, /resident [0-9.]+ -> [0-9.]+ MB \(x[0-9.]+\)/, output);
    assert.match(output, /game thread CPU per frame, mean out [0-9.]+ ms, back [0-9.]+ ms \(x[0-9.]+\)/, output);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// A chunk count that is not one (a flag in its place, 0, too many) is refused at once with one line, before any
// set-up or backend; the client refuses a count its step cannot walk.
test('scripts/long-walk and --long-walk refuse chunk counts they cannot walk', async () => {
  for (const bad of ['--null-rhi', '0', 'many', '100001']) {
    const result = spawnSync(path.join(repoRoot, 'scripts/long-walk'), [bad], { cwd: repoRoot, encoding: 'utf8', timeout: 10_000 });
    assert.equal(result.status, 2, `${bad}: ${result.stdout}${result.stderr}`);
    assert.equal(result.stderr, `long-walk: CHUNKS must be a whole number from 1 to 100000, client flags after it (got '${bad}')\n`);
    assert.equal(result.stdout, '');
  }
  const run = await runClient({
    backend,
    args: ['--only-steps', 'engine,wiring,longWalk', '--long-walk', '9000000000000000000', '--null-rhi'],
    timeoutMs: 60_000,
  });
  assert.notEqual(run.code, 0, describeRun(run));
  assert.equal(run.summary.steps.longWalk.ok, false);
  assert.equal(run.summary.steps.longWalk.error, '--long-walk takes at most 100000 chunks, not 9000000000000000000');
});
