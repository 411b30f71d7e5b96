// The UDP relay: checks every client frame against the key of the session its game-token id names, then fans
// the message out to the clients of the sender's map. Runs on the event loop; a client is known by the address
// its valid frames come from and is answered from the socket that received them. A session lives at one address:
// while that address is active, valid frames of the session from any other address are dropped (a frame captured
// and replayed from another socket must not join the session and draw its traffic); a new address takes over
// once the old one has been silent for takeoverAfterMs.
import dgram from 'node:dgram';
import {
  parseClientFrame, signatureMatches, buildServerFrame, MessageType, MAX_SERVER_PAYLOAD,
} from './frames.js';
import { normaliseVoxelState, VOXEL_STATE_SIZE } from './codec.js';

export const KEEPALIVE_INTERVAL_MS = 1000;
export const DEFAULT_FORGET_AFTER_MS = 20000;
// Longer than the gaps between a playing client's frames (actor updates several times a second), short enough
// for a client that moved (IPv6 to IPv4, a new port after a network change) to be heard again soon.
export const DEFAULT_TAKEOVER_AFTER_MS = 3000;

const VOXEL_REQUEST_SIZE = 28;
const VOXEL_REQUEST_WITH_STATE_SIZE = VOXEL_REQUEST_SIZE + VOXEL_STATE_SIZE;
// A type-0 frame with one byte: the client's parser drops it, yet it counts as traffic for the client's
// silence check.
const KEEPALIVE_PAYLOAD = Buffer.from([0]);

function bindSocket(type, address, port) {
  return new Promise((resolve, reject) => {
    const socket = dgram.createSocket({ type, ipv6Only: type === 'udp6', reuseAddr: false });
    const onError = (err) => {
      socket.close();
      reject(err);
    };
    socket.once('error', onError);
    socket.bind(port, address, () => {
      socket.off('error', onError);
      resolve(socket);
    });
  });
}

export class Relay {
  constructor({
    sessions, store, faults, log = () => {}, now = () => Date.now(), forgetAfterMs = DEFAULT_FORGET_AFTER_MS,
    takeoverAfterMs = DEFAULT_TAKEOVER_AFTER_MS,
  }) {
    this.sessions = sessions;
    this.store = store;
    this.faults = faults;
    this.log = log;
    this.now = now;
    this.forgetAfterMs = forgetAfterMs;
    this.takeoverAfterMs = takeoverAfterMs;
    this.sockets = [];
    this.clients = new Map();
    // Game-token id -> the one client entry of that session.
    this.bySession = new Map();
    this.timers = new Set();
    this.port = 0;
    this.stats = { received: 0, accepted: 0, sent: 0, dropped: { badLength: 0, badType: 0, unknownId: 0, badSignature: 0, badPayload: 0, otherAddress: 0 } };
  }

  async listen(port) {
    let lastError;
    for (let attempt = 0; attempt < (port === 0 ? 16 : 1); attempt++) {
      const v4 = await bindSocket('udp4', '127.0.0.1', port);
      const chosen = v4.address().port;
      try {
        const v6 = await bindSocket('udp6', '::1', chosen);
        this.attach(v4, false);
        this.attach(v6, true);
        this.port = chosen;
        break;
      } catch (err) {
        lastError = err;
        v4.close();
        if (err.code === 'EADDRNOTAVAIL' || err.code === 'EAFNOSUPPORT') {
          // A machine without IPv6 loopback still gets a working relay on IPv4.
          const again = await bindSocket('udp4', '127.0.0.1', chosen);
          this.attach(again, false);
          this.port = chosen;
          this.log(`relay: no IPv6 loopback (${err.code}); IPv4 only`);
          break;
        }
        if (err.code !== 'EADDRINUSE' || port !== 0) throw err;
      }
    }
    if (!this.port) throw lastError;
    this.keepaliveTimer = setInterval(() => this.tick(), KEEPALIVE_INTERVAL_MS);
    return this.port;
  }

  attach(socket, ipv6) {
    socket.on('message', (msg, rinfo) => {
      try {
        this.receive(msg, rinfo, socket, ipv6);
      } catch (err) {
        this.log(`relay: frame handling failed: ${err.stack ?? err}`);
      }
    });
    socket.on('error', (err) => this.log(`relay socket error: ${err.code ?? err.message}`));
    this.sockets.push({ socket, ipv6 });
  }

  receive(msg, rinfo, socket, ipv6) {
    this.stats.received++;
    const frame = parseClientFrame(msg);
    if (!frame.ok) {
      this.stats.dropped[frame.reason]++;
      return;
    }
    const session = this.sessions.byGameTokenId(frame.gameTokenId);
    if (!session) {
      this.stats.dropped.unknownId++;
      return;
    }
    if (!signatureMatches(session.key, frame.payload, frame.signature)) {
      this.stats.dropped.badSignature++;
      return;
    }
    const key = `${ipv6 ? 6 : 4}|${rinfo.address}|${rinfo.port}`;
    const now = this.now();
    let client = this.clients.get(key);
    if (client && client.session !== session) {
      // The address now speaks for another session (a new sign-in from the same socket).
      this.forget(client);
      client = undefined;
    }
    if (!client) {
      const current = this.bySession.get(session.gameTokenId);
      if (current && now - current.lastSeen < this.takeoverAfterMs) {
        this.stats.dropped.otherAddress++;
        return;
      }
      if (current) {
        this.forget(current);
        this.log('relay: a session moved to a new address');
      }
      client = { key, socket, ipv6, address: rinfo.address, port: rinfo.port, session, lastSeen: 0 };
      this.clients.set(key, client);
      this.bySession.set(session.gameTokenId, client);
      this.log(`relay: client ${this.clients.size} joined over IPv${ipv6 ? 6 : 4}`);
    }
    client.lastSeen = now;
    this.stats.accepted++;
    this.route(client, frame.type, Buffer.from(frame.payload));
  }

  forget(client) {
    this.clients.delete(client.key);
    if (this.bySession.get(client.session.gameTokenId) === client) this.bySession.delete(client.session.gameTokenId);
  }

  mapClients(mapId) {
    return [...this.clients.values()].filter((c) => c.session.mapId === mapId);
  }

  route(sender, type, payload) {
    const mapId = sender.session.mapId;
    switch (type) {
      case MessageType.ACTOR_UPDATE_REQUEST_UDP:
        for (const c of this.mapClients(mapId)) {
          if (c.session.gameTokenId !== sender.session.gameTokenId) this.send(c, MessageType.ACTOR_UPDATE_NOTIFICATION_UDP, payload);
        }
        break;
      case MessageType.CLIENT_AUDIO_PACKET_UDP:
        // The sender gets its own packets back and drops them unless it asked to hear itself.
        for (const c of this.mapClients(mapId)) this.send(c, MessageType.CLIENT_AUDIO_NOTIFICATION_UDP, payload);
        break;
      case MessageType.EVENT_NOTIFICATION_UDP:
        // The sender applies its own event only when it comes back, so it is among the recipients.
        for (const c of this.mapClients(mapId)) this.send(c, MessageType.EVENT_NOTIFICATION_UDP, payload);
        break;
      case MessageType.VOXEL_UPDATE_REQUEST_UDP:
        this.voxelUpdate(sender, payload);
        break;
      default:
        break;
    }
  }

  voxelUpdate(sender, payload) {
    if (payload.length !== VOXEL_REQUEST_SIZE && payload.length !== VOXEL_REQUEST_WITH_STATE_SIZE) {
      this.stats.dropped.badPayload++;
      return;
    }
    const [vx, vy, vz, voxelType] = [payload[24], payload[25], payload[26], payload[27]];
    if (vx > 15 || vy > 15 || vz > 15) {
      this.stats.dropped.badPayload++;
      return;
    }
    const map = this.store.map(sender.session.mapId);
    if (!map) {
      this.stats.dropped.badPayload++;
      return;
    }
    const cx = payload.readBigInt64LE(0);
    const cy = payload.readBigInt64LE(8);
    const cz = payload.readBigInt64LE(16);
    const state = payload.length === VOXEL_REQUEST_WITH_STATE_SIZE ? normaliseVoxelState(payload.subarray(28)) : null;
    const modifiedAt = this.store.setVoxel(map, cx, cy, cz, vx, vy, vz, voxelType, state);

    this.send(sender, MessageType.VOXEL_UPDATE_RESPONSE_UDP, payload.subarray(0, VOXEL_REQUEST_SIZE));
    let notification = payload.subarray(0, VOXEL_REQUEST_SIZE);
    if (state) {
      // Bytes 52 to 59 carry the time of the change in milliseconds; receivers that only need the state skip them.
      notification = Buffer.alloc(VOXEL_REQUEST_WITH_STATE_SIZE + 8);
      payload.copy(notification, 0, 0, VOXEL_REQUEST_SIZE);
      state.copy(notification, VOXEL_REQUEST_SIZE);
      notification.writeBigInt64LE(BigInt(modifiedAt), VOXEL_REQUEST_WITH_STATE_SIZE);
    }
    for (const c of this.mapClients(map.id)) this.send(c, MessageType.VOXEL_UPDATE_NOTIFICATION_UDP, notification);
  }

  send(client, type, payload) {
    if (payload.length > MAX_SERVER_PAYLOAD) return;
    const frame = buildServerFrame(type, payload, { ipv4: !client.ipv6 });
    if (!frame) return;
    this.emit(client, frame);
  }

  emit(client, frame) {
    const f = this.faults;
    if (f.relaySilent) return;
    if (f.hit(f.relayGarbageRate)) this.transmit(client, this.garbage(client));
    if (f.hit(f.relayDropRate)) return;
    if (f.relayDelayMs > 0) {
      const t = setTimeout(() => {
        this.timers.delete(t);
        this.transmit(client, frame);
      }, f.relayDelayMs);
      this.timers.add(t);
    } else {
      this.transmit(client, frame);
    }
  }

  // Random bytes, sometimes behind a header that claims a handled type and a length the datagram cannot hold.
  garbage(client) {
    const r = this.faults.random;
    const out = Buffer.alloc(1 + Math.floor(r() * 96));
    for (let i = 0; i < out.length; i++) out[i] = Math.floor(r() * 256);
    if (out.length >= 5 && r() < 0.5) {
      out[0] = [45, 48, 50, 52, 53][Math.floor(r() * 5)];
      out.writeInt32LE(out.length + 1 + Math.floor(r() * 9000), 1);
    }
    return client.ipv6 ? out : Buffer.concat([out, Buffer.alloc(32)]);
  }

  transmit(client, datagram) {
    if (this.closed) return;
    this.stats.sent++;
    client.socket.send(datagram, client.port, client.address, (err) => {
      if (err) this.log(`relay send failed: ${err.code ?? err.message}`);
    });
  }

  tick() {
    const now = this.now();
    for (const [key, client] of this.clients) {
      if (now - client.lastSeen > this.forgetAfterMs) {
        this.forget(client);
        this.log('relay: forgot a silent client');
      } else {
        this.send(client, MessageType.BAD_MESSAGE, KEEPALIVE_PAYLOAD);
      }
    }
  }

  async close() {
    this.closed = true;
    clearInterval(this.keepaliveTimer);
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
    await Promise.all(this.sockets.map(({ socket }) => new Promise((resolve) => socket.close(resolve))));
    this.sockets = [];
    this.clients.clear();
    this.bySession.clear();
  }
}
