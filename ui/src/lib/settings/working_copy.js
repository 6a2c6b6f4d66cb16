// The settings window's working copy against the configuration it was loaded from. A save writes
// only the keys edited here onto the configuration as the backend holds it at that moment, so a
// trainer connected or a mode chosen in the main window meanwhile is kept.

export const compact = (value) => JSON.stringify(value);

export const deepCopy = (value) => JSON.parse(JSON.stringify(value));

export function isUnsaved(working, referenceText) {
  return working != null && compact(working) !== referenceText;
}

// The top-level keys whose values differ between the working copy and the reference.
export function editedKeys(working, referenceText) {
  const reference = referenceText ? JSON.parse(referenceText) : {};
  return Object.keys(working).filter((key) => compact(working[key]) !== compact(reference[key]));
}

// The configuration to save: the backend's current one with this window's edits laid over it.
export function mergeEdits(current, working, referenceText) {
  const next = deepCopy(current);
  for (const key of editedKeys(working, referenceText)) next[key] = deepCopy(working[key]);
  return next;
}
