// Texts of durations and training load.
const pad = (n) => String(n).padStart(2, '0');

export function formatDuration(ms) {
  const s = Math.floor(ms / 1000);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h > 0 ? `${h}:${pad(m)}:${pad(s % 60)}` : `${pad(m)}:${pad(s % 60)}`;
}

export function intensityLabel(tss) {
  if (tss < 50) return 'Easy';
  if (tss < 150) return 'Moderate';
  if (tss < 300) return 'Hard';
  return 'Very Hard';
}

export function formatUptime(connectedAt, now = Date.now()) {
  if (connectedAt == null) return '';
  const s = Math.floor((now - connectedAt) / 1000);
  if (s < 60) return `${s}s`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m`;
  return `${Math.floor(m / 60)}h ${m % 60}m`;
}
