// Starts and stops the whole backend in one process: store, GraphQL, content delivery and relay. The command
// line tool and the tests both start it through startBackend.
import { mkdirSync, statSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { Store } from './store.js';
import { Sessions } from './sessions.js';
import { GraphQLApi } from './graphqlApi.js';
import { Relay, DEFAULT_FORGET_AFTER_MS } from './relay.js';
import { Faults } from './faults.js';
import { makeHandler, listenLoopback, closeServers } from './httpServers.js';
import { seedWorld } from './seed.js';

// Creates the missing folders above a database file one level at a time. mkdirSync's recursive mode can loop
// for ever where a parent can never be made (under /proc), so the walk is ours: it stops at the first folder that
// exists and fails with the reason at the first one that cannot be made.
export function makeFolderOf(file) {
  const missing = [];
  let dir = dirname(resolve(file));
  for (;;) {
    let stats = null;
    try {
      stats = statSync(dir);
    } catch (err) {
      if (err.code !== 'ENOENT') throw new Error(`cannot use the folder ${dir} for the database: ${err.code}`);
    }
    if (stats) {
      if (!stats.isDirectory()) throw new Error(`cannot create the database folder: ${dir} is not a folder`);
      break;
    }
    missing.push(dir);
    const parent = dirname(dir);
    if (parent === dir) break;
    dir = parent;
  }
  for (const folder of missing.reverse()) {
    try {
      mkdirSync(folder);
    } catch (err) {
      if (err.code !== 'EEXIST') throw new Error(`cannot create the database folder ${folder}: ${err.code}`);
    }
  }
}

export async function startBackend({
  db = ':memory:', graphqlPort = 0, cdnPort = 0, relayPort = 0, seed = false, faults = {}, faultSeed = 1,
  admin = false, verbose = false, log = () => {}, now = () => Date.now(), forgetAfterMs = DEFAULT_FORGET_AFTER_MS,
} = {}) {
  if (db !== ':memory:') makeFolderOf(db);
  const store = new Store(db, { now });
  const cleanup = [];
  try {
    if (seed && seedWorld(store)) log('seeded map 1');
    const sessions = new Sessions(store);
    const faultState = new Faults(faults, faultSeed);
    const relay = new Relay({ sessions, store, faults: faultState, log, now, forgetAfterMs });
    const api = new GraphQLApi({
      store, sessions, log, verbose,
      relayInfo: () => ({ ip4: '127.0.0.1', ip6: '::1', port: relay.port }),
    });

    const port = await relay.listen(relayPort);
    cleanup.push(() => relay.close());

    const shared = graphqlPort !== 0 && graphqlPort === cdnPort;
    const base = { api, store, faults: faultState, adminEnabled: admin, log, verbose };
    const gql = await listenLoopback(makeHandler({ ...base, serveGraphql: true, serveCdn: shared }), graphqlPort, log);
    cleanup.push(() => closeServers(gql.servers));
    let cdn = gql;
    if (!shared) {
      cdn = await listenLoopback(makeHandler({ ...base, serveGraphql: false, serveCdn: true }), cdnPort, log);
      cleanup.push(() => closeServers(cdn.servers));
    }

    const endpoints = {
      ready: true,
      graphql: `http://127.0.0.1:${gql.port}/graphql`,
      cdn: `http://127.0.0.1:${cdn.port}`,
      relay: { ip4: '127.0.0.1', ip6: '::1', port },
      graphql6: `http://[::1]:${gql.port}/graphql`,
      cdn6: `http://[::1]:${cdn.port}`,
    };
    if (admin) endpoints.admin = `http://127.0.0.1:${gql.port}/admin/faults`;

    let stopping = null;
    const stop = () => {
      stopping ??= (async () => {
        for (const fn of cleanup.reverse()) await fn();
        store.close();
      })();
      return stopping;
    };
    return { endpoints, store, sessions, relay, faults: faultState, api, stop };
  } catch (err) {
    for (const fn of cleanup.reverse()) await fn();
    store.close();
    throw err;
  }
}
