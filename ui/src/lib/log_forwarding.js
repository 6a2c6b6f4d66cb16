// Every uncaught error, unhandled rejection, console error and console warning of a window goes to
// the backend log. A forward that fails is dropped quietly, so it never causes another error line.
import { logFromFrontend } from './backend/commands.js';

let installed = false;

function asText(value) {
  if (typeof value === 'string') return value;
  if (value instanceof Error) return String(value);
  if (value !== null && typeof value === 'object') {
    try {
      return JSON.stringify(value);
    } catch {
      return String(value);
    }
  }
  return String(value);
}

function forward(level, message, location) {
  try {
    logFromFrontend(level, message, location).catch(() => {});
  } catch {
    // Dropped.
  }
}

export function installLogForwarding(target = window, console_ = console) {
  if (installed) return;
  installed = true;

  target.addEventListener('error', (event) => {
    const message = event.message || asText(event.error);
    const location = event.filename ? `${event.filename}:${event.lineno}:${event.colno}` : undefined;
    forward('error', message, location);
  });

  target.addEventListener('unhandledrejection', (event) => {
    const reason = event.reason;
    const text = reason instanceof Error ? `${reason.message}\n${reason.stack ?? ''}` : asText(reason);
    forward('error', `Unhandled rejection: ${text}`);
  });

  for (const [method, level] of [
    ['error', 'error'],
    ['warn', 'warn']
  ]) {
    const original = console_[method].bind(console_);
    console_[method] = (...args) => {
      original(...args);
      forward(level, args.map(asText).join(' '));
    };
  }
}
