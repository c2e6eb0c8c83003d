// DMX datagrams built by hand, field by field as on the wire, for the tests that send their own.

// An ArtDmx: Port-Address `universe`, `values` from slot `at` on, `slots` data bytes (an even
// number, 2 to 512), the given sequence number (0: none); `opcode` other than ArtDmx's for the
// near misses.
export function artDmx(universe, values, { at = 1, slots = 512, sequence = 0, opcode = 0x5000 } = {}) {
  const data = Buffer.alloc(slots);
  values.forEach((v, i) => { data[at - 1 + i] = v; });
  return Buffer.concat([
    Buffer.from('Art-Net\0', 'latin1'),                // ID
    Buffer.from([opcode & 0xff, opcode >> 8]),         // OpCode (0x5000: ArtDmx), low byte first
    Buffer.from([0x00, 0x0e]),                         // ProtVerHi, ProtVerLo (14)
    Buffer.from([sequence & 0xff]),                    // Sequence
    Buffer.from([0x00]),                               // Physical
    Buffer.from([universe & 0xff, universe >> 8]),     // SubUni, Net
    Buffer.from([slots >> 8, slots & 0xff]),           // Length, high byte first
    data,
  ]);
}

// The root and framing layers' common part, into b (whose length is the packet's): the identifier,
// both lengths, the two vectors, the CID (16 bytes or 32 hex digits) and the Source Name.
function acnFraming(b, { rootVector, framingVector, cid, name }) {
  b.writeUInt16BE(0x0010, 0);                                  //   0 Preamble Size
  Buffer.from('ASC-E1.17\0\0\0', 'latin1').copy(b, 4);         //   4 ACN Packet Identifier
  b.writeUInt16BE(0x7000 | (b.length - 16), 16);               //  16 Root flags and length
  b.writeUInt32BE(rootVector, 18);                             //  18 Root vector
  Buffer.from(cid, typeof cid === 'string' ? 'hex' : undefined).copy(b, 22); //  22 CID
  b.writeUInt16BE(0x7000 | (b.length - 38), 38);               //  38 Framing flags and length
  b.writeUInt32BE(framingVector, 40);                          //  40 Framing vector
  Buffer.from(name, 'utf8').subarray(0, 63).copy(b, 44);       //  44 Source Name, NUL-padded
}

// An E1.31 universe discovery page (to universe 64214, 239.255.250.214): `universes` as given, high
// byte first, on page `page` of 0..`lastPage`, from the source `cid` named `name`.
export function e131Discovery(universes, { page = 0, lastPage = 0, cid = '00'.repeat(16), name = 'pont test' } = {}) {
  const b = Buffer.alloc(120 + 2 * universes.length);
  acnFraming(b, { rootVector: 8, framingVector: 2, cid, name }); // E1.31 extended, discovery
  b.writeUInt16BE(0x7000 | (b.length - 112), 112);             // 112 Discovery flags and length
  b.writeUInt32BE(1, 114);                                     // 114 Vector: universe list
  b.writeUInt8(page, 118);                                     // 118 Page
  b.writeUInt8(lastPage, 119);                                 // 119 Last Page
  universes.forEach((u, i) => b.writeUInt16BE(u, 120 + 2 * i)); // 120 the universes
  return b;
}

// An E1.31 data packet of `universe`: `values` from slot `at` on, `slots` slots (by default just as
// many as reach the last value; the lengths and the property count declare them), from the source
// `cid` (16 bytes or 32 hex digits) named `name` at `priority`, with the given sequence number,
// options (0x80 Preview Data, 0x40 Stream Terminated) and start code (0: level data).
export function e131(universe, values, { at = 1, slots = at - 1 + values.length, cid = '00'.repeat(16),
  name = 'pont test', priority = 100, sequence = 0, options = 0, startCode = 0 } = {}) {
  const b = Buffer.alloc(126 + slots);
  acnFraming(b, { rootVector: 4, framingVector: 2, cid, name }); // E1.31 data, DMP data
  b.writeUInt8(priority, 108);                                 // 108 Priority
  b.writeUInt8(sequence & 0xff, 111);                          // 111 Sequence Number
  b.writeUInt8(options, 112);                                  // 112 Options
  b.writeUInt16BE(universe, 113);                              // 113 Universe
  b.writeUInt16BE(0x7000 | (b.length - 115), 115);             // 115 DMP flags and length
  b.writeUInt8(0x02, 117);                                     // 117 DMP vector: Set Property
  b.writeUInt8(0xa1, 118);                                     // 118 Address Type and Data Type
  b.writeUInt16BE(1, 121);                                     // 121 Address Increment
  b.writeUInt16BE(slots + 1, 123);                             // 123 Property value count
  b.writeUInt8(startCode, 125);                                // 125 DMX start code
  Buffer.from(values).copy(b, 126 + at - 1);                   // 126 slot 1 on
  return b;
}
