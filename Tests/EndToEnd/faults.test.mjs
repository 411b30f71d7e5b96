// Short client sessions against a backend with its fault switches on, all five at once: a lossy, a slow and a
// garbage-sending relay, a relay that goes silent after sign-in, and failing and truncated chunk files. None may
// crash or hang; the first cube completes wherever the chunk path still works; a voxel change is reported done only
// when it was confirmed and read back; and no log carries the password or a session token.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';
import { describeRun, repoRoot, runClient, startBackend } from './lib/harness.mjs';

const require = createRequire(path.join(repoRoot, 'Servers/LocalBackend/package.json'));
const Database = require('better-sqlite3');

// Every 64-hex-digit run of the logs whose hash is a session token's hash in the backend's database.
function tokensIn(dbPath, ...logs) {
  const db = new Database(dbPath, { readonly: true });
  try {
    const hashes = new Set(db.prepare('SELECT token_hash FROM sessions').all().map((r) => Buffer.from(r.token_hash).toString('hex')));
    assert.ok(hashes.size > 0, 'the session signed in, so the database holds its token hash');
    const runs = logs.join('\n').match(/[0-9a-fA-F]{64}/g) ?? [];
    return runs.filter((run) => hashes.has(createHash('sha256').update(run, 'utf8').digest('hex')));
  } finally {
    db.close();
  }
}

// Fault seed 11: the first draws let the sign-in through, so the faults strike the session, not the login.
const SESSIONS = [
  { name: 'a lossy relay (30 % of datagrams dropped)', args: ['--relay-drop-rate', '0.3'], cube: true },
  { name: 'a slow relay (200 ms per datagram)', args: ['--relay-delay-ms', '200'], cube: true },
  { name: 'a relay sending garbage before 30 % of datagrams', args: ['--relay-garbage-rate', '0.3'], cube: true },
  { name: 'a relay silent after sign-in', args: ['--relay-silent'], cube: false, silent: true },
  {
    name: 'chunk files failing with HTTP 503 (20 %) and cut short (20 %)',
    args: ['--admin'],
    cube: true,
    // Switched on once the chunks step starts, so sign-in, relay and avatars go through first.
    faultsAtChunks: { httpErrorRate: 0.2, cdnTruncateRate: 0.2 },
  },
];

async function runSession(session) {
  const backend = await startBackend({ args: ['--fault-seed', '11', ...session.args], keep: true });
  try {
    let switched = null;
    const run = await runClient({
      backend,
      args: ['--null-rhi', '--step-timeout', session.silent ? '14' : '30'],
      timeoutMs: 60_000,
      onStderr: (text) => {
        if (session.faultsAtChunks && !switched && text.includes('Step chunks starts')) {
          switched = fetch(backend.admin, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(session.faultsAtChunks) });
        }
      },
    });
    if (switched) assert.equal((await switched).status, 200);
    return { run, backendLog: backend.log(), tokens: tokensIn(backend.dbPath, run.stdout, run.stderr, backend.log()) };
  } finally {
    await backend.stop();
    rmSync(backend.dir, { recursive: true, force: true });
  }
}

test('sessions under relay and chunk-file faults end cleanly and report only what happened', async () => {
  const results = await Promise.all(SESSIONS.map(runSession));
  for (const [index, { run, backendLog, tokens }] of results.entries()) {
    const session = SESSIONS[index];
    const why = `${session.name}\n${describeRun(run)}`;
    assert.equal(run.signal, null, why);
    assert.equal(run.timedOut, false, why);
    assert.ok(run.code === 0 || run.code === 1, why);
    assert.ok(run.summary, why);
    const { steps } = run.summary;
    assert.equal(steps.signIn.ok, true, why);

    if (session.cube) {
      assert.equal(steps.chunks.ok, true, why);
      assert.equal(steps.chunks.cubeLoaded, 343, why);
    }
    if (session.faultsAtChunks) {
      // The failed chunks were asked for again: more requests than chunks, and failures of both kinds seen.
      assert.ok(steps.chunks.reRequested > 0 && steps.chunks.requested > 343, JSON.stringify(steps.chunks));
      assert.ok(Object.keys(steps.chunks.chunkFileFailures).length > 0, JSON.stringify(steps.chunks));
    }
    if (session.silent) {
      assert.equal(run.summary.exitReason, 'stepFailed:relay', why);
      assert.ok(steps.relay.silenceTimeouts >= 1, JSON.stringify(steps.relay));
      assert.match(steps.relay.error, /silent past the relay timeout$/, why);
      assert.match(run.stderr, /The relay sent nothing for 5 s; its transport is closed/);
    }
    // A voxel change is done only when the relay confirmed it and the servers gave it back.
    const edit = steps.voxelEdit;
    if (edit?.ok) assert.ok(edit.confirmed === true && edit.persisted === true, JSON.stringify(edit));
    if (edit && edit.persisted === false) assert.notEqual(edit.ok, true, JSON.stringify(edit));

    for (const log of [run.stdout, run.stderr, backendLog]) assert.ok(!log.includes(run.password), `${session.name}: a log holds the password`);
    assert.deepEqual(tokens, [], `${session.name}: a log holds a session token`);
  }
});
