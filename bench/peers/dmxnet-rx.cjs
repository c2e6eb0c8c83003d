// The npm `dmxnet` receiver as a peer: Port-Address 1 (net 0, subnet 0, universe 1), counting the
// frames it hands to its user. Each line on standard input is answered with {"cfg":frames}.
const { dmxnet } = require('dmxnet');
const readline = require('node:readline');

let cfg = 0;
// `hosts` keeps its interface list (used for ArtPollReply) to the benchmark's own address.
const dmx = new dmxnet({ log: { level: 'error' }, hosts: [process.argv[2] || '127.0.0.1'] });
dmx.newReceiver({ net: 0, subnet: 0, universe: 1 }).on('data', () => { cfg++; });
readline.createInterface({ input: process.stdin })
  .on('line', () => { process.stdout.write(`${JSON.stringify({ cfg })}\n`); })
  .on('close', () => process.exit(0));
dmx.listener4.on('listening', () => process.stdout.write('{"ready":true}\n'));
