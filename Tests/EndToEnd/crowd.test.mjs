// The content's crowd of Troupe characters: --crowd N places N of them ahead of the player and the troupe step is
// ok only when the last frame drew them (here on OpenGL, in the GPU-scene mode); --crowd 0 leaves the step out, and
// a count that is not a whole number is refused before the session starts.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { describeRun, runClient, startBackend } from './lib/harness.mjs';

let backend;
before(async () => { backend = await startBackend(); });
after(async () => { await backend?.stop(); });

test('--crowd 30 draws the crowd, --crowd 0 has no troupe step', async () => {
  // One after the other: two GL sessions at once on the software renderer slow each other's first frames.
  const crowd = await runClient({ backend, args: ['--crowd', '30'], timeoutMs: 150_000 });
  const none = await runClient({ backend, args: ['--crowd', '0'], timeoutMs: 150_000 });
  assert.equal(crowd.code, 0, describeRun(crowd));
  const troupe = crowd.summary.steps.troupe;
  assert.equal(troupe.ok, true, JSON.stringify(troupe));
  assert.equal(troupe.instances, 30);
  assert.equal(troupe.mode, 'gpuScene');
  assert.ok(troupe.clusters >= 1 && troupe.clustersDrawn >= 1, JSON.stringify(troupe));
  assert.ok(troupe.instancesDrawn > 0 && troupe.instancesDrawn <= 30, `instancesDrawn ${troupe.instancesDrawn}`);
  assert.ok(troupe.drawCalls > 0 && troupe.msRenderThread > 0, JSON.stringify(troupe));

  assert.equal(none.code, 0, describeRun(none));
  assert.ok(!('troupe' in none.summary.steps), 'no troupe step with --crowd 0');
});

test('a crowd that is not a count is refused with one line', async () => {
  const run = await runClient({ backend, args: ['--crowd', 'many'], timeoutMs: 30_000 });
  assert.notEqual(run.code, 0, describeRun(run));
  assert.match(run.stderr, /--crowd/);
  assert.doesNotMatch(run.stderr, /Aborted|terminate called|Segmentation/);
});
