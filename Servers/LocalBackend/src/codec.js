// Small total functions for the byte formats the backend reads and writes: Base64 text from GraphQL variables,
// voxel-state images and the content-delivery chunk file.
import { CHUNK_VOXELS } from './terrain.js';

export const VOXEL_STATE_SIZE = 24;
export const COLOR_RECORD_SIZE = 452;

const BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

// Standard alphabet with padding only; Node's own decoder skips characters it does not know, which would let
// a damaged text pass as some other bytes.
export function decodeBase64Strict(text) {
  if (typeof text !== 'string' || !BASE64.test(text)) return null;
  return Buffer.from(text, 'base64');
}

export function encodeBase64(bytes) {
  return Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).toString('base64');
}

// A voxel state image with its padding bytes cleared, as every writer of the format sends it.
export function normaliseVoxelState(bytes) {
  if (!bytes || bytes.length < VOXEL_STATE_SIZE) return null;
  const out = Buffer.alloc(VOXEL_STATE_SIZE);
  out[0] = bytes[0];
  out[1] = bytes[1];
  out[2] = bytes[2];
  out.set(bytes.subarray(8, 16), 8);
  out[16] = bytes[16] ? 1 : 0;
  return out;
}

export function makeVoxelState({ faceOneDirection = 0, rotation = 0, atlasOverride = 0n, isVLO = false } = {}) {
  const out = Buffer.alloc(VOXEL_STATE_SIZE);
  out[0] = 1;
  out[1] = faceOneDirection;
  out[2] = rotation;
  out.writeBigInt64LE(BigInt(atlasOverride), 8);
  out[16] = isVLO ? 1 : 0;
  return out;
}

// The default avatar colour record: version 1 and 28 white colours.
export function defaultColorRecord() {
  const out = Buffer.alloc(COLOR_RECORD_SIZE);
  out[0] = 1;
  for (let offset = 4; offset < COLOR_RECORD_SIZE; offset += 4) out.writeFloatLE(1.0, offset);
  return out;
}

// Chunk file: the 4096 voxel types, a uint16 length of the record area, then one record per voxel that carries
// a state (x, y, z, type, uint16 n, n state bytes). Voxels whose change carried no state add no record.
export function encodeChunkFile(voxels, states) {
  const withState = states.filter((s) => s.state && s.state.length > 0);
  const recordSize = (s) => 6 + s.state.length;
  // The record area length is 16 bits; a chunk holds at most 4096 states of 24 bytes (122880 bytes), so the
  // records that do not fit are left out rather than written with a wrapped length.
  const kept = [];
  let area = 0;
  for (const s of withState) {
    if (area + recordSize(s) > 0xffff) break;
    kept.push(s);
    area += recordSize(s);
  }
  const out = Buffer.alloc(CHUNK_VOXELS + 2 + area);
  out.set(voxels.subarray(0, CHUNK_VOXELS), 0);
  out.writeUInt16LE(area, CHUNK_VOXELS);
  let p = CHUNK_VOXELS + 2;
  for (const s of kept) {
    out[p] = s.vx;
    out[p + 1] = s.vy;
    out[p + 2] = s.vz;
    out[p + 3] = s.voxelType;
    out.writeUInt16LE(s.state.length, p + 4);
    out.set(s.state, p + 6);
    p += recordSize(s);
  }
  return out;
}
