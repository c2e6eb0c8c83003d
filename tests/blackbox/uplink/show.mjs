// The other end of the uplink for black-box tests: a real test show server (Node's http/https), a
// test PKI made with openssl, Art-Net frames into the bridge, Debian's tinyproxy, and the private
// mount namespace that lets one bridge (and nothing else) trust the test CA and know the test name.
import { execFileSync, spawn } from 'node:child_process';
import { X509Certificate } from 'node:crypto';
import dgram from 'node:dgram';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import path from 'node:path';
import { accepts, buildWindows, sleep, target, waitFor, panelJSON } from '../lib/bridge.mjs';
import { artDmx } from '../lib/packets.mjs';

export const key = 'tlb_uplinktest_0123';
export const framePath = '/api/v1/public/light/bridge/frame';
export const unreachable = 'Serveur injoignable : vérifiez la connexion internet.';
// A name of the reserved .test domain, known only inside the test's mount namespaces: the one
// way to reach a loopback server under a name that is not "localhost" (never proxied).
export const testHost = 'show.test';
// A name of the same domain in letters beyond ASCII, and the IDNA form in which it is requested.
export const idnHost = '\u00e9clairage.test';
export const idnAscii = 'xn--clairage-90a.test';

// Two CAs, each with a server certificate for localhost, show.test, its IDNA neighbour and 127.0.0.1 (Wine's WinHTTP
// checks names only). "trusted" is what the bridge under test is given to trust; "stranger" never is.
export function makePKI(dir) {
  const run = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: 'pipe' });
  // Signs until Wine can check the signature too (see fullSizeSignature); each signing draws anew.
  const signed = (file, ...args) => {
    for (let tries = 0; tries < 20; tries++) {
      run(...args);
      if (fullSizeSignature(readFileSync(file))) return;
    }
    throw new Error(`no certificate with a full-size signature in ${file}`);
  };
  writeFileSync(path.join(dir, 'server.ext'),
    'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n'
    + `subjectAltName=DNS:localhost,DNS:${testHost},DNS:${idnAscii},IP:127.0.0.1\n`);
  const pki = {};
  for (const name of ['trusted', 'stranger']) {
    const f = (s) => path.join(dir, `${name}-${s}`);
    run('genpkey', '-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-out', f('ca.key'));
    signed(f('ca.pem'), 'req', '-x509', '-key', f('ca.key'), '-days', '2', '-out', f('ca.pem'),
      '-subj', `/CN=Pont uplink test CA ${name}`,
      '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
    run('req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
      '-keyout', f('server.key'), '-out', f('server.csr'), '-subj', '/CN=localhost');
    signed(f('server.pem'), 'x509', '-req', '-in', f('server.csr'), '-CA', f('ca.pem'), '-CAkey', f('ca.key'),
      '-CAcreateserial', '-days', '2', '-extfile', path.join(dir, 'server.ext'), '-out', f('server.pem'));
    pki[name] = { caFile: f('ca.pem'), key: readFileSync(f('server.key')), cert: readFileSync(f('server.pem')) };
  }
  return pki;
}

// Whether both halves (r and s) of a certificate's ECDSA P-256 signature are a full 32 bytes. Wine's
// crypt32 passes a shorter half on unpadded, and its check of the signature then fails: a valid
// certificate signed so (about one signature in 128) is refused by the bridge under Wine, whose
// posts would never get through. The certificate is
//   SEQUENCE { tbsCertificate, signatureAlgorithm, BIT STRING { SEQUENCE { INTEGER r, INTEGER s } } }
function fullSizeSignature(pem) {
  const der = new X509Certificate(pem).raw;
  // One DER element at offset o: where its contents start and end.
  const element = (o) => {
    let length = der[o + 1];
    let start = o + 2;
    if (length & 0x80) {
      const bytes = length & 0x7f;
      length = 0;
      for (let i = 0; i < bytes; i++) length = length * 256 + der[o + 2 + i];
      start += bytes;
    }
    return { start, end: start + length };
  };
  const certificate = element(0);
  const algorithm = element(element(certificate.start).end);
  const bits = element(algorithm.end);
  const signature = element(bits.start + 1);  // after the BIT STRING's count of unused bits
  const r = element(signature.start);
  const s = element(r.end);
  // Without the sign byte that DER puts before a half whose top bit is set.
  const size = (x) => x.end - x.start - (der[x.start] === 0 ? 1 : 0);
  return size(r) === 32 && size(s) === 32;
}

// A show server on every loopback address (IPv4 and IPv6: "localhost" may resolve to either), for
// the black-box and the browser tests. show.respond(req, res, rec) answers each request (default:
// 200, empty; `respond` sets it from the start); every request is kept in show.requests as
// { method, url, headers, body, at, conn } with conn numbering its connection.
export async function startShow({ tls, respond = (req, res) => res.end() } = {}) {
  const show = { requests: [], respond };
  const ids = new WeakMap();
  let connections = 0;
  const onRequest = (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      if (!ids.has(req.socket)) ids.set(req.socket, ++connections);
      const rec = { method: req.method, url: req.url, headers: req.headers, body: Buffer.concat(chunks).toString('utf8'),
        at: Date.now(), conn: ids.get(req.socket) };
      show.requests.push(rec);
      show.respond(req, res, rec);
    });
  };
  const server = tls ? https.createServer({ key: tls.key, cert: tls.cert }, onRequest) : http.createServer(onRequest);
  const sockets = new Set();
  server.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });
  server.on('tlsClientError', () => {}); // the untrusted-certificate case ends handshakes on purpose
  await new Promise((resolve) => server.listen(0, '::', resolve));
  show.port = server.address().port;
  show.url = (host = '127.0.0.1') => `${tls ? 'https' : 'http'}://${host}:${show.port}`;
  // Requests from now on.
  show.mark = () => show.requests.length;
  show.since = (mark) => show.requests.slice(mark);
  show.close = () => new Promise((resolve) => {
    for (const s of sockets) s.destroy();
    server.close(() => resolve());
  });
  return show;
}

// A desk: sends ArtDmx to the bridge on 127.0.0.1:6454.
export async function openDesk() {
  const sock = dgram.createSocket('udp4');
  await new Promise((resolve) => sock.bind(0, '127.0.0.1', resolve));
  let seq = 0;
  return {
    send: (values) => new Promise((resolve, reject) =>
      sock.send(artDmx(0, values, { sequence: (seq = seq % 255 + 1) }), 6454, '127.0.0.1', (e) => (e ? reject(e) : resolve()))),
    close: () => sock.close(),
  };
}

// Sends `values` until the bridge shows them as its channels (a datagram sent before the receiver
// has bound its socket is lost). Repeats of the same values are no new frame for the uplink.
// Resolves with the time of the last datagram sent.
export async function deliver(bridge, desk, values) {
  let sent;
  await waitFor(async () => {
    sent = Date.now();
    await desk.send(values);
    await sleep(50);
    return JSON.stringify((await panelJSON('/api/state')).channels) === JSON.stringify(values);
  }, { timeout: target === 'wine' ? 30000 : 10000, interval: 150, what: `channels ${values}` });
  return sent;
}

// Waits until the panel's state document satisfies fn; returns it. The failure names the last state.
// (Wine starts slower, and more so on a loaded machine: its bound is longer, unless the caller's
// bound already allows for it: `asGiven`.)
export async function stateWhere(bridge, fn, { timeout = 15000, what = 'state', asGiven = false } = {}) {
  let last;
  try {
    return await waitFor(async () => {
      last = await panelJSON('/api/state');
      return fn(last) ? last : null;
    }, { timeout: target === 'wine' && !asGiven ? timeout * 2 : timeout, interval: 100, what });
  } catch (e) {
    throw new Error(`${e.message}; last state ${JSON.stringify(last)}`);
  }
}

export function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// argv prefix: the command runs in a private mount namespace where /etc/hosts also names show.test
// (and each of `names`) and, when caBundle is given, the system's CA bundle is that file. Nothing
// outside sees either.
export function privateMounts(dir, { caBundle, names = [] } = {}) {
  const hosts = path.join(dir, `hosts-${names.length}`);
  const lines = [testHost, ...names].map((n) => `127.0.0.1 ${n}\n::1 ${n}\n`).join('');
  writeFileSync(hosts, `${readFileSync('/etc/hosts', 'utf8')}\n${lines}`);
  const binds = [[hosts, '/etc/hosts']];
  if (caBundle) binds.push([caBundle, '/etc/ssl/certs/ca-certificates.crt']);
  const script = binds.map((_, i) => `mount --bind "$${2 * i + 1}" "$${2 * i + 2}"`).join(' && ')
    + ` && shift ${2 * binds.length} && exec "$@"`;
  return ['unshare', '-m', '--propagation', 'private', 'sh', '-c', script, 'sh', ...binds.flat()];
}

// The system's bundle plus the test CA.
export function bundleWith(dir, caFile) {
  const bundle = path.join(dir, 'ca-bundle.crt');
  writeFileSync(bundle, readFileSync('/etc/ssl/certs/ca-certificates.crt', 'utf8') + '\n' + readFileSync(caFile, 'utf8'));
  return bundle;
}

// Makes the bridge about to start trust the test CA: natively through the bundle in its private
// mount namespace, under Wine by adding it to the prefix's CurrentUser\Root with trustca.exe.
// `names`: more test names that the namespace's hosts file maps to this computer.
export function trustForBridge(dir, caFile, prefix, { names = [] } = {}) {
  if (target === 'native') return privateMounts(dir, { caBundle: bundleWith(dir, caFile), names });
  const tool = path.join(buildWindows, 'tests', 'tools', 'trustca', 'trustca.exe');
  if (!existsSync(tool)) throw new Error(`no ${tool}`);
  const r = prefix.run(tool, [`Z:${caFile.replaceAll('/', '\\')}`]);
  if (r.status !== 0) throw new Error(`trustca ended with ${r.status}: ${r.output}`);
  return privateMounts(dir, { names });
}

// Debian's tinyproxy on 127.0.0.1, started and stopped by PID, logging every request line.
export async function startTinyproxy(dir, { wrap = [], extra = [] } = {}) {
  const port = await freePort();
  const log = path.join(dir, `tinyproxy-${port}.log`);
  const conf = path.join(dir, `tinyproxy-${port}.conf`);
  writeFileSync(conf, [
    `Port ${port}`, 'Listen 127.0.0.1', 'Timeout 30', `LogFile "${log}"`, 'LogLevel Connect',
    `PidFile "${path.join(dir, `tinyproxy-${port}.pid`)}"`, 'MaxClients 20', 'Allow 127.0.0.1', ...extra, '',
  ].join('\n'));
  const argv = [...wrap, 'tinyproxy', '-d', '-c', conf];
  const child = spawn(argv[0], argv.slice(1), { stdio: 'ignore' });
  let ended = false;
  const exited = new Promise((resolve) => child.on('exit', () => { ended = true; resolve(); }));
  process.on('exit', () => { if (!ended) child.kill('SIGKILL'); });
  try {
    await waitFor(async () => {
      if (ended) throw new Error('tinyproxy ended at start');
      return accepts(port);
    }, { timeout: 10000, what: 'tinyproxy' });
  } catch (e) {
    child.kill('SIGKILL');
    throw e;
  }
  return {
    port,
    url: `http://127.0.0.1:${port}`,
    // The request lines it served, such as "CONNECT show.test:443 HTTP/1.1".
    requests: () => (existsSync(log) ? readFileSync(log, 'utf8') : '').split('\n')
      .map((l) => /Request \(file descriptor \d+\): (.*)$/.exec(l)?.[1]).filter(Boolean),
    stop: async () => {
      if (!ended) child.kill('SIGTERM');
      await Promise.race([exited, sleep(3000)]);
      if (!ended) child.kill('SIGKILL');
    },
  };
}
