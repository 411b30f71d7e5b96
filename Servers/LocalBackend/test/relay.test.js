import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { startBackend } from '../src/backend.js';
import { parseClientFrame, buildServerFrame, sign } from '../src/frames.js';
import { relayKeyFromToken } from '../src/auth.js';
import { gql, newAccount, login, UdpClient, until } from './helpers.js';

// Client frame exactly as the client writes it: type, int32 L = payload + 40, payload, HMAC-SHA256(payload)
// under the token's bytes, int64 game-token id; little-endian.
function handFrame(type, payload, token, gameTokenId, { tamper } = {}) {
  const out = Buffer.alloc(5 + payload.length + 32 + 8);
  out.writeUInt8(type, 0);
  out.writeInt32LE(payload.length + 40, 1);
  payload.copy(out, 5);
  createHmac('sha256', Buffer.from(token, 'ascii')).update(payload).digest().copy(out, 5 + payload.length);
  out.writeBigInt64LE(BigInt(gameTokenId), 5 + payload.length + 32);
  tamper?.(out);
  return out;
}

function actorPayload(id, { x = 1n, y = 2n, z = -3n, fill = 0 } = {}) {
  const p = Buffer.alloc(164);
  p.writeBigInt64LE(x, 0);
  p.writeBigInt64LE(y, 8);
  p.writeBigInt64LE(z, 16);
  p.write(id, 24, 32, 'utf8');
  p.writeInt32LE(104, 56);
  p.writeUInt8(1, 60);
  p.writeDoubleLE(10, 68);
  p.writeDoubleLE(-20, 76);
  p.writeDoubleLE(30.5, 84);
  p.writeUInt8(1, 140);
  p.writeUInt8(fill, 159);
  return p;
}

function voxelPayload(cx, cy, cz, vx, vy, vz, type, state) {
  const p = Buffer.alloc(state ? 52 : 28);
  p.writeBigInt64LE(cx, 0);
  p.writeBigInt64LE(cy, 8);
  p.writeBigInt64LE(cz, 16);
  p[24] = vx;
  p[25] = vy;
  p[26] = vz;
  p[27] = type;
  if (state) state.copy(p, 28);
  return p;
}

// Server frame as the client's parser reads it, after the IPv4 trailer is stripped.
function serverFrame(family, datagram) {
  const d = UdpClient.strip(family, datagram);
  const length = d.readInt32LE(1);
  assert.equal(d.length, 5 + length, 'nothing but the payload after the header');
  return { type: d[0], payload: d.subarray(5, 5 + length) };
}

describe('frames and keys', () => {
  test('the signature is standard HMAC-SHA256 keyed with the token bytes (RFC 4231 case 2)', () => {
    const mac = sign(relayKeyFromToken('Jefe'), Buffer.from('what do ya want for nothing?'));
    assert.equal(mac.toString('hex'), '5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843');
    assert.deepEqual([...relayKeyFromToken('é')], [0xc3], 'first N UTF-8 bytes, N the length of the text');
    assert.equal(relayKeyFromToken('ab12').toString(), 'ab12');
  });

  test('client frames: lengths and types', () => {
    const ten = handFrame(47, Buffer.alloc(10, 7), 'k', 5n);
    assert.equal(ten.length, 55);
    assert.equal(ten.readInt32LE(1), 50);
    const parsed = parseClientFrame(ten);
    assert.equal(parsed.ok, true);
    assert.deepEqual([parsed.type, parsed.payload.length, parsed.gameTokenId], [47, 10, 5n]);
    const empty = parseClientFrame(handFrame(46, Buffer.alloc(0), 'k', -2n));
    assert.deepEqual([empty.ok, empty.payload.length, empty.gameTokenId], [true, 0, -2n]);

    const cases = [
      [ten.subarray(0, 44), 'badLength'],
      [Buffer.concat([ten, Buffer.from([0])]), 'badLength'],
      [ten.subarray(0, 54), 'badLength'],
      [handFrame(47, Buffer.alloc(8192 - 44), 'k', 1n), 'badLength'],
      [handFrame(47, Buffer.alloc(10), 'k', 1n, { tamper: (f) => f.writeInt32LE(39, 1) }), 'badLength'],
      [handFrame(45, Buffer.alloc(10), 'k', 1n), 'badType'],
      [handFrame(52, Buffer.alloc(10), 'k', 1n), 'badType'],
      [handFrame(0, Buffer.alloc(10), 'k', 1n), 'badType'],
    ];
    for (const [datagram, reason] of cases) assert.deepEqual(parseClientFrame(datagram), { ok: false, reason });
    assert.equal(parseClientFrame(handFrame(47, Buffer.alloc(8192 - 45), 'k', 1n)).ok, true, 'an 8192-byte datagram');
  });

  test('server frames: IPv4 datagrams carry a 32-byte trailer, IPv6 ones none', () => {
    const p = Buffer.from([1, 2, 3]);
    assert.deepEqual([...buildServerFrame(45, p, { ipv4: false })], [45, 3, 0, 0, 0, 1, 2, 3]);
    const v4 = buildServerFrame(45, p, { ipv4: true });
    assert.equal(v4.length, 8 + 32);
    assert.deepEqual(v4.subarray(0, 8), buildServerFrame(45, p, { ipv4: false }));
    assert.equal(buildServerFrame(45, Buffer.alloc(8156), { ipv4: true }), null, 'never more than 8192 bytes');
    assert.equal(buildServerFrame(45, Buffer.alloc(0), { ipv4: false }), null);
  });
});

describe('relay', () => {
  let backend;
  let clock;
  let a;
  let b;
  let c;
  let udpA;
  let udpB;
  let udpC;

  before(async () => {
    clock = Date.now();
    backend = await startBackend({ db: ':memory:', seed: true, now: () => clock });
    backend.store.createMap({ id: 2n, name: 'other', terrainSeed: 2n });
    const port = backend.endpoints.relay.port;
    a = await newAccount(backend);
    b = await newAccount(backend);
    c = await newAccount(backend);
    // c's chunk request moves its session to map 2.
    await gql(backend, '{ getVoxelList(mapId: 2, x: 0, y: 0, z: 0) { voxels { voxelType } } }', undefined, c.token);
    udpA = await UdpClient.open(6, port);
    udpB = await UdpClient.open(4, port);
    udpC = await UdpClient.open(6, port);
    // Each client's first valid frame makes it known to the relay.
    for (const [udp, acct] of [[udpA, a], [udpB, b], [udpC, c]]) {
      await udp.send(handFrame(50, Buffer.alloc(86), acct.token, acct.gameTokenId));
      await udp.next([50]);
    }
    udpA.inbox.length = 0;
    udpB.inbox.length = 0;
    udpC.inbox.length = 0;
  });
  after(async () => {
    await Promise.all([udpA, udpB, udpC].map((u) => u?.close()));
    await backend.stop();
  });

  test('both families share one port and every client is answered on its own family', () => {
    assert.equal(backend.relay.clients.size, 3);
    const families = [...backend.relay.clients.values()].map((cl) => (cl.ipv6 ? 6 : 4)).sort();
    assert.deepEqual(families, [4, 6, 6]);
  });

  test('actor updates (46) reach the other clients of the map as 45, not the sender', async () => {
    const update = actorPayload('0123456789abcdef0123456789abcdef');
    await udpA.send(handFrame(46, update, a.token, a.gameTokenId));
    const got = await udpB.next([45]);
    assert.equal(got.length, 5 + 164 + 32, 'IPv4 datagram with its trailer');
    assert.deepEqual(serverFrame(4, got), { type: 45, payload: update });

    const back = actorPayload('fedcba9876543210fedcba9876543210');
    await udpB.send(handFrame(46, back, b.token, b.gameTokenId));
    assert.deepEqual(serverFrame(6, await udpA.next([45])), { type: 45, payload: back });
    assert.equal(udpA.count(45), 0, 'the sender got no copy of its own update');
    assert.equal(udpB.count(45), 0);
    assert.equal(udpC.count(45), 0, 'a client on another map hears nothing');

    const largest = Buffer.alloc(8192 - 45, 0x5a);
    await udpA.send(handFrame(46, largest, a.token, a.gameTokenId));
    const big = await udpB.next([45]);
    assert.equal(big.length, 8192 - 45 + 5 + 32);
    assert.ok(big.length <= 8192);
  });

  test('voice (47) and game-object events (50) reach every client of the map, the sender too', async () => {
    const voice = Buffer.alloc(60, 1);
    await udpA.send(handFrame(47, voice, a.token, a.gameTokenId));
    assert.deepEqual(serverFrame(6, await udpA.next([48])), { type: 48, payload: voice });
    assert.deepEqual(serverFrame(4, await udpB.next([48])), { type: 48, payload: voice });

    const event = Buffer.alloc(86, 2);
    await udpB.send(handFrame(50, event, b.token, b.gameTokenId));
    assert.deepEqual(serverFrame(4, await udpB.next([50])), { type: 50, payload: event });
    assert.deepEqual(serverFrame(6, await udpA.next([50])), { type: 50, payload: event });
    assert.equal(udpC.count(48) + udpC.count(50), 0);
  });

  test('a voxel change (51) is stored, confirmed to its sender (52) and announced to the map (53)', async () => {
    const state = Buffer.alloc(24);
    state[0] = 1;
    state[1] = 2;
    state.writeBigInt64LE(77n, 8);
    state[16] = 1;
    const withState = voxelPayload(0n, 0n, 0n, 4, 5, 6, 131, state);
    await udpA.send(handFrame(51, withState, a.token, a.gameTokenId));

    const confirmation = serverFrame(6, await udpA.next([52]));
    assert.deepEqual(confirmation.payload.subarray(0, 27), withState.subarray(0, 27));
    assert.equal(udpB.count(52), 0, 'only the sender is confirmed');
    for (const [family, udp] of [[6, udpA], [4, udpB]]) {
      const n = serverFrame(family, await udp.next([53]));
      assert.equal(n.payload.length, 60);
      assert.deepEqual(n.payload.subarray(0, 52), withState);
    }

    const plain = voxelPayload(0n, 0n, 0n, 4, 5, 7, 3, null);
    await udpB.send(handFrame(51, plain, b.token, b.gameTokenId));
    assert.deepEqual(serverFrame(6, await udpA.next([53])).payload, plain);
    assert.deepEqual(serverFrame(4, await udpB.next([52])).payload.subarray(0, 27), plain.subarray(0, 27));
    await udpB.next([53]);

    const list = await gql(backend, '{ getVoxelList(mapId: 1, x: 0, y: 0, z: 0) { voxels { location { x y z } voxelType state } } }', undefined, a.token);
    const voxels = list.body.data.getVoxelList.voxels;
    assert.deepEqual(voxels.find((v) => v.location.z === 6 && v.location.x === 4),
      { location: { x: 4, y: 5, z: 6 }, voxelType: 131, state: state.toString('base64') });
    assert.deepEqual(voxels.find((v) => v.location.z === 7 && v.location.x === 4),
      { location: { x: 4, y: 5, z: 7 }, voxelType: 3, state: null });
    const file = Buffer.from(await (await fetch(`${backend.endpoints.cdn}/m/0/1/0/0/0/0/0/0/0/d2.bin`)).arrayBuffer());
    assert.equal(file[4 + 16 * (5 + 16 * 6)], 131);
    assert.equal(file[4 + 16 * (5 + 16 * 7)], 3);
  });

  test('a frame signed with a known key is accepted; tampered, unknown and malformed frames are dropped', async () => {
    // A session whose token is the key of RFC 4231 case 2, so the frame carries that case's MAC.
    const known = backend.sessions.remember({ gameTokenId: 4242n, userId: 1n, mapId: 1n }, 'Jefe');
    const data = Buffer.from('what do ya want for nothing?');
    const frame = handFrame(47, data, 'Jefe', 4242n);
    assert.equal(frame.subarray(5 + data.length, 5 + data.length + 32).toString('hex'),
      '5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843');
    const udpK = await UdpClient.open(6, backend.endpoints.relay.port);
    try {
      await udpK.send(frame);
      assert.deepEqual(serverFrame(6, await udpK.next([48])).payload, data);
      await udpA.next([48]);
      await udpB.next([48]);
    } finally {
      await udpK.close();
      backend.sessions.live.delete(known.gameTokenId);
    }

    const event = Buffer.alloc(86, 9);
    const before = structuredClone(backend.relay.stats.dropped);
    const bad = [
      ['badSignature', handFrame(50, event, a.token, a.gameTokenId, { tamper: (f) => { f[10] ^= 1; } })],
      ['badSignature', handFrame(50, event, a.token, a.gameTokenId, { tamper: (f) => { f[5 + 86 + 3] ^= 0x80; } })],
      ['badSignature', handFrame(50, event, a.token, b.gameTokenId)],
      ['unknownId', handFrame(50, event, a.token, 12345n)],
      ['badLength', handFrame(50, event, a.token, a.gameTokenId, { tamper: (f) => f.writeInt32LE(86 + 41, 1) })],
      ['badLength', Buffer.alloc(3)],
      ['badType', handFrame(45, event, a.token, a.gameTokenId)],
      ['badType', handFrame(53, event, a.token, a.gameTokenId)],
      ['badPayload', handFrame(51, voxelPayload(0n, 0n, 0n, 16, 0, 0, 1, null), a.token, a.gameTokenId)],
      ['badPayload', handFrame(51, Buffer.alloc(40), a.token, a.gameTokenId)],
    ];
    for (const [, datagram] of bad) await udpA.send(datagram);
    const expected = { ...before };
    for (const [reason] of bad) expected[reason]++;
    await until(() => JSON.stringify(backend.relay.stats.dropped) === JSON.stringify(expected), 2000, 'the drops');

    const marker = Buffer.alloc(86, 0x33);
    await udpA.send(handFrame(50, marker, a.token, a.gameTokenId));
    assert.deepEqual(serverFrame(4, await udpB.next([50])).payload, marker, 'nothing of the dropped frames went out');
    assert.deepEqual(serverFrame(6, await udpA.next([50])).payload, marker);
  });

  test('keep-alives go to every known client once a second; silent clients are forgotten', async () => {
    const ka = await udpB.next([0], 3000);
    assert.deepEqual([...UdpClient.strip(4, ka)], [0, 1, 0, 0, 0, 0]);
    assert.equal(ka.length, 6 + 32);
    assert.deepEqual([...(await udpA.next([0], 3000))], [0, 1, 0, 0, 0, 0]);

    clock += 15000;
    await udpA.send(handFrame(50, Buffer.alloc(86), a.token, a.gameTokenId));
    await udpA.next([50]);
    clock += 10000;
    backend.relay.tick();
    assert.deepEqual([...backend.relay.clients.values()].map((cl) => cl.session.gameTokenId), [BigInt(a.gameTokenId)]);
  });
});

describe('relay sessions and fault switches', () => {
  test('silence, drops and garbage do what they say', async () => {
    const backend = await startBackend({ db: ':memory:', seed: true });
    const acct = await newAccount(backend);
    const udp = await UdpClient.open(4, backend.endpoints.relay.port);
    try {
      const frame = () => handFrame(50, Buffer.alloc(86, 4), acct.token, acct.gameTokenId);
      await udp.send(frame());
      await udp.next([50]);
      const relay = backend.relay;

      backend.faults.set({ relaySilent: true });
      let accepted = relay.stats.accepted;
      const sent = relay.stats.sent;
      await udp.send(frame());
      await until(() => relay.stats.accepted === accepted + 1);
      relay.tick();
      assert.equal(relay.stats.sent, sent, 'nothing sent while silent');

      backend.faults.set({ relaySilent: false, relayDropRate: 1 });
      accepted = relay.stats.accepted;
      await udp.send(frame());
      await until(() => relay.stats.accepted === accepted + 1);
      relay.tick();
      assert.equal(relay.stats.sent, sent, 'everything dropped');

      backend.faults.set({ relayDropRate: 0, relayGarbageRate: 1 });
      udp.inbox.length = 0;
      await udp.send(frame());
      await udp.next([50]);
      await until(() => udp.inbox.length >= 1, 2000, 'the garbage datagram');
      assert.ok(relay.stats.sent >= sent + 2);
    } finally {
      await udp.close();
      await backend.stop();
    }
  });

  test('a new session on the same address replaces the address entry', async () => {
    const backend = await startBackend({ db: ':memory:', seed: true });
    const acct = await newAccount(backend);
    const second = (await login(backend, acct.email, acct.password)).body.data.login;
    const udp = await UdpClient.open(6, backend.endpoints.relay.port);
    try {
      await udp.send(handFrame(50, Buffer.alloc(86), acct.token, acct.gameTokenId));
      await udp.next([50]);
      await udp.send(handFrame(50, Buffer.alloc(86), second.token, second.gameTokenId));
      await udp.next([50]);
      assert.equal(backend.relay.clients.size, 1);
      assert.equal([...backend.relay.clients.values()][0].session.gameTokenId, BigInt(second.gameTokenId));
    } finally {
      await udp.close();
      await backend.stop();
    }
  });

  test('a session stays at its active address: a replay from another socket joins only after that address fell silent', async () => {
    let clock = Date.now();
    const backend = await startBackend({ db: ':memory:', seed: true, now: () => clock });
    const acct = await newAccount(backend);
    const other = await newAccount(backend);
    const port = backend.endpoints.relay.port;
    const [owner, thief, peer] = await Promise.all([UdpClient.open(6, port), UdpClient.open(4, port), UdpClient.open(6, port)]);
    try {
      const captured = handFrame(50, Buffer.alloc(86, 7), acct.token, acct.gameTokenId);
      await owner.send(captured);
      await owner.next([50]);
      await peer.send(handFrame(50, Buffer.alloc(86, 1), other.token, other.gameTokenId));
      await peer.next([50]);
      const relay = backend.relay;

      // The same bytes from another socket while the owner is active: dropped, the thief hears nothing.
      const dropped = relay.stats.dropped.otherAddress;
      thief.inbox.length = 0;
      await thief.send(captured);
      await until(() => relay.stats.dropped.otherAddress === dropped + 1, 2000, 'the replay drop');
      await peer.send(handFrame(50, Buffer.alloc(86, 2), other.token, other.gameTokenId));
      await owner.next([50]);
      relay.tick();
      await owner.next([0]);
      assert.equal(thief.inbox.length, 0, 'no fan-out and no keep-alive reach the other socket');
      assert.equal(relay.clients.size, 2);

      // The owner falls silent; then the new address takes the session over and the old one hears no more.
      clock += 3001;
      await thief.send(captured);
      await thief.next([50]);
      const entries = [...relay.clients.values()].filter((cl) => cl.session.gameTokenId === BigInt(acct.gameTokenId));
      assert.equal(entries.length, 1);
      assert.equal(entries[0].ipv6, false);
      owner.inbox.length = 0;
      await peer.send(handFrame(50, Buffer.alloc(86, 3), other.token, other.gameTokenId));
      await thief.next([50]);
      relay.tick();
      await thief.next([0]);
      assert.equal(owner.inbox.length, 0);
    } finally {
      await Promise.all([owner, thief, peer].map((u) => u.close()));
      await backend.stop();
    }
  });
});
