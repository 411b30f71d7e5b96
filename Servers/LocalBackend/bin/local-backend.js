#!/usr/bin/env node
// Command line of the local backend. Prints one JSON line with the endpoints on stdout once everything listens;
// everything else goes to stderr.
import { parseArgs } from 'node:util';
import { startBackend } from '../src/backend.js';

const USAGE = `usage: node bin/local-backend.js --db PATH|:memory: --graphql-port N --cdn-port N --relay-port N [--seed]

  --db PATH|:memory:       SQLite database file (created when missing) or an in-memory database
  --graphql-port N         GraphQL over POST /graphql (0: a free port)
  --cdn-port N             chunk files (0: a free port; the same as --graphql-port: one server for both)
  --relay-port N           UDP relay on 127.0.0.1 and ::1 (0: a port free on both)
  --seed                   create map 1 with terrain and a few changed voxels when it does not exist
  --admin                  serve GET/POST /admin/faults on the GraphQL port (loopback only)
  --verbose                log every request (never passwords, tokens or signatures)
  --relay-forget-ms N      forget relay clients silent for this long (default 20000)

fault switches (also settable through /admin/faults):
  --http-delay-ms N        delay every GraphQL and chunk-file answer
  --http-error-rate R      answer this share (0..1) of HTTP requests with 503
  --cdn-truncate-rate R    cut this share of chunk files short at a random length
  --relay-drop-rate R      drop this share of relay datagrams to clients
  --relay-delay-ms N       delay every relay datagram to clients
  --relay-silent           send nothing on the relay (no answers, no keep-alives)
  --relay-garbage-rate R   send a garbage datagram before this share of relay datagrams
  --fault-seed N           seed of the fault draws (default 1)
`;

function fail(message) {
  process.stderr.write(`local-backend: ${message}\n\n${USAGE}`);
  process.exit(2);
}

function number(name, value, { integer = false, min = 0, max = Infinity } = {}) {
  if (value === undefined) return undefined;
  const n = Number(value);
  if (value === '' || !Number.isFinite(n) || (integer && !Number.isInteger(n)) || n < min || n > max) {
    fail(`--${name} wants ${integer ? 'an integer' : 'a number'} from ${min} to ${max}`);
  }
  return n;
}

let parsed;
try {
  parsed = parseArgs({
    options: {
      db: { type: 'string' },
      'graphql-port': { type: 'string' },
      'cdn-port': { type: 'string' },
      'relay-port': { type: 'string' },
      seed: { type: 'boolean' },
      admin: { type: 'boolean' },
      verbose: { type: 'boolean' },
      'relay-forget-ms': { type: 'string' },
      'http-delay-ms': { type: 'string' },
      'http-error-rate': { type: 'string' },
      'cdn-truncate-rate': { type: 'string' },
      'relay-drop-rate': { type: 'string' },
      'relay-delay-ms': { type: 'string' },
      'relay-silent': { type: 'boolean' },
      'relay-garbage-rate': { type: 'string' },
      'fault-seed': { type: 'string' },
      help: { type: 'boolean', short: 'h' },
    },
    strict: true,
  });
} catch (err) {
  fail(err.message);
}
const v = parsed.values;
if (v.help) {
  process.stdout.write(USAGE);
  process.exit(0);
}
if (!v.db) fail('--db is required');
for (const name of ['graphql-port', 'cdn-port', 'relay-port']) {
  if (v[name] === undefined) fail(`--${name} is required`);
}

const faults = {};
const faultFlags = {
  'http-delay-ms': ['httpDelayMs', { integer: true, max: 60000 }],
  'http-error-rate': ['httpErrorRate', { max: 1 }],
  'cdn-truncate-rate': ['cdnTruncateRate', { max: 1 }],
  'relay-drop-rate': ['relayDropRate', { max: 1 }],
  'relay-delay-ms': ['relayDelayMs', { integer: true, max: 60000 }],
  'relay-garbage-rate': ['relayGarbageRate', { max: 1 }],
};
for (const [flag, [name, limits]] of Object.entries(faultFlags)) {
  const value = number(flag, v[flag], limits);
  if (value !== undefined) faults[name] = value;
}
if (v['relay-silent']) faults.relaySilent = true;

const log = (msg) => process.stderr.write(`[local-backend] ${msg}\n`);

let backend;
try {
  backend = await startBackend({
    db: v.db,
    graphqlPort: number('graphql-port', v['graphql-port'], { integer: true, max: 65535 }),
    cdnPort: number('cdn-port', v['cdn-port'], { integer: true, max: 65535 }),
    relayPort: number('relay-port', v['relay-port'], { integer: true, max: 65535 }),
    seed: Boolean(v.seed),
    admin: Boolean(v.admin),
    verbose: Boolean(v.verbose),
    forgetAfterMs: number('relay-forget-ms', v['relay-forget-ms'], { integer: true, min: 1000 }) ?? undefined,
    faults,
    faultSeed: number('fault-seed', v['fault-seed'], { integer: true, min: -(2 ** 31), max: 2 ** 32 }) ?? 1,
    log,
  });
} catch (err) {
  log(`could not start: ${err.message}`);
  process.exit(1);
}

let stopping = false;
const shutdown = async (signal) => {
  if (stopping) process.exit(1);
  stopping = true;
  log(`${signal}: stopping`);
  // One line of relay counters, for load runs that report what the relay accepted, sent and dropped.
  log(`relay stats: ${JSON.stringify(backend.relay.stats)}`);
  try {
    await backend.stop();
    process.exit(0);
  } catch (err) {
    log(`stop failed: ${err.message}`);
    process.exit(1);
  }
};
process.on('SIGINT', () => shutdown('SIGINT'));
process.on('SIGTERM', () => shutdown('SIGTERM'));

// The ready line goes out only once the signal handlers are in place: whoever reads it may stop us at once.
process.stdout.write(`${JSON.stringify(backend.endpoints)}\n`);
if (Object.keys(faults).length > 0) log(`faults: ${JSON.stringify(backend.faults.snapshot())}`);

