// Draws the programs' icon, the panel page's mark (bridge/panel/page/page.css, ".mark"): a square with
// rounded corners (radius 10/34 of its side) filled with a conic gradient from the top, clockwise,
// #EC4899 → #7C3AED → #06B6D4 → #FACC15 → #EC4899. Writes one .ico with the sizes that Windows asks
// for (the list of installed programs, the Start menu, Explorer's views, the taskbar at every DPI):
// 32-bit bitmaps up to 48 pixels, a PNG for 256 (which Windows also scales down for 64).
//   node cmake/resources/draw-icon.mjs cmake/resources/pont.ico
// The result is committed; run this again only when the mark changes.
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const stops = ['#EC4899', '#7C3AED', '#06B6D4', '#FACC15', '#EC4899'].map((h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16)));
const sizes = [16, 20, 24, 32, 40, 48, 256];
const supersample = 8;

// The gradient's colour at an angle (0 at the top, clockwise, in turns), interpolated in sRGB as CSS does.
function conic(turn) {
  const t = turn * (stops.length - 1);
  const i = Math.min(Math.floor(t), stops.length - 2);
  const f = t - i;
  return stops[i].map((c, k) => c + (stops[i + 1][k] - c) * f);
}

// Whether a point (in units of the side, 0..1) lies inside the rounded square.
function inside(x, y, radius) {
  const cx = Math.min(Math.max(x, radius), 1 - radius);
  const cy = Math.min(Math.max(y, radius), 1 - radius);
  return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2;
}

// RGBA rows, top row first. The mark leaves a margin of 1/16 on each side, as system icons do.
function draw(size) {
  const margin = size / 16;
  const side = size - 2 * margin;
  const radius = 10 / 34;
  const px = Buffer.alloc(size * size * 4);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      let hits = 0;
      for (let sy = 0; sy < supersample; sy++) {
        for (let sx = 0; sx < supersample; sx++) {
          const u = (x + (sx + 0.5) / supersample - margin) / side;
          const v = (y + (sy + 0.5) / supersample - margin) / side;
          if (u >= 0 && u <= 1 && v >= 0 && v <= 1 && inside(u, v, radius)) hits++;
        }
      }
      const dx = x + 0.5 - size / 2;
      const dy = y + 0.5 - size / 2;
      const turn = ((Math.atan2(dx, -dy) / (2 * Math.PI)) + 1) % 1;
      const [r, g, b] = conic(turn).map(Math.round);
      const o = (y * size + x) * 4;
      px[o] = r;
      px[o + 1] = g;
      px[o + 2] = b;
      px[o + 3] = Math.round((255 * hits) / supersample ** 2);
    }
  }
  return px;
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xFFFFFFFF;
  for (const byte of buf) c = crcTable[(c ^ byte) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
}

function png(size, px) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])));
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr.set([8, 6, 0, 0, 0], 8); // 8 bits per channel, RGBA, deflate, no filter method, no interlace
  const rows = [];
  for (let y = 0; y < size; y++) rows.push(Buffer.from([0]), px.subarray(y * size * 4, (y + 1) * size * 4));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(Buffer.concat(rows), { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// An icon bitmap: BITMAPINFOHEADER of twice the height, BGRA rows bottom up, then the 1-bit AND
// mask (set where the pixel is fully transparent), rows padded to 32 bits.
function dib(size, px) {
  const header = Buffer.alloc(40);
  header.writeUInt32LE(40, 0);
  header.writeInt32LE(size, 4);
  header.writeInt32LE(size * 2, 8);
  header.writeUInt16LE(1, 12);
  header.writeUInt16LE(32, 14);
  const colour = Buffer.alloc(size * size * 4);
  const maskRow = Math.ceil(size / 32) * 4;
  const mask = Buffer.alloc(maskRow * size);
  for (let y = 0; y < size; y++) {
    const row = size - 1 - y;
    for (let x = 0; x < size; x++) {
      const i = (y * size + x) * 4;
      const o = (row * size + x) * 4;
      colour[o] = px[i + 2];
      colour[o + 1] = px[i + 1];
      colour[o + 2] = px[i];
      colour[o + 3] = px[i + 3];
      if (px[i + 3] === 0) mask[row * maskRow + (x >> 3)] |= 0x80 >> (x & 7);
    }
  }
  header.writeUInt32LE(colour.length + mask.length, 20);
  return Buffer.concat([header, colour, mask]);
}

const images = sizes.map((size) => (size >= 256 ? png(size, draw(size)) : dib(size, draw(size))));
const dir = Buffer.alloc(6 + 16 * sizes.length);
dir.writeUInt16LE(0, 0);
dir.writeUInt16LE(1, 2); // an icon, not a cursor
dir.writeUInt16LE(sizes.length, 4);
let offset = dir.length;
sizes.forEach((size, n) => {
  const e = 6 + 16 * n;
  dir[e] = size >= 256 ? 0 : size; // 0 means 256
  dir[e + 1] = size >= 256 ? 0 : size;
  dir.writeUInt16LE(1, e + 4); // planes
  dir.writeUInt16LE(32, e + 6); // bits per pixel
  dir.writeUInt32LE(images[n].length, e + 8);
  dir.writeUInt32LE(offset, e + 12);
  offset += images[n].length;
});
const out = process.argv[2];
if (!out) {
  console.error('usage: node draw-icon.mjs out.ico');
  process.exit(2);
}
writeFileSync(out, Buffer.concat([dir, ...images]));
