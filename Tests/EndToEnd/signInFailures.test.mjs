// The failures a user meets at sign-in, each against a real server of its kind: the session ends promptly with
// exit 1, one log line naming what failed and where, and a summary whose signIn step carries the reason.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { createServer as createTlsServer } from 'node:https';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { describeRun, freshEmail, makeTempDir, registerAccount, runClient, startBackend } from './lib/harness.mjs';

let backend;
let failing;
const servers = [];

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

before(async () => {
  [backend, failing] = await Promise.all([startBackend(), startBackend({ args: ['--http-error-rate', '1'] })]);
});
after(async () => {
  await Promise.all([backend?.stop(), failing?.stop(), ...servers.map((s) => new Promise((r) => s.close(r)))]);
});

// The sign-in ends the session: exit 1, signIn's error matches, the later steps never started.
async function expectSignInFailure(options, expected) {
  const run = await runClient({ timeoutMs: 60_000, ...options, args: ['--null-rhi', ...(options.args ?? [])] });
  const what = describeRun(run);
  assert.equal(run.code, 1, what);
  assert.ok(!run.timedOut, what);
  assert.equal(run.summary?.exitReason, 'stepFailed:signIn', what);
  const { signIn } = run.summary.steps;
  assert.equal(signIn.ok, false);
  assert.match(signIn.error, expected, what);
  assert.ok(signIn.seconds < 15, `signIn took ${signIn.seconds} s`);
  assert.equal(run.summary.steps.relay.error, 'notStarted');
  const lines = run.stderr.split('\n').filter((l) => l.includes('Step signIn failed: '));
  assert.equal(lines.length, 1, what);
  assert.ok(lines[0].endsWith(signIn.error), lines[0]);
  assert.doesNotMatch(run.stderr, /Aborted|terminate called|Segmentation|stack trace/i);
  return run;
}

test('refusals carry the server code and message, with what to do about the account', async () => {
  const account = await registerAccount(backend);
  await Promise.all([
    expectSignInFailure({ backend, email: account.email, password: 'not the password', registerIfNeeded: false },
      /^login refused: BAD_PASSWORD \(Wrong password\)$/),
    expectSignInFailure({ backend, email: freshEmail('nobody'), registerIfNeeded: false },
      /^login refused: EMAIL_NOT_FOUND \(No account with this e-mail address\); .* create it with --register/),
    expectSignInFailure({ backend, email: account.email, password: account.password, registerIfNeeded: false, args: ['--register'] },
      /^registration refused: EMAIL_ALREADY_EXISTS \(E-mail address already registered\); the account exists: sign in without --register$/),
    expectSignInFailure({ backend, email: 'not-an-address', args: ['--register'] }, /^registration refused: EMAIL_INVALID/),
  ]);
});

test('a password variable that is not set ends the step before anything is sent', async () => {
  const run = await expectSignInFailure({ backend, password: null, args: ['--password-env', 'BW_E2E_NOT_SET_ANYWHERE'] },
    /^--password-env names BW_E2E_NOT_SET_ANYWHERE, which is not set in the environment$/);
  assert.ok(run.summary.steps.signIn.seconds < 1);
});

test('servers that cannot give a sign-in answer: unreachable, HTTP error, not JSON, TLS that does not verify', async (t) => {
  // A port that was free a moment ago: nobody listens there.
  const closed = createServer();
  const closedPort = await listen(closed);
  await new Promise((r) => closed.close(r));

  const notJson = createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<html><body>Welcome to the proxy</body></html>');
  });
  servers.push(notJson);
  const notJsonPort = await listen(notJson);

  // A self-signed certificate: the client verifies peers, so the TLS handshake fails.
  const dir = makeTempDir('bw-e2e-tls-');
  t.after(() => execFileSync('rm', ['-rf', dir]));
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', path.join(dir, 'key.pem'),
    '-out', path.join(dir, 'cert.pem'), '-days', '1', '-subj', '/CN=127.0.0.1'], { stdio: 'ignore' });
  const tls = createTlsServer({ key: readFileSync(path.join(dir, 'key.pem')), cert: readFileSync(path.join(dir, 'cert.pem')) },
    (req, res) => res.end('{}'));
  servers.push(tls);
  const tlsPort = await listen(tls);

  const at = (url) => ({ graphql: url, cdn: backend.cdn });
  await Promise.all([
    expectSignInFailure({ backend: at(`http://127.0.0.1:${closedPort}/graphql`) },
      new RegExp(`^login failed: could not reach the GraphQL server at http://127\\.0\\.0\\.1:${closedPort}/graphql: .*(connect|refused)`, 'i')),
    expectSignInFailure({ backend: failing },
      /^login failed: the GraphQL server at http:\/\/127\.0\.0\.1:\d+\/graphql answered with an HTTP error: Service unavailable \(injected fault\)$/),
    expectSignInFailure({ backend: at(`http://127.0.0.1:${notJsonPort}/graphql`) },
      /^login failed: the GraphQL server at http:\/\/127\.0\.0\.1:\d+\/graphql answered with something that is not JSON: '<html><body>Welcome/),
    expectSignInFailure({ backend: at(`https://127.0.0.1:${tlsPort}/graphql`) },
      /^login failed: could not reach the GraphQL server at https:\/\/127\.0\.0\.1:\d+\/graphql: .*(SSL|certificate)/i),
  ]);
});
