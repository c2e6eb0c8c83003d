// A real Art-Net sender (npm dmxnet) in a process of its own, so that the test can end it by PID:
//   node artnet-send.mjs NET SUBNET UNIVERSE v1,v2,... [refresh_ms] [lifetime_s]
// It unicasts ArtDmx to 127.0.0.1:6454, the values from channel 1 on, and repeats the frame every
// refresh_ms until it is ended, its standard input closes or lifetime_s have passed.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { dmxnet } = require('dmxnet');

const [net, subnet, universe, values, refresh = '200', lifetime = '120'] = process.argv.slice(2);
const dmx = new dmxnet({
  log: { level: 'error' },
  hosts: ['127.0.0.1'], // its ArtPollReply stays on loopback
  listen: 16454, // dmxnet always binds a listener; keep it off the bridge's port
});
const sender = dmx.newSender({
  ip: '127.0.0.1', net: +net, subnet: +subnet, universe: +universe, base_refresh_interval: +refresh,
});
values.split(',').forEach((v, i) => sender.prepChannel(i, +v));
sender.transmit();

process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
setTimeout(() => process.exit(0), +lifetime * 1000);
