import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { buildSchema } from 'graphql';
import { startBackend } from '../src/backend.js';
import { DocumentCache } from '../src/documentCache.js';
import { ErrorCode } from '../src/errors.js';
import { rootFieldOfDocument, scanRootField } from '../src/graphqlApi.js';
import { newAccount } from './helpers.js';

const VOXEL_LIST = `query VoxelList($mapId: Long!, $x: Long!, $y: Long!, $z: Long!) {
  getVoxelList(mapId: $mapId, x: $x, y: $y, z: $z) { coordinates { x y z } voxels { location { x y z } voxelType } }
}`;

describe('query texts read once', () => {
  let backend;
  let token;
  before(async () => {
    backend = await startBackend({ db: ':memory:', seed: true });
    ({ token } = await newAccount(backend));
  });
  after(() => backend.stop());

  const run = (query, variables, operationName) => backend.api.run({ query, variables, operationName }, `Bearer ${token}`);

  test('a text asked again with new variables answers for those variables', async () => {
    for (const [x, y, z] of [[0, 0, 0], [-3, 2, 1], [0, 0, 0], [7, -7, -1]]) {
      const answer = await run(VOXEL_LIST, { mapId: '1', x: String(x), y: String(y), z: String(z) });
      assert.deepEqual({ ...answer.data.getVoxelList.coordinates }, { x: String(x), y: String(y), z: String(z) });
    }
    const refused = await run(VOXEL_LIST, { mapId: '1', x: 'north', y: '0', z: '0' });
    assert.equal(refused.errors[0].code, ErrorCode.INVALID_REQUEST, 'bad variables are still refused after a good answer');
  });

  test('a refused text is refused the same way every time, under its root field', async () => {
    const cases = [
      ['{ getVoxelList(mapId: 1, x: 0, y: 0, z: 0) { nosuchfield } }', 'getVoxelList'],
      ['{ getVoxelList(mapId: 1, x: 0, y: 0', 'getVoxelList'],
      ['}}}', undefined],
    ];
    for (const [query, root] of cases) {
      const first = await run(query);
      const second = await run(query);
      assert.deepEqual(second, first, query);
      assert.equal(first.errors[0].code, ErrorCode.INVALID_REQUEST, query);
      assert.deepEqual(first.errors[0].path, root ? [root] : [], query);
    }
  });

  test('one text with two operations answers under the root of the operation each request names', async () => {
    const doc = 'query A { myAvatars { avatarId } } query B { serverWithLeastClients { clientPort } }';
    for (const [name, root] of [['B', 'serverWithLeastClients'], ['A', 'myAvatars'], ['B', 'serverWithLeastClients']]) {
      const answer = await run(doc, undefined, name);
      assert.deepEqual(Object.keys(answer.data ?? {}), [root], `${name}: ${JSON.stringify(answer)}`);
    }
    for (const [name, root] of [['A', 'myAvatars'], ['B', 'serverWithLeastClients']]) {
      const anonymous = await backend.api.run({ query: doc, operationName: name }, undefined);
      assert.deepEqual(anonymous.errors[0].path, [root], `a refusal of ${name} names the root of ${name}`);
    }
  });
});

describe('the document cache', () => {
  const schema = buildSchema('type Query { a: Int b: Int c: Int }');
  const smallCache = (options) => new DocumentCache({
    schema, maxTokens: 100, rootFieldOfDocument, scanRootField, maxEntries: 2, maxQueryLength: 40, ...options,
  });

  test('keeps the texts used last and never more than it may', () => {
    const cache = smallCache();
    const first = cache.read('{ a }');
    const firstB = cache.read('{ b }');
    assert.equal(cache.read('{ a }').document, first.document, 'a text asked again is not read again');
    cache.read('{ c }');
    assert.equal(cache.size, 2);
    assert.equal(cache.read('{ a }').document, first.document, 'the text used last stays');
    assert.notEqual(cache.read('{ b }').document, firstB.document, 'the least recently used text was let go');
    const long = `{ a ${' '.repeat(40)}}`;
    assert.equal(cache.read(long).validationErrors.length, 0, 'a long text is still read');
    assert.equal(cache.size, 2, 'and not kept');
  });

  test('keeps no refused text and lets none push out an accepted one', () => {
    const cache = smallCache();
    const kept = cache.read('{ a }');
    const cases = [
      ['{ a', 'does not parse', (r) => r.parseError instanceof Error],
      ['{ nosuch }', 'does not validate', (r) => r.validationErrors.length === 1],
      ['{ nosuch a }', 'validates with errors under a valid root', (r) => r.rootKey === 'nosuch' && r.validationErrors.length === 1],
      [`{ ${'a '.repeat(120)}}`, 'has too many tokens', (r) => r.parseError instanceof Error],
    ];
    for (const [query, why, refusedAsExpected] of cases) {
      for (let i = 0; i < 3; i++) {
        const read = cache.read(query);
        assert.ok(refusedAsExpected(read), `${why}: ${JSON.stringify(read)}`);
        assert.equal(cache.size, 1, `a text that ${why} is not kept`);
      }
    }
    assert.equal(cache.read('{ a }').document, kept.document, 'the accepted text is still the one read first');
  });

  test('names the root from the document it read, and scans only a text that does not parse', () => {
    const seen = [];
    const scanned = [];
    const cache = smallCache({
      maxQueryLength: 200,
      rootFieldOfDocument: (doc, op) => { seen.push(doc); return rootFieldOfDocument(doc, op); },
      scanRootField: (text) => { scanned.push(text); return scanRootField(text); },
    });
    const doc = 'query A { a } query B { second: b }';
    const a = cache.read(doc, 'A');
    const b = cache.read(doc, 'B');
    assert.deepEqual([a.rootKey, b.rootKey], ['a', 'second']);
    assert.ok(seen.length === 2 && seen.every((d) => d === a.document), 'both roots come from the one parsed document');
    assert.equal(cache.read(doc, 'B').rootKey, 'second');
    assert.equal(seen.length, 2, 'a root once named is kept with its text');
    assert.equal(cache.read('{ b(', undefined).rootKey, 'b');
    assert.deepEqual(scanned, ['{ b('], 'only the text that does not parse is scanned');
  });
});
