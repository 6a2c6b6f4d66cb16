// A config.json that could not be used at start: the program runs on the defaults, and the rider
// is told so once, with where the unreadable file is. The backend hands the problem out once, so a
// reloaded page does not tell it again.
import { takeConfigLoadProblem } from '../backend/commands.js';
import { pushToast } from '../theme/toasts.js';

// Stays until the rider dismisses it: it names a file the rider may want to find.
const kUntilDismissed = 0;

export function configProblemText({ path, reason }) {
  const name = path.split('/').pop();
  return (
    `Settings file could not be read (${reason}); defaults are in use. ` +
    `The unreadable file is kept at ${path} (renamed to ${name}.invalid-<time> when settings are saved).`
  );
}

export async function reportConfigLoadProblem() {
  let problem;
  try {
    problem = await takeConfigLoadProblem();
  } catch (error) {
    console.warn('Failed to ask whether the settings file could be read:', error);
    return;
  }
  if (problem) pushToast(configProblemText(problem), 'error', kUntilDismissed);
}
