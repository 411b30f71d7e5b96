// Starts and stops the whole backend in one process: store, GraphQL, content delivery and relay. The command
// line tool and the tests both start it through startBackend.
import { mkdirSync } from 'node:fs';
import { dirname } from 'node:path';
import { Store } from './store.js';
import { Sessions } from './sessions.js';
import { GraphQLApi } from './graphqlApi.js';
import { Relay, DEFAULT_FORGET_AFTER_MS } from './relay.js';
import { Faults } from './faults.js';
import { makeHandler, listenLoopback, closeServers } from './httpServers.js';
import { seedWorld } from './seed.js';

export async function startBackend({
  db = ':memory:', graphqlPort = 0, cdnPort = 0, relayPort = 0, seed = false, faults = {}, faultSeed = 1,
  admin = false, verbose = false, log = () => {}, now = () => Date.now(), forgetAfterMs = DEFAULT_FORGET_AFTER_MS,
} = {}) {
  if (db !== ':memory:') mkdirSync(dirname(db), { recursive: true });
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
