// Raw requests to the panel, so that every byte of the request line and the headers is the case's
// own (fetch would set Host itself).
import { rawHttp } from '../lib/bridge.mjs';

export const tl = { 'X-TL': '1' };

// One request on a fresh connection, closed by the server after the answer.
export function request(method, target, { host = '127.0.0.1:6460', headers = {}, body, version = '1.1', timeout = 10000 } = {}) {
  let head = `${method} ${target} HTTP/${version}\r\n`;
  if (host !== null) head += `Host: ${host}\r\n`;
  for (const [name, value] of Object.entries(headers)) head += `${name}: ${value}\r\n`;
  const payload = body === undefined ? Buffer.alloc(0) : Buffer.from(body);
  if (body !== undefined) head += `Content-Length: ${payload.length}\r\n`;
  head += 'Connection: close\r\n\r\n';
  return rawHttp(Buffer.concat([Buffer.from(head, 'latin1'), payload]), { timeout });
}

export const post = (path, body, opts = {}) =>
  request('POST', path, { ...opts, headers: { ...tl, ...(opts.headers ?? {}) }, body });

export const text = (r) => r.body.toString('utf8');
