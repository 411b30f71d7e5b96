// Shared fixtures: an in-process backend on free loopback ports, a GraphQL caller and UDP clients that collect
// what the relay sends them.
import dgram from 'node:dgram';
import { startBackend } from '../src/backend.js';

export async function withBackend(options, body) {
  const backend = await startBackend({ db: ':memory:', seed: true, ...options });
  try {
    return await body(backend);
  } finally {
    await backend.stop();
  }
}

export async function gql(backend, query, variables, token, { raw = false } = {}) {
  const headers = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const res = await fetch(backend.endpoints.graphql, {
    method: 'POST', headers, body: raw ? query : JSON.stringify({ query, variables }),
  });
  const text = await res.text();
  return { status: res.status, body: text.length ? JSON.parse(text) : null };
}

const REGISTER = `mutation Register($email: String!, $password: String!) {
  register(email: $email, password: $password) { token gameTokenId user { userId } }
}`;
const LOGIN = `mutation Login($email: String!, $password: String!) {
  login(email: $email, password: $password) { token gameTokenId user { userId email } }
}`;

let accounts = 0;
export async function newAccount(backend, { email, password = 'correct horse' } = {}) {
  email ??= `player${++accounts}@example.test`;
  const r = await gql(backend, REGISTER, { email, password });
  if (!r.body.data?.register) throw new Error(`register failed: ${JSON.stringify(r.body)}`);
  return { email, password, ...r.body.data.register };
}

export async function login(backend, email, password) {
  return gql(backend, LOGIN, { email, password });
}

// Waits until check() is true, driven by events rather than a fixed sleep; fails after the timeout.
export async function until(check, timeoutMs = 2000, what = 'condition') {
  const end = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
}

export class UdpClient {
  static async open(family, port) {
    const c = new UdpClient(family);
    await new Promise((resolve, reject) => {
      c.socket.once('error', reject);
      c.socket.bind(0, family === 6 ? '::1' : '127.0.0.1', () => {
        c.socket.connect(port, family === 6 ? '::1' : '127.0.0.1', resolve);
      });
    });
    return c;
  }

  constructor(family) {
    this.family = family;
    this.socket = dgram.createSocket(family === 6 ? { type: 'udp6', ipv6Only: true } : 'udp4');
    this.inbox = [];
    this.socket.on('message', (msg) => this.inbox.push(msg));
  }

  send(datagram) {
    return new Promise((resolve, reject) => this.socket.send(datagram, (err) => (err ? reject(err) : resolve())));
  }

  // The datagram as the client's transport queues it: IPv4 datagrams longer than 32 bytes lose their last 32.
  static strip(family, datagram) {
    return family === 4 && datagram.length > 32 ? datagram.subarray(0, datagram.length - 32) : datagram;
  }

  // Next datagram whose frame type is in types (keep-alives are type 0), removed from the inbox.
  async next(types, timeoutMs = 2000) {
    let found = -1;
    await until(() => {
      found = this.inbox.findIndex((m) => types.includes(m[0]));
      return found >= 0;
    }, timeoutMs, `a datagram of type ${types.join('/')}`);
    return this.inbox.splice(found, 1)[0];
  }

  count(type) {
    return this.inbox.filter((m) => m[0] === type).length;
  }

  close() {
    return new Promise((resolve) => this.socket.close(resolve));
  }
}
