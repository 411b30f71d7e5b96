// The client's command line as a user meets it: --help lists every flag and exits 0; a faulty command line ends
// with exit 2 and one line naming the flag before anything starts (no session, no summary).
import assert from 'node:assert/strict';
import { existsSync, rmSync } from 'node:fs';
import { test } from 'node:test';
import { makeTempDir, runClient } from './lib/harness.mjs';

test('--help prints every flag with a line each and exits 0', async () => {
  const run = await runClient({ bare: true, args: ['--help'], timeoutMs: 20_000 });
  assert.equal(run.code, 0, run.stderr);
  const lines = run.stdout.split('\n').filter((l) => l.startsWith('  --'));
  const names = lines.map((l) => l.trim().split(/\s+/)[0]);
  assert.equal(new Set(names).size, names.length, 'no flag is listed twice');
  // What the READMEs, scripts/run and this harness pass must all be there, each with its help text.
  for (const flag of ['--email', '--password', '--password-env', '--register', '--register-if-needed',
    '--graphql-endpoint', '--cdn-endpoint', '--environment', '--screenshot', '--null-rhi', '--summary', '--frames',
    '--seconds', '--fixed-step', '--max-fps', '--cvar', '--log-level', '--help']) {
    const line = lines.find((l) => l.trim().split(/\s+/)[0] === flag);
    assert.ok(line, `${flag} is listed`);
    assert.match(line, /\S+\s{2,}\S/, `${flag} has a help text`);
  }
  assert.equal(run.stderr.trim(), '', 'no session starts');
  assert.equal(run.summary, null);
});

test('a faulty command line ends with exit 2 and one line naming the flag, before anything starts', async (t) => {
  const dir = makeTempDir('bw-e2e-flags-');
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const summary = `${dir}/summary.json`;
  const cases = [
    [['--screenshoot', 'x.png'], /unknown flag --screenshoot \(did you mean --screenshot\?\)/],
    [['--email'], /--email needs a value/],
    [['--frames', '-1'], /--frames needs a whole number, 0 or more, not '-1'/],
    [['--seconds', 'abc'], /--seconds needs a number of seconds, 0 or more, not 'abc'/],
    [['--null-rhi', 'world.png'], /unexpected argument 'world\.png'/],
    [['--cvar', 'no.such.variable=1'], /--cvar names an unknown console variable 'no\.such\.variable'/],
    [['--cvar', 'novalue'], /--cvar needs name=value/],
    [['--fixed-step', '0'], /--fixed-step needs a step in seconds above 0/],
    [['--max-fps', '-5'], /--max-fps needs a rate/],
  ];
  await Promise.all(cases.map(async ([args, expected]) => {
    const run = await runClient({ bare: true, args: ['--summary', summary, ...args], timeoutMs: 20_000 });
    const what = `${args.join(' ')} -> exit ${run.code}\n${run.stderr}`;
    assert.equal(run.code, 2, what);
    const lines = run.stderr.trim().split('\n');
    assert.equal(lines.length, 1, what);
    assert.match(lines[0], expected, what);
    assert.match(lines[0], /^BramblewoodvaleClient: /);
  }));
  assert.equal(existsSync(summary), false, 'no summary is written');
});
