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

function columnHeights(seed, cx, cy) {
  const key = `${seed}/${cx}/${cy}`;
  let heights = columnCache.get(key);
  if (heights) return heights;
  heights = new Float64Array(CHUNK_EDGE * CHUNK_EDGE);
  const baseX = cx * 16n;
  const baseY = cy * 16n;
  for (let y = 0; y < CHUNK_EDGE; y++) {
    for (let x = 0; x < CHUNK_EDGE; x++) {
      heights[x + CHUNK_EDGE * y] = surfaceHeight(seed, baseX + BigInt(x), baseY + BigInt(y));
    }
  }
  if (columnCache.size >= COLUMN_CACHE_LIMIT) columnCache.delete(columnCache.keys().next().value);
  columnCache.set(key, heights);
  return heights;
}

// The 4096 voxel-type bytes of one chunk, index x + 16 * (y + 16 * z), z up.
export function generateChunk(seed, cx, cy, cz) {
  const out = new Uint8Array(CHUNK_VOXELS);
  const baseZ = cz * 16n;
  const heights = columnHeights(seed, cx, cy);
  for (let y = 0; y < CHUNK_EDGE; y++) {
    for (let x = 0; x < CHUNK_EDGE; x++) {
      const height = BigInt(heights[x + CHUNK_EDGE * y]);
      // Depth below the surface of the chunk's lowest voxel; solid voxels have depth >= 0.
      const lowestDepth = height - 1n - baseZ;
      if (lowestDepth < 0n) continue;
      for (let z = 0; z < CHUNK_EDGE; z++) {
        const depth = lowestDepth - BigInt(z);
        if (depth < 0n) break;
        out[x + CHUNK_EDGE * (y + CHUNK_EDGE * z)] = groundType(depth > 8n ? 8 : Number(depth), Number(height));
      }
    }
  }
  return out;
}

export function voxelIndex(x, y, z) {
  return x + CHUNK_EDGE * (y + CHUNK_EDGE * z);
}

