import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import * as commands from './commands.js';
import { invoke, setTransport } from './transport.js';

// Every wrapper, its parameters and the exact command and argument object it sends.
export const kWrapperCases = [
  ['scanDevices', [], 'scan_devices', {}],
  ['connectDevice', ['AA:BB', 'ftms'], 'connect_device', { address: 'AA:BB', protocol: 'ftms' }],
  ['connectSquare', [], 'connect_square', {}],
  ['getConnectionStatus', [], 'get_connection_status', {}],
  ['fineAdjust', [-1], 'fine_adjust', { direction: -1 }],
  ['gearUp', [], 'gear_up', {}],
  ['gearDown', [], 'gear_down', {}],
  ['getGearboxState', [], 'get_gearbox_state', {}],
  ['getConfig', [], 'get_config', {}],
  ['saveConfig', [{ ftp: 250 }], 'save_config', { config: { ftp: 250 } }],
  ['getProfiles', [], 'get_profiles', {}],
  ['createProfile', ['Mine'], 'create_profile', { name: 'Mine' }],
  ['deleteProfile', ['Mine'], 'delete_profile', { name: 'Mine' }],
  ['resetToDefaults', [], 'reset_to_defaults', {}],
  ['openLogFolder', [], 'open_log_folder', {}],
  ['copyRecentLogs', [], 'copy_recent_logs', {}],
  ['getLocalIp', [], 'get_local_ip', {}],
  ['startDircon', [36866, 'MyWhoosh'], 'start_dircon', { port: 36866, cyclingApp: 'MyWhoosh' }],
  ['stopDircon', [], 'stop_dircon', {}],
  ['startMywhoosh', [51234], 'start_mywhoosh', { port: 51234 }],
  ['stopMywhoosh', [], 'stop_mywhoosh', {}],
  ['logFromFrontend', ['warn', 'w', 'app.js:1:2'], 'log_from_frontend', { level: 'warn', message: 'w', location: 'app.js:1:2' }],
  ['logFromFrontend', ['error', 'e', undefined], 'log_from_frontend', { level: 'error', message: 'e' }]
];

describe('command wrappers', () => {
  let sent;
  beforeEach(() => {
    sent = [];
    setTransport({
      invoke: (command, args) => {
        sent.push([command, args]);
        return command === 'get_local_ip' ? Promise.reject('no "route"\nhere') : Promise.resolve({ echoed: command });
      }
    });
  });
  afterEach(() => setTransport(null));

  it.each(kWrapperCases)('%s(%j) sends %s %j', async (name, params, command, args) => {
    const result = commands[name](...params);
    if (command === 'get_local_ip') await expect(result).rejects.toBe('no "route"\nhere');
    else await expect(result).resolves.toEqual({ echoed: command });
    expect(sent).toEqual([[command, args]]);
  });

  it('covers every wrapper', () => {
    expect(new Set(kWrapperCases.map(([name]) => name))).toEqual(new Set(Object.keys(commands)));
  });

  it('rejects when no backend is reachable', async () => {
    setTransport(null);
    await expect(invoke('get_config')).rejects.toBe('The backend is not reachable from this page');
  });
});
