// How a session's own steps judge it: the render step is ok only with pixels OpenGL drew, and falls back to the
// Null backend with the reason when OpenGL cannot start (or ends at once when a screenshot needs pixels); the
// engine step fails a session cut short by a limit; --null-rhi leaves the render step out.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { describeRun, runClient, startBackend } from './lib/harness.mjs';

// Libglvnd reads the EGL drivers from this list: a path that does not exist leaves the process without one.
const NO_EGL = { __EGL_VENDOR_LIBRARY_FILENAMES: '/nonexistent/egl_vendor.json' };

let backend;
before(async () => { backend = await startBackend(); });
after(async () => { await backend?.stop(); });

test('without a GL driver the session goes on with the Null backend, and render fails naming the reason', async () => {
  const run = await runClient({ backend, env: NO_EGL, timeoutMs: 120_000 });
  const steps = run.summary?.steps ?? {};
  assert.equal(run.code, 1, describeRun(run));
  assert.equal(run.summary.exitReason, 'completed', describeRun(run));
  assert.equal(steps.render.ok, false);
  assert.equal(steps.render.backend, 'Null');
  assert.match(steps.render.fallbackReason, /OpenGL backend could not start: no EGL display/);
  assert.match(steps.render.error, /^nothing was drawn: OpenGL backend could not start/);
  assert.match(run.stderr, /Warning: OpenGL backend could not start: no EGL display; the client renders with the Null backend/);
  for (const [name, step] of Object.entries(steps)) {
    if (name !== 'render') assert.equal(step.ok, true, `${name}: ${step.error}`);
  }
});

test('a screenshot without a GL driver ends the session at once with the reason', async () => {
  const run = await runClient({ backend, env: NO_EGL, args: ['--screenshot', `${backend.dir}/never.png`], timeoutMs: 60_000 });
  assert.equal(run.code, 1, describeRun(run));
  assert.equal(run.summary.exitReason, 'stepFailed:render');
  assert.equal(run.summary.steps.render.error, '--screenshot needs real pixels, but OpenGL backend could not start: no EGL display');
  assert.equal(run.summary.steps.signIn.error, 'notStarted');
  assert.ok(run.seconds < 30, `ended after ${run.seconds} s`);
  assert.doesNotMatch(run.stderr, /Aborted|terminate called|Segmentation/);
});

test('a frame limit that cuts the session short fails the engine step; --null-rhi leaves render out', async () => {
  const run = await runClient({ backend, args: ['--null-rhi', '--frames', '20'], timeoutMs: 60_000 });
  assert.equal(run.code, 1, describeRun(run));
  assert.equal(run.summary.exitReason, 'frameLimit');
  const { engine } = run.summary.steps;
  assert.equal(engine.ok, false);
  assert.equal(engine.endReason, 'frameLimit');
  assert.equal(engine.error, 'the session ended (frameLimit) before its steps were done');
  assert.equal(engine.frames, 20);
  assert.ok(!('render' in run.summary.steps), 'no render step with --null-rhi');
});
