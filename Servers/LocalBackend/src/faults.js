// Fault switches: injected delays, errors, truncation and relay misbehaviour for tests of the client's failure
// handling. All draws come from one seeded generator so a test with a fixed seed sees the same faults each run.

const LIMITS = {
  httpDelayMs: [0, 60000],
  httpErrorRate: [0, 1],
  cdnTruncateRate: [0, 1],
  relayDropRate: [0, 1],
  relayDelayMs: [0, 60000],
  relayGarbageRate: [0, 1],
};

export const FAULT_NAMES = [...Object.keys(LIMITS), 'relaySilent'];

function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export class Faults {
  constructor(settings = {}, seed = 1) {
    this.httpDelayMs = 0;
    this.httpErrorRate = 0;
    this.cdnTruncateRate = 0;
    this.relayDropRate = 0;
    this.relayDelayMs = 0;
    this.relayGarbageRate = 0;
    this.relaySilent = false;
    this.random = mulberry32(seed);
    const err = this.set(settings);
    if (err) throw new Error(err);
  }

  // Applies a partial setting object; answers an error text and changes nothing when any value is out of place.
  set(settings) {
    if (settings === null || typeof settings !== 'object' || Array.isArray(settings)) return 'faults must be an object';
    for (const [name, value] of Object.entries(settings)) {
      if (name === 'relaySilent') {
        if (typeof value !== 'boolean') return 'relaySilent must be true or false';
      } else if (name === 'seed') {
        if (!Number.isInteger(value)) return 'seed must be an integer';
      } else if (name in LIMITS) {
        const [min, max] = LIMITS[name];
        if (typeof value !== 'number' || !Number.isFinite(value) || value < min || value > max) {
          return `${name} must be a number from ${min} to ${max}`;
        }
      } else {
        return `unknown fault ${name}`;
      }
    }
    for (const [name, value] of Object.entries(settings)) {
      if (name === 'seed') this.random = mulberry32(value);
      else this[name] = value;
    }
    return null;
  }

  snapshot() {
    return Object.fromEntries(FAULT_NAMES.map((n) => [n, this[n]]));
  }

  hit(rate) {
    return rate > 0 && this.random() < rate;
  }
}
