// Deterministic hills: the content of every chunk that was never edited. The same map seed gives the same bytes
// on every machine and every run, for any chunk coordinate in the 64-bit range, so content delivery can
// generate a chunk on demand instead of storing the whole world.
import { floorDiv } from './int64.js';

export const CHUNK_EDGE = 16;
export const CHUNK_VOXELS = CHUNK_EDGE * CHUNK_EDGE * CHUNK_EDGE;

export const VoxelType = Object.freeze({
  AIR: 0,
  RED: 1,
  GREEN: 2,
  BLUE: 3,
  YELLOW: 4,
  BROWN: 8,
  FOREST_GREEN: 30,
  GOLD: 70,
  SILVER: 131,
  STONE: 135,
  DESERT_SAND: 186,
});


// Lattice coordinates may be any 64-bit value, so they are folded to 32-bit halves before the integer mix;
// Math.imul keeps every step exact and platform-independent.
function mix32(h) {
  h ^= h >>> 16;
  h = Math.imul(h, 0x85ebca6b);
  h ^= h >>> 13;
  h = Math.imul(h, 0xc2b2ae35);
  h ^= h >>> 16;
  return h >>> 0;
}

function latticeValue(seed, ix, iy) {
  const ux = BigInt.asUintN(64, ix);
  const uy = BigInt.asUintN(64, iy);
  let h = mix32(seed ^ 0x9e3779b9);
  h = mix32(h ^ Number(ux & 0xffffffffn));
  h = mix32(h ^ Number((ux >> 32n) & 0xffffffffn));
  h = mix32(h ^ Number(uy & 0xffffffffn) ^ 0x632be5ab);
  h = mix32(h ^ Number((uy >> 32n) & 0xffffffffn));
  return h / 4294967296;
}

function smooth(t) {
  return t * t * (3 - 2 * t);
}

function valueNoise(seed, gx, gy, period) {
  const p = BigInt(period);
  const ix = floorDiv(gx, p);
  const iy = floorDiv(gy, p);
  const fx = smooth(Number(gx - ix * p) / period);
  const fy = smooth(Number(gy - iy * p) / period);
  const a = latticeValue(seed, ix, iy);
  const b = latticeValue(seed, ix + 1n, iy);
  const c = latticeValue(seed, ix, iy + 1n);
  const d = latticeValue(seed, ix + 1n, iy + 1n);
  const top = a + (b - a) * fx;
  const bottom = c + (d - c) * fx;
  return top + (bottom - top) * fy;
}

const OCTAVES = [
  { period: 64, amplitude: 9, salt: 0x1b873593 },
  { period: 24, amplitude: 4, salt: 0x27d4eb2f },
  { period: 8, amplitude: 1.5, salt: 0x165667b1 },
];
const BASE_HEIGHT = 4;

// Height of the ground in voxels at a global voxel column: voxels with z below it are solid. Around the origin
// it stays within about -10 to 18, so the chunks of layer z = 0 hold both ground and air.
export function surfaceHeight(seed, gx, gy) {
  let h = BASE_HEIGHT;
  for (const o of OCTAVES) {
    h += o.amplitude * (2 * valueNoise((seed ^ o.salt) >>> 0, gx, gy, o.period) - 1);
  }
  return Math.floor(h);
}

function groundType(depth, height) {
  if (depth === 0) return height < 0 ? VoxelType.DESERT_SAND : VoxelType.GREEN;
  if (depth <= 3) return VoxelType.BROWN;
  return VoxelType.STONE;
}

// Surface heights of the 16 x 16 columns of a chunk column (index x + 16 * y). Every chunk stacked on the column
// shares them, and the noise is most of a chunk's cost, so the last columns asked for are kept.
const COLUMN_CACHE_LIMIT = 1024;
const columnCache = new Map();

// The lattice cell and the smoothed fraction of each of the 16 columns along one axis, for one octave, with the
// cells counted from the first one: a period of at least 8 puts 16 columns in at most 3 cells.
function axisSteps(base, period) {
  const p = BigInt(period);
  const first = floorDiv(base, p);
  const offsets = new Uint8Array(CHUNK_EDGE);
  const fractions = new Float64Array(CHUNK_EDGE);
  for (let i = 0; i < CHUNK_EDGE; i++) {
    const g = base + BigInt(i);
    const cell = floorDiv(g, p);
    offsets[i] = Number(cell - first);
    fractions[i] = smooth(Number(g - cell * p) / period);
  }
  return { first, offsets, fractions, cells: offsets[CHUNK_EDGE - 1] + 2 };
}

// surfaceHeight for all 256 columns at once: each octave's lattice values are drawn once per cell corner instead
// of four times per column, with the same arithmetic in the same order, so the heights are the same numbers.
function computeColumnHeights(seed, cx, cy) {
  const sums = new Float64Array(CHUNK_EDGE * CHUNK_EDGE).fill(BASE_HEIGHT);
  const baseX = cx * 16n;
  const baseY = cy * 16n;
  for (const o of OCTAVES) {
    const octaveSeed = (seed ^ o.salt) >>> 0;
    const xs = axisSteps(baseX, o.period);
    const ys = axisSteps(baseY, o.period);
    const lattice = new Float64Array(xs.cells * ys.cells);
    for (let j = 0; j < ys.cells; j++) {
      for (let i = 0; i < xs.cells; i++) {
        lattice[i + xs.cells * j] = latticeValue(octaveSeed, xs.first + BigInt(i), ys.first + BigInt(j));
      }
    }
    const fxs = xs.fractions;
    const fys = ys.fractions;
    for (let y = 0; y < CHUNK_EDGE; y++) {
      const row = xs.cells * ys.offsets[y];
      const fy = fys[y];
      for (let x = 0; x < CHUNK_EDGE; x++) {
        const corner = row + xs.offsets[x];
        const fx = fxs[x];
        const a = lattice[corner];
        const b = lattice[corner + 1];
        const c = lattice[corner + xs.cells];
        const d = lattice[corner + xs.cells + 1];
        const top = a + (b - a) * fx;
        const bottom = c + (d - c) * fx;
        sums[x + CHUNK_EDGE * y] += o.amplitude * (2 * (top + (bottom - top) * fy) - 1);
      }
    }
  }
  const heights = new Float64Array(CHUNK_EDGE * CHUNK_EDGE);
  for (let i = 0; i < heights.length; i++) heights[i] = Math.floor(sums[i]);
  return heights;
}

// The heights of one chunk column, as computeColumnHeights draws them; exported for the test that holds them
// against surfaceHeight.
export function columnHeights(seed, cx, cy) {
  const key = `${seed}/${cx}/${cy}`;
  let heights = columnCache.get(key);
  if (heights) return heights;
  heights = computeColumnHeights(seed, cx, cy);
  if (columnCache.size >= COLUMN_CACHE_LIMIT) columnCache.delete(columnCache.keys().next().value);
  columnCache.set(key, heights);
  return heights;
}

// surfaceHeight stays within -11 to 18 (its octaves add up to at most 14.5 around BASE_HEIGHT), so a chunk whose
// lowest voxel lies above +BASE_Z_LIMIT is all air and one whose lowest voxel lies below -BASE_Z_LIMIT is all
// STONE (its topmost voxel is still more than 100 below the ground). Clamping the chunk's lowest z to
// +-BASE_Z_LIMIT therefore changes none of its voxels and lets it be counted in Numbers for any 64-bit cz.
const BASE_Z_LIMIT = 128n;

// The 4096 voxel-type bytes of one chunk, index x + 16 * (y + 16 * z), z up.
export function generateChunk(seed, cx, cy, cz) {
  const out = new Uint8Array(CHUNK_VOXELS);
  const big = cz * 16n;
  const baseZ = Number(big > BASE_Z_LIMIT ? BASE_Z_LIMIT : big < -BASE_Z_LIMIT ? -BASE_Z_LIMIT : big);
  const heights = columnHeights(seed, cx, cy);
  for (let y = 0; y < CHUNK_EDGE; y++) {
    for (let x = 0; x < CHUNK_EDGE; x++) {
      const height = heights[x + CHUNK_EDGE * y];
      // Depth below the surface of the chunk's lowest voxel; solid voxels have depth >= 0.
      const lowestDepth = height - 1 - baseZ;
      if (lowestDepth < 0) continue;
      for (let z = 0; z < CHUNK_EDGE; z++) {
        const depth = lowestDepth - z;
        if (depth < 0) break;
        out[x + CHUNK_EDGE * (y + CHUNK_EDGE * z)] = groundType(depth > 8 ? 8 : depth, height);
      }
    }
  }
  return out;
}

export function voxelIndex(x, y, z) {
  return x + CHUNK_EDGE * (y + CHUNK_EDGE * z);
}

