// The main job as a user runs it: scripts/run (a seeded local backend on free ports and one scripted session with
// the OpenGL back end), its exit code and every step of out/summary.json, then a second run on the same var/
// folder that signs the kept account in instead of registering it again.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { buildDir, makeTempDir, readSummary, repoRoot } from './lib/harness.mjs';

const RUN_TIMEOUT_MS = 150_000;

function runMainJob(outDir, varDir) {
  return new Promise((resolve, reject) => {
    const child = spawn(path.join(repoRoot, 'scripts/run'), [], {
      cwd: repoRoot,
      env: { ...process.env, BW_SKIP_SETUP: '1', BW_OUT_DIR: outDir, BW_VAR_DIR: varDir, BW_BUILD_DIR: buildDir() },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    child.stdout.on('data', (c) => { output += c; });
    child.stderr.on('data', (c) => { output += c; });
    const timer = setTimeout(() => child.kill('SIGTERM'), RUN_TIMEOUT_MS);
    child.once('error', reject);
    child.once('close', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, output, ...readSummary(path.join(outDir, 'summary.json')) });
    });
  });
}

const tail = (text) => text.split('\n').slice(-60).join('\n');

// What each step of the default session must show beyond its "ok": the effect it claims, as measured.
const STEP_CHECKS = {
  wiring: (s) => {
    assert.match(s.graphqlEndpoint, /^http:\/\/127\.0\.0\.1:\d+\/graphql$/);
    assert.match(s.cdnEndpoint, /^http:\/\/127\.0\.0\.1:\d+$/);
  },
  signIn: (s) => assert.ok(Number.isInteger(s.userId) && s.userId > 0, `userId ${s.userId}`),
  relay: (s) => {
    assert.equal(s.udpEndpointSet, true);
    assert.ok(s.datagramsReceived > 0, `datagramsReceived ${s.datagramsReceived}`);
  },
  chunks: (s) => {
    assert.ok(s.requested > 0);
    assert.equal(s.loaded, s.requested);
    assert.ok(s.meshed > 0 && s.faces > 0, `meshed ${s.meshed}, faces ${s.faces}`);
  },
  walk: (s) => assert.ok(s.chunksLoaded > 0 && s.chunksUnloaded > 0, JSON.stringify(s)),
  teleport: (s) => assert.equal(s.originRebased, true),
  voxelEdit: (s) => {
    assert.equal(s.confirmed, true);
    assert.equal(s.persisted, true);
  },
  render: (s, outDir) => {
    assert.equal(s.backend, 'OpenGL');
    assert.ok(s.frames > 0 && s.drawCalls > 0 && s.triangles > 0, JSON.stringify(s));
    assert.ok(s.thumbnails.requested > 0);
    assert.equal(s.thumbnails.rendered, s.thumbnails.requested);
    assert.equal(s.thumbnails.empty, 0);
    const png = readFileSync(path.join(outDir, 'world.png'));
    assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'world.png is a PNG');
  },
  engine: (s) => assert.ok(s.frames > 0 && s.engineSeconds > 0, JSON.stringify(s)),
  troupe: (s) => {
    assert.equal(s.instances, 200);
    assert.ok(s.instancesDrawn > 0 && s.clustersDrawn > 0 && s.drawCalls > 0, JSON.stringify(s));
    assert.equal(s.mode, 'gpuScene');
  },
};

test('scripts/run: exit 0 and every summary step ok with its effect observed; a second run logs the kept account in', async (t) => {
  const dir = makeTempDir('bw-e2e-mainjob-');
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const varDir = path.join(dir, 'var');

  const first = await runMainJob(path.join(dir, 'out1'), varDir);
  const context = `exit ${first.code ?? first.signal}\n${tail(first.output)}`;
  assert.ok(first.summary, `${first.summaryError}\n${context}`);
  const steps = first.summary.steps;
  const failed = Object.entries(steps).filter(([, s]) => s.ok !== true).map(([n, s]) => `${n}: ${s.error}`);
  assert.deepEqual(failed, [], context);
  assert.equal(first.code, 0, context);
  assert.equal(first.summary.exitReason, 'completed');
  for (const name of Object.keys(STEP_CHECKS)) assert.ok(name in steps, `step ${name} is missing from the summary`);
  for (const [name, check] of Object.entries(STEP_CHECKS)) {
    await t.test(`step ${name}`, () => check(steps[name], path.join(dir, 'out1')));
  }
  assert.equal(steps.signIn.registered, true, 'the first run registers the account');
  assert.ok(existsSync(path.join(varDir, 'backend.db')), 'the database lives in BW_VAR_DIR');

  const second = await runMainJob(path.join(dir, 'out2'), varDir);
  const context2 = `exit ${second.code ?? second.signal}\n${tail(second.output)}`;
  assert.ok(second.summary, `${second.summaryError}\n${context2}`);
  assert.equal(second.code, 0, context2);
  assert.equal(second.summary.steps.signIn.ok, true, context2);
  assert.equal(second.summary.steps.signIn.registered, false, 'the second run signs the kept account in');
  assert.equal(second.summary.steps.signIn.userId, steps.signIn.userId);
});
