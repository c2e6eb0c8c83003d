// DMX datagrams built by hand, field by field as on the wire, for the tests that send their own.

// An ArtDmx: Port-Address `universe`, `values` from slot `at` on, `slots` data bytes (an even
// number, 2 to 512), the given sequence number (0: none).
export function artDmx(universe, values, { at = 1, slots = 512, sequence = 0 } = {}) {
  const data = Buffer.alloc(slots);
  values.forEach((v, i) => { data[at - 1 + i] = v; });
  return Buffer.concat([
    Buffer.from('Art-Net\0', 'latin1'),                // ID
    Buffer.from([0x00, 0x50]),                         // OpCode 0x5000 (ArtDmx), low byte first
    Buffer.from([0x00, 0x0e]),                         // ProtVerHi, ProtVerLo (14)
    Buffer.from([sequence & 0xff]),                    // Sequence
    Buffer.from([0x00]),                               // Physical
    Buffer.from([universe & 0xff, universe >> 8]),     // SubUni, Net
    Buffer.from([slots >> 8, slots & 0xff]),           // Length, high byte first
    data,
  ]);
}
