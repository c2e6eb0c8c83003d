// The panel page open in a real headless Chromium (the browser tests' own launch), for the idle
// figure: run inside the bridge's network namespace. Prints {"ready":true} once the page has
// loaded; each line on standard input is answered with {"polls":N,"requests":M}: the page's polls
// so far (each second it asks for /api/state, and /api/sources beside it) and all its requests to
// the panel's API. Closing standard input closes the browser.
import readline from 'node:readline';
import { launchBrowser } from '../tests/browser/lib/panel.mjs';

const browser = await launchBrowser();
const page = await browser.newPage();
let polls = 0;
let requests = 0;
page.on('request', (r) => {
  const p = new URL(r.url()).pathname;
  if (p.startsWith('/api/')) requests++;
  if (p === '/api/state') polls++;
});
await page.goto('http://127.0.0.1:6460/', { waitUntil: 'load' });
process.stdout.write('{"ready":true}\n');
readline.createInterface({ input: process.stdin })
  .on('line', () => { process.stdout.write(`${JSON.stringify({ polls, requests })}\n`); })
  .on('close', async () => {
    await browser.close().catch(() => {});
    process.exit(0);
  });
