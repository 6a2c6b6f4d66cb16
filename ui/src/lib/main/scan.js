// One trainer scan at a time as far as the list goes: a scan started later supersedes an earlier
// one, whose result (or error) then changes nothing, so it can neither overwrite the newer list
// nor end the newer scan's "scanning" state.
import { scanDevices } from '../backend/commands.js';

export function scanner(view) {
  let generation = 0;
  return {
    async scan() {
      const mine = ++generation;
      view.begin();
      let devices = [];
      let error = '';
      try {
        devices = (await scanDevices())?.devices ?? [];
      } catch (e) {
        error = String(e);
      }
      if (mine !== generation) return;
      view.end(devices, error);
    },
    // Forgets a running scan (the dialog closed): its result will not be shown.
    cancel() {
      generation++;
    }
  };
}

// The trainer to preselect in a scan's list: the stored one if it was found, else the only find.
export function preselect(found, storedAddress) {
  if (storedAddress && found.some((d) => d.address === storedAddress)) return storedAddress;
  return found.length === 1 ? found[0].address : null;
}
