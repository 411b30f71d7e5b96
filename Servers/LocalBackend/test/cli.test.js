import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ErrorCode } from '../src/errors.js';

const BIN = fileURLToPath(new URL('../bin/local-backend.js', import.meta.url));

function start(args) {
  const child = spawn(process.execPath, [BIN, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  const out = { stdout: '', stderr: '' };
  child.stdout.on('data', (d) => { out.stdout += d; });
  child.stderr.on('data', (d) => { out.stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const ready = new Promise((resolve, reject) => {
    const check = () => {
      const nl = out.stdout.indexOf('\n');
      if (nl >= 0) resolve(JSON.parse(out.stdout.slice(0, nl)));
    };
    child.stdout.on('data', check);
    exited.then((e) => reject(new Error(`exited ${JSON.stringify(e)}: ${out.stderr}`)));
    setTimeout(() => reject(new Error('no ready line within 10 s')), 10000).unref();
  });
  return { child, out, ready, exited };
}

async function post(url, query, variables, token) {
  const res = await fetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify({ query, variables }),
  });
  return res.json();
}

describe('command line', () => {
  test('prints one ready line, serves on both loopback families, logs no secrets and stops on SIGTERM and SIGINT', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'bw-cli-'));
    try {
      const args = ['--db', join(dir, 'b.db'), '--graphql-port', '0', '--cdn-port', '0', '--relay-port', '0', '--seed', '--verbose', '--admin'];
      const run = start(args);
      const ready = await run.ready;
      assert.equal(ready.ready, true);
      assert.match(ready.graphql, /^http:\/\/127\.0\.0\.1:\d+\/graphql$/);
      assert.match(ready.cdn, /^http:\/\/127\.0\.0\.1:\d+$/);
      assert.equal(ready.relay.ip4, '127.0.0.1');
      assert.equal(ready.relay.ip6, '::1');
      assert.ok(Number.isInteger(ready.relay.port) && ready.relay.port > 0);

      const password = 'secret-password-123';
      const reg = await post(ready.graphql, 'mutation($e: String!, $p: String!) { register(email: $e, password: $p) { token gameTokenId } }',
        { e: 'cli@example.test', p: password });
      const { token } = reg.data.register;
      const six = await fetch(ready.graphql.replace('127.0.0.1', '[::1]'), {
        method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
        body: JSON.stringify({ query: '{ serverWithLeastClients { clientPort } }' }),
      });
      assert.equal((await six.json()).data.serverWithLeastClients.clientPort, ready.relay.port);
      assert.equal((await fetch(`${ready.cdn.replace('127.0.0.1', '[::1]')}/m/0/1/0/0/0/0/0/0/0/d2.bin`)).status, 200);

      const faults = await fetch(ready.admin, { method: 'POST', body: JSON.stringify({ httpErrorRate: 1 }) });
      assert.equal((await faults.json()).httpErrorRate, 1);
      assert.equal((await fetch(`${ready.cdn}/m/0/1/0/0/0/0/0/0/0/d2.bin`)).status, 503);
      assert.equal((await fetch(ready.admin, { method: 'POST', body: '{"httpErrorRate": 3}' })).status, 400);
      await fetch(ready.admin, { method: 'POST', body: '{"httpErrorRate": 0}' });

      run.child.kill('SIGTERM');
      assert.deepEqual(await run.exited, { code: 0, signal: null });
      assert.equal(run.out.stdout.split('\n').filter(Boolean).length, 1, 'stdout holds the ready line alone');
      assert.ok(run.out.stderr.includes('POST /graphql'), 'verbose logging is on');
      for (const secret of [password, token]) assert.ok(!run.out.stderr.includes(secret), 'a secret reached the log');

      const again = start(args);
      const ready2 = await again.ready;
      const dup = await post(ready2.graphql, 'mutation($e: String!, $p: String!) { register(email: $e, password: $p) { token } }',
        { e: 'cli@example.test', p: password });
      assert.equal(dup.errors[0].code, ErrorCode.EMAIL_ALREADY_EXISTS);
      again.child.kill('SIGINT');
      assert.deepEqual(await again.exited, { code: 0, signal: null });
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test('a --db path whose folder cannot be made ends with the reason instead of hanging', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'bw-cli-'));
    try {
      writeFileSync(join(dir, 'plain-file'), 'x');
      for (const [db, reason] of [
        ['/proc/no-such-process-folder/b.db', /cannot create the database folder \/proc\/no-such-process-folder: ENOENT/],
        [join(dir, 'plain-file', 'sub', 'b.db'), /ENOTDIR|is not a folder/],
      ]) {
        const run = start(['--db', db, '--graphql-port', '0', '--cdn-port', '0', '--relay-port', '0']);
        run.ready.catch(() => {});
        const timer = setTimeout(() => run.child.kill('SIGKILL'), 10000);
        const { code, signal } = await run.exited;
        clearTimeout(timer);
        assert.deepEqual({ code, signal }, { code: 1, signal: null }, `${db}: ${run.out.stderr}`);
        assert.match(run.out.stderr, /could not start: /);
        assert.match(run.out.stderr, reason);
        assert.equal(run.out.stdout, '');
      }
      // Missing folders are made.
      const run = start(['--db', join(dir, 'a', 'b', 'c.db'), '--graphql-port', '0', '--cdn-port', '0', '--relay-port', '0']);
      await run.ready;
      run.child.kill('SIGTERM');
      assert.equal((await run.exited).code, 0);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test('refuses missing or malformed flags with usage', async () => {
    for (const args of [
      ['--graphql-port', '0', '--cdn-port', '0', '--relay-port', '0'],
      ['--db', ':memory:', '--graphql-port', 'x', '--cdn-port', '0', '--relay-port', '0'],
      ['--db', ':memory:', '--graphql-port', '0', '--cdn-port', '0', '--relay-port', '0', '--relay-drop-rate', '1.5'],
      ['--db', ':memory:', '--graphql-port', '0', '--cdn-port', '0', '--relay-port', '0', '--bogus'],
    ]) {
      const run = start(args);
      run.ready.catch(() => {});
      const { code } = await run.exited;
      assert.equal(code, 2, args.join(' '));
      assert.match(run.out.stderr, /usage:/);
    }
  });
});
