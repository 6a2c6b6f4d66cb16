// How a device's connection phase looks. Besides the backend's phases "disconnected",
// "scanning", "connecting", "connected" and "reconnecting", a device task that faulted reports
// "error": it is shown as an error and counts as down, so the pages offer to reconnect it.
import { formatUptime } from './format.js';

const kBusy = new Set(['connecting', 'scanning', 'reconnecting']);

export function statusColor(status, connected) {
  if (connected) return 'var(--color-status-connected)';
  if (status === 'connecting' || status === 'scanning') return 'var(--color-status-warning)';
  if (status === 'reconnecting') return 'var(--color-status-reconnecting)';
  if (status === 'disconnected' || status === 'error') return 'var(--color-status-error)';
  return 'var(--color-status-idle)';
}

export function isBusyStatus(status, connected) {
  return !connected && kBusy.has(status);
}

// Down: not connected and nothing is trying to connect it.
export function isDownStatus(status, connected) {
  return !connected && (status === 'disconnected' || status === 'error');
}

// `now` (ms since the epoch) is the moment the uptime is told for.
export function statusText(status, connected, label, protocol, connectedAt, now = Date.now()) {
  if (connected) {
    let text = `${label} connected`;
    if (protocol) text += ` via ${String(protocol).toUpperCase()}`;
    const uptime = formatUptime(connectedAt, now);
    if (uptime) text += ` • uptime ${uptime}`;
    return text;
  }
  switch (status) {
    case 'connecting':
    case 'scanning':
      return `${label} scanning...`;
    case 'reconnecting':
      return `${label} reconnecting...`;
    case 'disconnected':
      return `${label} disconnected — click to reconnect`;
    case 'error':
      return `${label} error — click to reconnect`;
    default:
      return `${label} idle`;
  }
}
