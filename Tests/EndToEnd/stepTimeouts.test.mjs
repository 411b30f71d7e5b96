// A step that times out says what it waited for and what it last saw; a failing chunk-file endpoint is logged
// once per cause with a count, not once per chunk. --step-timeout keeps these sessions short.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';
import { describeRun, runClient, startBackend } from './lib/harness.mjs';

let backend;
let silentRelay;
let brokenCdn;

before(async () => {
  [backend, silentRelay] = await Promise.all([startBackend(), startBackend({ args: ['--relay-silent'] })]);
  brokenCdn = createServer((req, res) => { res.writeHead(500, { 'Content-Type': 'text/plain' }); res.end('broken'); });
  await new Promise((resolve) => brokenCdn.listen(0, '127.0.0.1', resolve));
});
after(async () => {
  await Promise.all([backend?.stop(), silentRelay?.stop(), new Promise((r) => (brokenCdn ? brokenCdn.close(r) : r()))]);
});

test('chunk files answering HTTP 500: the chunks timeout counts them, the log says it once', async () => {
  const cdn = `http://127.0.0.1:${brokenCdn.address().port}`;
  const run = await runClient({ backend: { graphql: backend.graphql, cdn }, args: ['--null-rhi', '--step-timeout', '4'], timeoutMs: 60_000 });
  assert.equal(run.code, 1, describeRun(run));
  assert.equal(run.summary.exitReason, 'stepFailed:chunks', describeRun(run));
  const { chunks } = run.summary.steps;
  assert.match(chunks.error,
    /^timeout after 4 s waiting for the first cube: \d+ of 343 chunks loaded, \d+ of \d+ non-empty ones meshed; chunk files failed: \d+ with HTTP 500$/);
  assert.ok(chunks.chunkFileFailures['HTTP 500'] >= 300, JSON.stringify(chunks.chunkFileFailures));
  const causeLines = run.stderr.split('\n').filter((l) => l.startsWith('LogCDNService: Warning: Chunk files from'));
  assert.deepEqual(causeLines.map((l) => l.replace(/first: chunk [-\d,]+/, 'first: chunk …')),
    [`LogCDNService: Warning: Chunk files from ${cdn} fail: HTTP 500 (first: chunk …; later ones of this cause are only counted)`]);
});

test('chunk files with no answer at all: the timeout gives the HTTP client\'s reason', async () => {
  const run = await runClient({ backend: { graphql: backend.graphql, cdn: 'http://127.0.0.1:1' }, args: ['--null-rhi', '--step-timeout', '3'],
    timeoutMs: 60_000 });
  assert.equal(run.summary?.exitReason, 'stepFailed:chunks', describeRun(run));
  assert.match(run.summary.steps.chunks.error,
    /; chunk files failed: \d+ with no answer \(no answer from http:\/\/127\.0\.0\.1:1: Couldn't connect to server\)$/);
});

test('a silent relay: the relay timeout says what was sent and that nothing came back', async () => {
  const run = await runClient({ backend: silentRelay, args: ['--null-rhi', '--step-timeout', '3'], timeoutMs: 60_000 });
  assert.equal(run.code, 1, describeRun(run));
  assert.equal(run.summary.exitReason, 'stepFailed:relay', describeRun(run));
  assert.match(run.summary.steps.relay.error,
    /^timeout after 3 s waiting for the relay at 127\.0\.0\.1 \/ ::1 port \d+ to answer: [1-9]\d* actor updates and [1-9]\d* datagrams sent, 0 received$/);
});
