// Relay frames. Client frames: type (1), int32 L = payload length + 40, payload, HMAC-SHA256 of the payload (32),
// int64 game-token id (8). Server frames: type (1), int32 payload length, payload, and on IPv4 a 32-byte trailer
// that the client's IPv4 socket strips. All integers little-endian.
import { createHmac, timingSafeEqual } from 'node:crypto';

export const MAX_DATAGRAM = 8192;
export const SIGNATURE_SIZE = 32;
export const CLIENT_FRAME_OVERHEAD = 5 + SIGNATURE_SIZE + 8;
export const IPV4_TRAILER_SIZE = 32;
export const MAX_SERVER_PAYLOAD = 8187;

export const MessageType = Object.freeze({
  BAD_MESSAGE: 0,
  ACTOR_UPDATE_NOTIFICATION_UDP: 45,
  ACTOR_UPDATE_REQUEST_UDP: 46,
  CLIENT_AUDIO_PACKET_UDP: 47,
  CLIENT_AUDIO_NOTIFICATION_UDP: 48,
  EVENT_NOTIFICATION_UDP: 50,
  VOXEL_UPDATE_REQUEST_UDP: 51,
  VOXEL_UPDATE_RESPONSE_UDP: 52,
  VOXEL_UPDATE_NOTIFICATION_UDP: 53,
});

export const CLIENT_TYPES = new Set([
  MessageType.ACTOR_UPDATE_REQUEST_UDP,
  MessageType.CLIENT_AUDIO_PACKET_UDP,
  MessageType.EVENT_NOTIFICATION_UDP,
  MessageType.VOXEL_UPDATE_REQUEST_UDP,
]);

// Datagram in, frame or refusal out. The declared length must account for the datagram exactly.
export function parseClientFrame(datagram) {
  if (!datagram || datagram.length < CLIENT_FRAME_OVERHEAD || datagram.length > MAX_DATAGRAM) {
    return { ok: false, reason: 'badLength' };
  }
  const type = datagram[0];
  const declared = datagram.readInt32LE(1);
  if (declared < SIGNATURE_SIZE + 8 || declared + 5 !== datagram.length) return { ok: false, reason: 'badLength' };
  if (!CLIENT_TYPES.has(type)) return { ok: false, reason: 'badType' };
  const payloadEnd = datagram.length - SIGNATURE_SIZE - 8;
  return {
    ok: true,
    type,
    payload: datagram.subarray(5, payloadEnd),
    signature: datagram.subarray(payloadEnd, payloadEnd + SIGNATURE_SIZE),
    gameTokenId: datagram.readBigInt64LE(datagram.length - 8),
  };
}

export function sign(key, payload) {
  return createHmac('sha256', key).update(payload).digest();
}

export function signatureMatches(key, payload, signature) {
  return signature.length === SIGNATURE_SIZE && timingSafeEqual(sign(key, payload), signature);
}

// The frame a client sends, as the client builds it; used by tests and tools that speak to the relay.
export function buildClientFrame(type, payload, key, gameTokenId) {
  const out = Buffer.alloc(CLIENT_FRAME_OVERHEAD + payload.length);
  out[0] = type;
  out.writeInt32LE(payload.length + SIGNATURE_SIZE + 8, 1);
  out.set(payload, 5);
  out.set(sign(key, payload), 5 + payload.length);
  out.writeBigInt64LE(BigInt(gameTokenId), 5 + payload.length + SIGNATURE_SIZE);
  return out;
}

export function buildServerFrame(type, payload, { ipv4 }) {
  if (payload.length < 1 || payload.length > MAX_SERVER_PAYLOAD) return null;
  const size = 5 + payload.length + (ipv4 ? IPV4_TRAILER_SIZE : 0);
  if (size > MAX_DATAGRAM) return null;
  const out = Buffer.alloc(size);
  out[0] = type;
  out.writeInt32LE(payload.length, 1);
  out.set(payload, 5);
  return out;
}

// Server frame in (as the client queues it, trailer already stripped on IPv4), type and payload out.
export function parseServerFrame(datagram) {
  if (!datagram || datagram.length < 6) return null;
  const declared = datagram.readInt32LE(1);
  if (declared < 1 || declared > MAX_SERVER_PAYLOAD || datagram.length < 5 + declared) return null;
  return { type: datagram[0], payload: datagram.subarray(5, 5 + declared) };
}
