// Starting and stopping the cycling-app servers from the main window. A server that cannot start
// is told to the rider as an error toast with the backend's text.
import { startDircon, startMywhoosh, stopDircon, stopMywhoosh, takeServerStartFailures } from '../backend/commands.js';
import { virtualGear } from '../stores/backend_state.js';
import { pushToast } from '../theme/toasts.js';

export const kDirconPort = 36866;
export const kMyWhooshPort = 51234;

function report(server, error) {
  console.warn(`${server} server failed to start:`, error);
  pushToast(`${server} server failed to start: ${error}`, 'error', 5000);
}

// The servers the program could not start when it started in bridge mode, told the same way.
// The backend hands them out once, so a reloaded page does not tell them again.
export async function reportStartupFailures() {
  let failures;
  try {
    failures = await takeServerStartFailures();
  } catch (error) {
    console.warn('Failed to ask for the servers that could not start:', error);
    return;
  }
  for (const { server, error } of failures ?? []) report(server, error);
}

// Serves `app`: DirCon restarted for it, MyWhoosh Link only for MyWhoosh.
export async function serveApp(app) {
  virtualGear.set(null);
  let stopped = true;
  try {
    await stopDircon();
  } catch {
    stopped = false;
  }
  if (stopped) {
    try {
      await startDircon(kDirconPort, app);
    } catch (error) {
      report('DirCon', error);
    }
  }
  if (app === 'MyWhoosh') {
    try {
      await startMywhoosh(kMyWhooshPort);
    } catch (error) {
      report('MyWhoosh Link', error);
    }
  } else {
    await stopMywhoosh().catch(() => {});
  }
}

export async function stopServers() {
  virtualGear.set(null);
  await stopDircon().catch(() => {});
  await stopMywhoosh().catch(() => {});
}
