import { afterEach, expect, it } from 'vitest';
import { setTransport } from './backend/transport.js';
import { installLogForwarding } from './log_forwarding.js';

afterEach(() => setTransport(null));

it('names the file, line and column of an uncaught error, and leaves the location out otherwise', async () => {
  const sent = [];
  setTransport({ invoke: async (command, args) => sent.push([command, args]) });
  const target = new EventTarget();
  const quiet = { error() {}, warn() {} };
  installLogForwarding(target, quiet);
  const error = (fields) => Object.assign(new Event('error'), fields);
  target.dispatchEvent(error({ message: 'Uncaught TypeError: x is null', filename: 'tandrel://localhost/_app/a.js', lineno: 3, colno: 14 }));
  target.dispatchEvent(error({ message: '', error: new RangeError('deep') }));
  quiet.warn('careful', 2);
  await Promise.resolve();
  expect(sent).toEqual([
    ['log_from_frontend', { level: 'error', message: 'Uncaught TypeError: x is null', location: 'tandrel://localhost/_app/a.js:3:14' }],
    ['log_from_frontend', { level: 'error', message: 'RangeError: deep' }],
    ['log_from_frontend', { level: 'warn', message: 'careful 2' }]
  ]);
});
