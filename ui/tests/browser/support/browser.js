// Debian's Chromium driven by playwright-core: no browser of Playwright's own is downloaded. Each
// launch gets a fresh profile folder (Playwright passes its own new --user-data-dir) and each test
// a fresh context, so local storage starts empty.
import { chromium } from 'playwright-core';

export const kChromium = '/usr/bin/chromium';

const kArgs = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync'
];

export function launchBrowser() {
  return chromium.launch({ executablePath: kChromium, headless: true, args: kArgs });
}
