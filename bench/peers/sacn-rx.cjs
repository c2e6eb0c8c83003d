// The npm `sacn` Receiver as a peer: universe 1, counting the packets it hands to its user. Each
// line on standard input is answered with {"cfg":packets,"dropped":out-of-order or corrupt}.
const { Receiver } = require('sacn');
const readline = require('node:readline');

let cfg = 0;
let dropped = 0;
const rx = new Receiver({ universes: [1], reuseAddr: true, iface: process.argv[2] || undefined });
rx.on('packet', () => { cfg++; });
rx.on('PacketOutOfOrder', () => { dropped++; });
rx.on('PacketCorruption', () => { dropped++; });
rx.on('error', (e) => { process.stderr.write(`sacn: ${e.message}\n`); });
readline.createInterface({ input: process.stdin })
  .on('line', () => { process.stdout.write(`${JSON.stringify({ cfg, dropped })}\n`); })
  .on('close', () => process.exit(0));
rx.socket.on('listening', () => process.stdout.write('{"ready":true}\n'));
