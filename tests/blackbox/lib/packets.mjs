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

// An E1.31 data packet: universe `universe`, `values` from slot `at` on, `slots` slots (the
// lengths and the property count declare them), the given sequence number, priority, options
// (0x80 Preview Data, 0x40 Stream Terminated) and start code (0: level data).
export function e131(universe, values, { at = 1, slots = 512, sequence = 0, priority = 100, options = 0, startCode = 0,
  source = 'pont test' } = {}) {
  const data = Buffer.alloc(slots);
  values.forEach((v, i) => { data[at - 1 + i] = v; });
  const size = 126 + slots;
  const u16 = (v) => Buffer.from([(v >> 8) & 0xff, v & 0xff]);  // high byte first
  const name = Buffer.alloc(64);
  name.write(source.slice(0, 63), 'latin1');
  return Buffer.concat([
    u16(0x0010), u16(0x0000),                          //   0 preamble size 16, postamble size 0
    Buffer.from('ASC-E1.17\0\0\0', 'latin1'),          //   4 ACN packet identifier
    u16(0x7000 | (size - 16)),                         //  16 root flags and length
    Buffer.from([0x00, 0x00, 0x00, 0x04]),             //  18 root vector: E1.31 data
    Buffer.alloc(16, 0xf1),                            //  22 CID
    u16(0x7000 | (size - 38)),                         //  38 framing flags and length
    Buffer.from([0x00, 0x00, 0x00, 0x02]),             //  40 framing vector: data packet
    name,                                              //  44 source name
    Buffer.from([priority]),                           // 108 priority
    u16(0),                                            // 109 synchronization address
    Buffer.from([sequence & 0xff]),                    // 111 sequence number
    Buffer.from([options]),                            // 112 options
    u16(universe),                                     // 113 universe
    u16(0x7000 | (size - 115)),                        // 115 DMP flags and length
    Buffer.from([0x02, 0xa1]),                         // 117 DMP vector, address and data type
    u16(0), u16(1), u16(slots + 1),                    // 119 first address 0, increment 1, count
    Buffer.from([startCode]),                          // 125 start code
    data,
  ]);
}
