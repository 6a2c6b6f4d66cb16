// The Power tab's number fields and what each accepts. The backend refuses a configuration whose
// number does not fit its key (an emptied field's null, a fraction in a whole-number key), so a
// field is checked here, where the rider can be told which one and why.
export const POWER_FIELDS = Object.freeze([
  { key: 'ftp', label: 'FTP', help: 'Functional Threshold Power — used for training zones', id: 'ftp', min: 50, max: 2000, step: 1, unit: 'W' },
  { key: 'rider_weight_kg', label: 'Rider Weight', help: 'Used for W/kg calculation and Zwift protocol', id: 'rider_weight', min: 30, max: 200, step: 1, unit: 'kg', fraction: true },
  { key: 'min_watts', label: 'Min Power', help: 'Lowest wattage the gearbox can select (can be set to 0 for lighter riders)', id: 'min_watts', min: 0, max: 2000, step: 1, unit: 'W' },
  { key: 'max_watts', label: 'Max Power', help: 'Highest wattage the gearbox can select', id: 'max_watts', min: 100, max: 3000, step: 1, unit: 'W' },
  { key: 'fine_step', label: 'Fine Step', help: 'Watt increment per fine adjustment press', id: 'fine_step', min: 1, max: 50, step: 1, unit: 'W' },
  { key: 'fine_step_max', label: 'Fine Step Max', help: 'Maximum fine step after acceleration', id: 'fine_step_max', min: 5, max: 100, step: 1, unit: 'W' },
  { key: 'fine_acceleration_window_ms', label: 'Acceleration Window', help: 'Time window for repeated fine adjustments to accelerate', id: 'accel_window', min: 100, max: 2000, step: 50, unit: 'ms' },
  { key: 'ramp_rate_watts_per_sec', label: 'Ramp Rate', help: 'How quickly power ramps to new target', id: 'ramp_rate', min: 1, max: 100, step: 1, unit: 'W/s' }
]);

// What is wrong with a field's value, as a sentence naming the field; null when it can be saved.
export function fieldProblem(field, value) {
  const range = `from ${field.min} to ${field.max} ${field.unit}`;
  if (typeof value !== 'number' || !Number.isFinite(value)) return `${field.label} needs a value ${range}`;
  if (!field.fraction && !Number.isInteger(value)) return `${field.label} needs a whole number ${range}`;
  if (value < field.min || value > field.max) return `${field.label} must be ${range}`;
  return null;
}

// The first field of the working copy that cannot be saved, with its problem; null when none.
export function firstFieldProblem(config) {
  for (const field of POWER_FIELDS) {
    const problem = fieldProblem(field, config[field.key]);
    if (problem) return { field, problem };
  }
  return null;
}

// A number for the page to show: the value when it is one, else a dash (never "null" or "NaN").
export const shownNumber = (value) => (typeof value === 'number' && Number.isFinite(value) ? String(value) : '—');
