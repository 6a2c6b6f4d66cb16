// Finding and connecting a trainer, for the onboarding's trainer step and the scan dialog: a store
// of { scanning, devices, selected, connecting, error } with what changes it.
//
// One scan at a time as far as the list goes: a scan started later supersedes an earlier one,
// whose result (or error) then changes nothing, so it can neither overwrite the newer list nor
// end the newer scan's "scanning" state.
import { get, writable } from 'svelte/store';
import { connectDevice, scanDevices } from '../backend/commands.js';
import { config } from '../stores/backend_state.js';

const kNoScan = Object.freeze({ scanning: false, devices: [], selected: null, error: '' });

// The trainer to preselect in a scan's list: the stored one if it was found, else the only find.
function preselect(found, storedAddress) {
  if (storedAddress && found.some((d) => d.address === storedAddress)) return storedAddress;
  return found.length === 1 ? found[0].address : null;
}

export function createScanner() {
  const state = writable({ ...kNoScan, connecting: false });
  const change = (values) => state.update((s) => ({ ...s, ...values }));
  let generation = 0;

  return {
    subscribe: state.subscribe,

    async scan() {
      const mine = ++generation;
      change({ scanning: true, error: '', devices: [], selected: null });
      let devices = [];
      let error = '';
      try {
        devices = (await scanDevices())?.devices ?? [];
      } catch (e) {
        error = String(e);
      }
      if (mine !== generation) return;
      change({ devices, error, selected: preselect(devices, get(config)?.trainer_address), scanning: false });
    },

    select(address) {
      change({ selected: address });
    },

    // Forgets a running scan and empties the list (the dialog closed): the scan's result will not
    // be shown.
    clear() {
      generation++;
      change(kNoScan);
    },

    // Connects the selected trainer and answers whether it connected; a failure's text becomes the
    // error. `clearError` drops the previous error before trying, else only a failure replaces it.
    async connect({ clearError = false } = {}) {
      const { devices, selected } = get(state);
      const device = devices.find((d) => d.address === selected);
      if (!device) return false;
      change(clearError ? { connecting: true, error: '' } : { connecting: true });
      let connected = true;
      try {
        await connectDevice(device.address, device.protocol);
      } catch (e) {
        connected = false;
        change({ error: String(e) });
      }
      change({ connecting: false });
      return connected;
    }
  };
}
