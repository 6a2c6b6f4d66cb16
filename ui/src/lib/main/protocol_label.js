// The badge of a scanned trainer's protocol.
export function protocolLabel(protocol) {
  if (protocol === 'ftms') return 'FTMS';
  if (protocol === 'zwift') return 'Zwift';
  return String(protocol ?? '').toUpperCase();
}
