// The built pages behind the program's policy: routes, the error page, log forwarding.
import { beforeEach, describe, expect, it } from 'vitest';
import { usePages } from './support/pages.js';

const pages = usePages();
let context, hub;

beforeEach(() => {
  ({ context, hub } = pages);
});

const logLines = (level) => hub.called('log_from_frontend').filter((c) => !level || c.args.level === level);

describe('routes', () => {
  it.each([
    ['/', 'button[aria-label="Settings"]'],
    ['/settings', 'text=Configure your Tandrel preferences.'],
    ['/overlay', '[aria-label="HUD Overlay"]']
  ])('%s renders its page with no policy violation', async (route, selector) => {
    const page = await hub.open(context, route);
    await page.locator(selector).waitFor();
    expect(await page.title()).toBe('Tandrel');
    // The engine draws its own parts of the controls (spin arrows, open lists) dark too.
    expect(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme)).toBe('dark');
    expect(page.cspViolations).toEqual([]);
    expect(logLines('error')).toEqual([]);
  });

  it('shows the error page for any other path', async () => {
    const page = await hub.open(context, '/nowhere/at/all');
    await expect(page.locator('h1').textContent()).resolves.toBe('404');
    await expect(page.locator('p').textContent()).resolves.toBe('Not Found');
    expect(page.cspViolations).toEqual([]);
  });

  it('refuses an inline script the policy does not name', async () => {
    const page = await hub.open(context, '/settings');
    await page.locator('h1').waitFor();
    const ran = await page.evaluate(() => {
      window.injected = false;
      const script = document.createElement('script');
      script.textContent = 'window.injected = true';
      document.body.append(script);
      return window.injected;
    });
    expect(ran).toBe(false);
  });
});

describe('log forwarding', () => {
  it('sends console warnings and errors, uncaught errors and unhandled rejections to the backend log', async () => {
    const page = await hub.open(context, '/settings');
    await page.locator('h1').waitFor();
    await page.evaluate(() => {
      console.warn('low', 'battery', 42);
      console.error('lost', { device: 'KICKR' });
      setTimeout(() => {
        throw new Error('boom');
      });
      Promise.reject(new Error('nobody listened'));
      Promise.reject('plain text');
    });
    await hub.waitFor(() => logLines().length >= 5);
    const lines = logLines().map((c) => c.args);
    expect(lines).toContainEqual({ level: 'warn', message: 'low battery 42' });
    expect(lines).toContainEqual({ level: 'error', message: 'lost {"device":"KICKR"}' });
    expect(lines).toContainEqual({ level: 'error', message: 'Uncaught Error: boom' });
    const rejection = lines.find((l) => l.message.startsWith('Unhandled rejection: nobody listened\nError: nobody listened'));
    expect(rejection).toBeDefined();
    expect(rejection).not.toHaveProperty('location');
    expect(lines).toContainEqual({ level: 'error', message: 'Unhandled rejection: plain text' });
  });

  it('drops a forward that fails without another error line', async () => {
    hub.on('log_from_frontend', () => {
      throw 'Command log_from_frontend is not built yet';
    });
    const page = await hub.open(context, '/settings');
    await page.locator('h1').waitFor();
    await page.evaluate(() => console.warn('once'));
    await hub.waitFor(() => logLines().length >= 1);
    await hub.settle(page);
    expect(logLines().map((c) => c.args.message)).toEqual(['once']);
  });
});
