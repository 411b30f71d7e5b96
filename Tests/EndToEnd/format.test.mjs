// scripts/format as a developer meets it: the tree as committed is formatted (--check finds nothing), a file that
// is not formatted is listed and left alone by --check and fixed without --check, and bad arguments end with exit 2.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { makeTempDir } from './lib/harness.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const FORMAT = join(ROOT, 'scripts', 'format');
const run = (args) => spawnSync(FORMAT, args, { cwd: ROOT, encoding: 'utf8' });

test('the committed tree is formatted', () => {
  const result = run(['--check']);
  assert.equal(result.status, 0, `files that need scripts/format:\n${result.stdout}${result.stderr}`);
});

test('--check lists an unformatted file and leaves it; without --check it is fixed', () => {
  const dir = makeTempDir('bw-format-');
  const file = join(dir, 'Sample.cpp');
  const messy = 'int  Add(int A,int B){return A+B;}\n';
  writeFileSync(file, messy);
  const check = run(['--check', file]);
  assert.equal(check.status, 1, check.stderr);
  assert.match(check.stdout, /Sample\.cpp/);
  assert.equal(readFileSync(file, 'utf8'), messy);
  const fix = run([file]);
  assert.equal(fix.status, 0, fix.stderr);
  assert.equal(readFileSync(file, 'utf8'), 'int Add(int A, int B)\n{\n\treturn A + B;\n}\n');
  assert.equal(run(['--check', file]).status, 0);
});

test('bad arguments end with exit 2 and one line', () => {
  for (const args of [['--bogus'], ['README.md'], ['no/such/file.cpp']]) {
    const result = run(args);
    assert.equal(result.status, 2, `${args}: ${result.stderr}`);
    assert.equal(result.stderr.trim().split('\n').length, 1, `${args}: ${result.stderr}`);
  }
});
