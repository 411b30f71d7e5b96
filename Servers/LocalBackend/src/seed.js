// A world for a fresh machine: map 1 with the terrain's hills and a few changed voxels on the ground near the
// origin, some with orientation states and some drawn as separate meshes.
import { surfaceHeight, VoxelType } from './terrain.js';
import { makeVoxelState } from './codec.js';
import { floorDiv } from './int64.js';

export const SEED_MAP_ID = 1n;
export const SEED_TERRAIN = 1;

// Global voxel columns near the origin and what stands on the ground there.
const PLACED = [
  { gx: 2n, gy: 3n, voxelType: VoxelType.RED, state: { faceOneDirection: 3, rotation: 1 } },
  { gx: 5n, gy: 5n, voxelType: VoxelType.SILVER, state: { isVLO: true } },
  { gx: 8n, gy: 2n, voxelType: VoxelType.GOLD, state: { isVLO: true, rotation: 2 } },
  { gx: 4n, gy: 9n, voxelType: VoxelType.YELLOW, state: { atlasOverride: 1n } },
  { gx: 10n, gy: 6n, voxelType: VoxelType.BLUE, state: null },
];

export function placedVoxels(terrainSeed = SEED_TERRAIN) {
  return PLACED.map((p) => {
    const gz = BigInt(surfaceHeight(terrainSeed, p.gx, p.gy));
    const [cx, cy, cz] = [floorDiv(p.gx, 16n), floorDiv(p.gy, 16n), floorDiv(gz, 16n)];
    return {
      cx, cy, cz,
      vx: Number(p.gx - cx * 16n), vy: Number(p.gy - cy * 16n), vz: Number(gz - cz * 16n),
      voxelType: p.voxelType,
      state: p.state ? makeVoxelState(p.state) : null,
    };
  });
}

// Idempotent: an existing map 1 is left as it is.
export function seedWorld(store) {
  if (store.map(SEED_MAP_ID)) return false;
  const map = store.createMap({ id: SEED_MAP_ID, name: 'Bramblewood', terrainSeed: BigInt(SEED_TERRAIN) });
  for (const v of placedVoxels(SEED_TERRAIN)) {
    store.setVoxel(map, v.cx, v.cy, v.cz, v.vx, v.vy, v.vz, v.voxelType, v.state);
  }
  return true;
}
