// The panel page open in a real headless Chromium (the browser tests' own launch), for the idle
// figure: run inside the bridge's network namespace. Prints {"ready":true} once the page has
// loaded; each line on standard input is answered with {"requests":N}, the page's requests to
// the panel's API so far. Closing standard input closes the browser.
import readline from 'node:readline';
import { launchBrowser } from '../tests/browser/lib/panel.mjs';

const browser = await launchBrowser();
const page = await browser.newPage();
let requests = 0;
page.on('request', (r) => { if (new URL(r.url()).pathname.startsWith('/api/')) requests++; });
await page.goto('http://127.0.0.1:6460/', { waitUntil: 'load' });
process.stdout.write('{"ready":true}\n');
readline.createInterface({ input: process.stdin })
  .on('line', () => { process.stdout.write(`${JSON.stringify({ requests })}\n`); })
  .on('close', async () => {
    await browser.close().catch(() => {});
    process.exit(0);
  });
