// Shared launcher of the end-to-end tests: a seeded local backend on free loopback ports with a fresh database in
// a temporary folder, and client processes run against it with a summary written into a temporary folder. Used by
// every Tests/EndToEnd/*.test.mjs (node:test); several clients may run at once against one backend.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const backendScript = path.join(repoRoot, 'Servers/LocalBackend/bin/local-backend.js');

const READY_TIMEOUT_MS = 60_000;
const STOP_GRACE_MS = 5_000;

// The build folder of the client: env BW_BUILD_DIR, else build/default of this checkout.
export function buildDir() {
  const dir = process.env.BW_BUILD_DIR;
  if (!dir) return path.join(repoRoot, 'build/default');
  return path.isAbsolute(dir) ? dir : path.resolve(repoRoot, dir);
}

export function clientBinary() {
  return path.join(buildDir(), 'Programs/Client/BramblewoodvaleClient');
}

export function makeTempDir(prefix = 'bw-e2e-') {
  return mkdtempSync(path.join(tmpdir(), prefix));
}

let accounts = 0;
// An e-mail address no other test (or earlier run against a kept database) uses.
export function freshEmail(label = 'player') {
  return `${label}-${process.pid}-${++accounts}-${randomBytes(3).toString('hex')}@e2e.test`;
}

export function freshPassword() {
  return randomBytes(12).toString('base64url');
}

// Collects a stream's text; keeps the whole of it (sessions log a few hundred kilobytes at most).
function collect(stream) {
  const chunks = [];
  stream.setEncoding('utf8');
  stream.on('data', (c) => chunks.push(c));
  return () => chunks.join('');
}

function waitForExit(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) {
      resolve({ code: child.exitCode, signal: child.signalCode });
      return;
    }
    child.once('exit', (code, signal) => resolve({ code, signal }));
  });
}

// Sends SIGTERM, then SIGKILL when the process is still there after the grace period.
async function terminate(child, graceMs = STOP_GRACE_MS) {
  if (child.exitCode !== null || child.signalCode !== null) return waitForExit(child);
  const exited = waitForExit(child);
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), graceMs);
  try {
    return await exited;
  } finally {
    clearTimeout(timer);
  }
}

// Starts the local backend: `--db <temp>/backend.db --graphql-port 0 --cdn-port 0 --relay-port 0 --seed` followed
// by `args` (a later --db or port flag wins; pass seed: false to leave the map out). Resolves once its ready line
// arrived (up to 60 s) with the endpoints, stop() (kills it, removes the temp folder unless keep) and log() (its
// stderr so far). Rejects with the backend's output when it exits or stays silent.
export async function startBackend({ args = [], env, seed = true, keep = false } = {}) {
  if (!existsSync(backendScript)) throw new Error(`no local backend at ${backendScript}`);
  const dir = makeTempDir('bw-e2e-backend-');
  const dbPath = path.join(dir, 'backend.db');
  const argv = [backendScript, '--db', dbPath, '--graphql-port', '0', '--cdn-port', '0', '--relay-port', '0'];
  if (seed) argv.push('--seed');
  argv.push(...args);
  const child = spawn(process.execPath, argv, {
    cwd: repoRoot,
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const stdout = collect(child.stdout);
  const stderr = collect(child.stderr);

  let stopped = null;
  const stop = () => {
    stopped ??= (async () => {
      const result = await terminate(child);
      if (!keep) rmSync(dir, { recursive: true, force: true });
      return result;
    })();
    return stopped;
  };

  let endpoints;
  try {
    endpoints = await new Promise((resolve, reject) => {
      let buffered = '';
      const onData = (chunk) => {
        buffered += chunk;
        const newline = buffered.indexOf('\n');
        if (newline < 0) return;
        const line = buffered.slice(0, newline);
        try {
          const parsed = JSON.parse(line);
          if (parsed.ready) {
            cleanup();
            resolve(parsed);
            return;
          }
        } catch {
          // falls through to the error below
        }
        cleanup();
        reject(new Error(`the local backend's first line is not its ready line: ${line}`));
      };
      const onExit = (code, signal) => {
        cleanup();
        reject(new Error(`the local backend exited (${signal ?? code}) before it was ready:\n${stderr()}`));
      };
      const onError = (err) => {
        cleanup();
        reject(new Error(`could not start the local backend: ${err.message}`));
      };
      const timer = setTimeout(() => {
        cleanup();
        reject(new Error(`the local backend printed no ready line within ${READY_TIMEOUT_MS / 1000} s:\n${stderr()}`));
      }, READY_TIMEOUT_MS);
      const cleanup = () => {
        clearTimeout(timer);
        child.stdout.off('data', onData);
        child.off('exit', onExit);
        child.off('error', onError);
      };
      child.stdout.on('data', onData);
      child.once('exit', onExit);
      child.once('error', onError);
    });
  } catch (err) {
    await stop();
    throw err;
  }

  return {
    graphql: endpoints.graphql,
    cdn: endpoints.cdn,
    relay: endpoints.relay,
    admin: endpoints.admin,
    endpoints,
    dir,
    dbPath,
    pid: child.pid,
    stop,
    log: () => stderr(),
    stdout: () => stdout(),
  };
}

// Runs one client session against `backend` (from startBackend, or any { graphql, cdn }): the password goes through
// an environment variable and --password-env, with --register-if-needed (registerIfNeeded: false leaves it out;
// password: null passes no password at all) and --summary <outDir>/summary.json; `args` come last, so they may
// override any of these; bare: true passes `args` alone (command-line tests); onStderr(text) sees the client's
// log as it comes (to act on a step starting). The process is killed at timeoutMs
// (SIGTERM, then SIGKILL). Resolves with the exit code
// (null when killed by a signal), the signal, both outputs, the parsed summary (null when none was written or it
// did not parse; summaryError says why) and whether the timeout struck.
export async function runClient({
  backend,
  email = freshEmail(),
  password = freshPassword(),
  args = [],
  env = {},
  timeoutMs = 120_000,
  outDir,
  registerIfNeeded = true,
  binary = clientBinary(),
  cwd,
  bare = false,
  onStderr,
} = {}) {
  if (!existsSync(binary)) {
    throw new Error(`no client at ${binary} (build it: cmake --build build/default, or set BW_BUILD_DIR)`);
  }
  outDir ??= makeTempDir('bw-e2e-client-');
  const summaryPath = path.join(outDir, 'summary.json');
  rmSync(summaryPath, { force: true });

  const PASSWORD_VARIABLE = 'BW_E2E_PASSWORD';
  const argv = [];
  const childEnv = { ...process.env };
  delete childEnv[PASSWORD_VARIABLE];
  if (!bare) {
    if (backend) argv.push('--graphql-endpoint', backend.graphql, '--cdn-endpoint', backend.cdn);
    if (email !== null) argv.push('--email', email);
    if (password !== null) {
      childEnv[PASSWORD_VARIABLE] = password;
      argv.push('--password-env', PASSWORD_VARIABLE);
    }
    if (registerIfNeeded) argv.push('--register-if-needed');
    argv.push('--summary', summaryPath);
  }
  argv.push(...args);
  Object.assign(childEnv, env);

  const started = Date.now();
  const child = spawn(binary, argv, { cwd: cwd ?? outDir, env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  const stdout = collect(child.stdout);
  const stderr = collect(child.stderr);
  if (onStderr) child.stderr.on('data', (text) => onStderr(text));
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    terminate(child);
  }, timeoutMs);
  const { code, signal } = await new Promise((resolve, reject) => {
    child.once('error', (err) => reject(new Error(`could not start the client: ${err.message}`)));
    // 'close', not 'exit': only then has all of the output been read.
    child.once('close', (c, s) => resolve({ code: c, signal: s }));
  }).finally(() => clearTimeout(timer));

  const { summary, summaryError } = readSummary(summaryPath);
  return {
    code,
    signal,
    timedOut,
    seconds: (Date.now() - started) / 1000,
    stdout: stdout(),
    stderr: stderr(),
    summary,
    summaryError,
    summaryPath,
    outDir,
    email,
    password,
  };
}

export function readSummary(summaryPath) {
  if (!existsSync(summaryPath)) return { summary: null, summaryError: 'no summary was written' };
  try {
    return { summary: JSON.parse(readFileSync(summaryPath, 'utf8')), summaryError: null };
  } catch (err) {
    return { summary: null, summaryError: `the summary does not parse: ${err.message}` };
  }
}

// Runs body(backend) against a fresh backend and always stops it.
export async function withBackend(options, body) {
  const backend = await startBackend(options);
  try {
    return await body(backend);
  } finally {
    await backend.stop();
  }
}

// A one-paragraph account of a client run for assertion messages: exit, failed steps and the output's tail.
export function describeRun(run, tailLines = 40) {
  const failed = Object.entries(run.summary?.steps ?? {})
    .filter(([, step]) => step?.ok !== true)
    .map(([name, step]) => `${name}: ${step?.error ?? 'not ok'}`);
  const tail = (text) => text.split('\n').slice(-tailLines).join('\n');
  return [
    `client exit ${run.code ?? run.signal}${run.timedOut ? ' (killed at the timeout)' : ''} after ${run.seconds.toFixed(1)} s`,
    run.summaryError ?? `exitReason ${run.summary?.exitReason}`,
    failed.length ? `failed steps: ${failed.join('; ')}` : 'no failed step',
    `--- stderr (tail) ---\n${tail(run.stderr)}`,
    `--- stdout (tail) ---\n${tail(run.stdout)}`,
  ].join('\n');
}

// Sends one GraphQL request to the backend (with the session token when given) and resolves with its "data";
// rejects, naming the start of the query, when the answer carries errors.
export async function gql(backend, query, variables, token) {
  const headers = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const res = await fetch(backend.graphql, { method: 'POST', headers, body: JSON.stringify({ query, variables }) });
  const body = await res.json();
  if (body.errors) throw new Error(`${query.slice(0, 40)} failed: ${JSON.stringify(body.errors)}`);
  return body.data;
}

// Registers an account straight through the backend's GraphQL endpoint (for tests that need one to exist);
// resolves with its e-mail address, password, user id and session token.
export async function registerAccount(backend, email = freshEmail(), password = freshPassword()) {
  const data = await gql(backend,
    'mutation Register($email: String!, $password: String!) { register(email: $email, password: $password) { token user { userId } } }',
    { email, password });
  if (!data?.register) throw new Error(`register failed: ${JSON.stringify(data)}`);
  return { email, password, userId: data.register.user.userId, token: data.register.token };
}
