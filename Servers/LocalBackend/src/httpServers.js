// The two HTTP endpoints: GraphQL over POST and content delivery of chunk files over GET, each listening on
// 127.0.0.1 and ::1 with one port. Every handler answers; a handler that fails answers 500 and the process
// carries on.
import http from 'node:http';
import { ErrorCode } from './errors.js';
import { parseJsonBody, requestError } from './graphqlApi.js';
import { toInt64 } from './int64.js';
import { encodeChunkFile } from './codec.js';

const MAX_BODY = 1024 * 1024;
const CHUNK_PATH = /^\/m\/0\/([^/]*)\/0\/([^/]*)\/0\/([^/]*)\/0\/([^/]*)\/0\/d2\.bin$/;
const INTEGER = /^-?[0-9]+$/;

function isLoopback(address) {
  return address === '127.0.0.1' || address === '::1' || address === '::ffff:127.0.0.1';
}

function sendJson(res, status, value, extraHeaders = {}) {
  const body = Buffer.from(JSON.stringify(value), 'utf8');
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': body.length, ...extraHeaders });
  res.end(body);
}

function sendText(res, status, text, extraHeaders = {}) {
  const body = Buffer.from(`${text}\n`, 'utf8');
  res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8', 'Content-Length': body.length, ...extraHeaders });
  res.end(body);
}

function readBody(req, limit) {
  return new Promise((resolve) => {
    const parts = [];
    let size = 0;
    let over = false;
    req.on('data', (chunk) => {
      if (over) return;
      size += chunk.length;
      if (size > limit) {
        over = true;
        parts.length = 0;
        return;
      }
      parts.push(chunk);
    });
    req.on('end', () => resolve(over ? { tooLarge: true } : { body: Buffer.concat(parts) }));
    req.on('error', () => resolve({ failed: true }));
  });
}

function delay(ms) {
  return ms > 0 ? new Promise((resolve) => setTimeout(resolve, ms)) : null;
}

export function makeHandler({ api, store, faults, adminEnabled, serveGraphql, serveCdn, log, verbose }) {
  async function graphql(req, res) {
    if (req.method !== 'POST') {
      sendJson(res, 405, requestError(ErrorCode.INVALID_REQUEST, 'GraphQL requests are POSTed'), { Allow: 'POST' });
      return;
    }
    const read = await readBody(req, MAX_BODY);
    if (read.failed) return;
    if (read.tooLarge) {
      sendJson(res, 200, requestError(ErrorCode.INVALID_REQUEST, 'Request body too large'), { Connection: 'close' });
      return;
    }
    await delay(faults.httpDelayMs);
    if (faults.hit(faults.httpErrorRate)) {
      sendJson(res, 503, requestError(ErrorCode.UNKNOWN_ERROR, 'Service unavailable (injected fault)'));
      return;
    }
    let body;
    try {
      body = parseJsonBody(read.body.toString('utf8'));
    } catch {
      sendJson(res, 200, requestError(ErrorCode.INVALID_REQUEST, 'The request body is not valid JSON'));
      return;
    }
    const answer = await api.run(body, req.headers.authorization);
    sendJson(res, 200, answer);
  }

  async function chunkFile(req, res, path) {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      sendText(res, 405, 'Chunk files are fetched with GET', { Allow: 'GET, HEAD' });
      return;
    }
    const m = CHUNK_PATH.exec(path);
    if (!m) {
      sendText(res, 404, 'Not found');
      return;
    }
    const parts = m.slice(1).map((p) => (INTEGER.test(p) ? toInt64(p) : null));
    if (parts.some((p) => p === null)) {
      sendText(res, 400, 'Map id and chunk coordinates must be 64-bit integers');
      return;
    }
    const [mapId, x, y, z] = parts;
    await delay(faults.httpDelayMs);
    if (faults.hit(faults.httpErrorRate)) {
      sendText(res, 503, 'Service unavailable (injected fault)');
      return;
    }
    const map = mapId > 0n ? store.map(mapId) : null;
    if (!map) {
      sendText(res, 404, 'No such map');
      return;
    }
    const { voxels, modifiedAt } = store.chunkVoxels(map, x, y, z);
    let file = encodeChunkFile(voxels, store.changesOfChunk(map.id, x, y, z));
    if (faults.hit(faults.cdnTruncateRate)) file = file.subarray(0, Math.floor(faults.random() * file.length));
    res.writeHead(200, {
      'Content-Type': 'application/octet-stream',
      'Content-Length': file.length,
      'Last-Modified': new Date(Number(modifiedAt)).toUTCString(),
      'Cache-Control': 'no-cache',
    });
    res.end(req.method === 'HEAD' ? undefined : file);
  }

  async function admin(req, res) {
    if (!isLoopback(req.socket.remoteAddress)) {
      sendText(res, 403, 'Forbidden');
      return;
    }
    if (req.method === 'GET') {
      sendJson(res, 200, faults.snapshot());
      return;
    }
    if (req.method !== 'POST') {
      sendText(res, 405, 'Use GET or POST', { Allow: 'GET, POST' });
      return;
    }
    const read = await readBody(req, 64 * 1024);
    if (read.failed) return;
    let settings;
    try {
      settings = JSON.parse(read.tooLarge ? '' : read.body.toString('utf8'));
    } catch {
      sendJson(res, 400, { error: 'The body must be a JSON object of fault settings' });
      return;
    }
    const err = faults.set(settings);
    if (err) sendJson(res, 400, { error: err });
    else sendJson(res, 200, faults.snapshot());
  }

  return async (req, res) => {
    const started = Date.now();
    const path = (req.url ?? '/').split('?')[0];
    try {
      if (serveGraphql && path === '/graphql') await graphql(req, res);
      else if (serveGraphql && adminEnabled && path === '/admin/faults') await admin(req, res);
      else if (serveCdn && path.startsWith('/m/')) await chunkFile(req, res, path);
      else sendText(res, 404, 'Not found');
    } catch (err) {
      log(`http handler failed: ${err.stack ?? err}`);
      if (!res.headersSent) sendText(res, 500, 'Internal error');
      else res.destroy();
    }
    if (verbose) log(`${req.method} ${path.startsWith('/m/') ? path : path.slice(0, 64)} ${res.statusCode} ${Date.now() - started}ms`);
  };
}

function listenOne(server, port, host) {
  return new Promise((resolve, reject) => {
    const onError = (err) => reject(err);
    server.once('error', onError);
    server.listen({ port, host, ipv6Only: host === '::1' }, () => {
      server.off('error', onError);
      resolve(server.address().port);
    });
  });
}

// One handler on 127.0.0.1 and ::1 with the same port; with port 0 a port free on both is drawn.
export async function listenLoopback(handler, port, log) {
  for (let attempt = 0; attempt < (port === 0 ? 16 : 1); attempt++) {
    const v4 = http.createServer(handler);
    const chosen = await listenOne(v4, port, '127.0.0.1');
    const v6 = http.createServer(handler);
    try {
      await listenOne(v6, chosen, '::1');
      return { port: chosen, servers: [v4, v6] };
    } catch (err) {
      if (err.code === 'EADDRNOTAVAIL' || err.code === 'EAFNOSUPPORT') {
        log(`http: no IPv6 loopback (${err.code}); IPv4 only on port ${chosen}`);
        return { port: chosen, servers: [v4] };
      }
      await new Promise((resolve) => v4.close(resolve));
      if (err.code !== 'EADDRINUSE' || port !== 0) throw err;
    }
  }
  throw new Error('no port free on both loopback addresses');
}

export function closeServers(servers) {
  return Promise.all(servers.map((s) => new Promise((resolve) => {
    s.close(() => resolve());
    s.closeAllConnections();
  })));
}
