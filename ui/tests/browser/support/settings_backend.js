// A backend for the settings window and the overlay on the hub: the whole default configuration,
// the button registry and the profile commands, and a save that clamps a few keys as the
// backend's sanitiser does.

// code, name, glyph, then the Default, Zwift, MyWhoosh and Rouvy actions.
const kButtons = [
  ['00000200', 'Up', '▲', 'none', 'key:up', 'mw:shift_up', 'none'],
  ['00000800', 'Down', '▼', 'none', 'key:down', 'mw:shift_down', 'none'],
  ['00000100', 'Left', '◄', 'none', 'key:left', 'mw:steer_left', 'none'],
  ['00000400', 'Right', '►', 'none', 'key:right', 'mw:steer_right', 'none'],
  ['00002000', 'X', 'X', 'none', 'key:1', 'none', 'none'],
  ['00001000', 'Square', '□', 'none', 'key:F2', 'none', 'none'],
  ['00000002', 'Shift 1', 'S1', 'left_shift_1', 'left_shift_1', 'left_shift_1', 'left_shift_1'],
  ['00000001', 'Shift 2', 'S2', 'left_shift_2', 'left_shift_2', 'left_shift_2', 'left_shift_2'],
  ['00008000', 'Campagnolo', 'Cmp', 'gear_down', 'gear_down', 'gear_down', 'gear_down'],
  ['00004000', 'Brake', 'Brk', 'none', 'none', 'none', 'none'],
  ['02000000', 'Y', 'Y', 'none', 'key:F3', 'mw:emote:1', 'none'],
  ['01000000', 'A', 'A', 'none', 'key:space', 'mw:uturn', 'key:B'],
  ['08000000', 'B', 'B', 'none', 'key:escape', 'mw:camera:1', 'key:P'],
  ['04000000', 'Z', 'Z', 'none', 'key:G', 'mw:emote:6', 'none'],
  ['20000000', 'Circle', '○', 'none', 'key:tab', 'mw:camera:5', 'none'],
  ['10000000', 'Triangle', '△', 'none', 'key:F10', 'mw:camera:3', 'key:F'],
  ['00020000', 'Shift 1', 'S1', 'right_shift_1', 'right_shift_1', 'right_shift_1', 'right_shift_1'],
  ['00010000', 'Shift 2', 'S2', 'right_shift_2', 'right_shift_2', 'right_shift_2', 'right_shift_2'],
  ['80000000', 'Campagnolo', 'Cmp', 'gear_up', 'gear_up', 'gear_up', 'gear_up'],
  ['40000000', 'Brake', 'Brk', 'none', 'none', 'none', 'none']
];
export const kPresetProfiles = ['Default', 'Zwift', 'MyWhoosh', 'Rouvy'];

const profile = (column) => Object.fromEntries(kButtons.map((b) => [b[0], b[3 + column]]));

export const kButtonRegistry = Object.fromEntries(
  kButtons.map(([code, name, label], i) => [code, { name, label, unit: i < 10 ? 'left' : 'right', group: 'face' }])
);

export function defaultConfig() {
  return {
    ftp: 200,
    min_watts: 100,
    max_watts: 600,
    fine_step: 5,
    fine_step_max: 30,
    fine_acceleration_window_ms: 400,
    ramp_rate_watts_per_sec: 15,
    zones: [
      ['Recovery', 0.6],
      ['Endurance', 0.75],
      ['Tempo', 0.88],
      ['Threshold', 0.95],
      ['VO2max', 1.05],
      ['Anaerobic', 1.2],
      ['Sprint', 9.99]
    ].map(([name, max_pct]) => ({ name, max_pct })),
    gears: Array.from({ length: 24 }, (_, i) => +(0.75 + i * 0.1).toFixed(2)),
    overlay_opacity: 82,
    drivetrain_chainrings: [34, 50],
    drivetrain_cassette: [28, 25, 23, 21, 19, 17, 15, 14, 13, 12, 11],
    drivetrain_profiles: {},
    active_drivetrain_profile: null,
    active_profile: 'Default',
    profiles: Object.fromEntries(kPresetProfiles.map((name, i) => [name, profile(i)])),
    trainer_address: null,
    trainer_name: null,
    trainer_protocol: 'ftms',
    gear_mode: 'sim',
    cycling_app: 'Zwift',
    app_mode: 'standalone',
    zone_palette: 'default',
    rider_weight_kg: 75.0
  };
}

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// Installs the commands on a hub; its `config` is what the backend stores.
export function installSettingsBackend(hub) {
  hub.config = defaultConfig();
  hub.on('save_config', ({ config }) => {
    for (const key of ['ftp', 'min_watts', 'max_watts', 'fine_step', 'fine_step_max', 'fine_acceleration_window_ms', 'ramp_rate_watts_per_sec']) {
      if (!Number.isInteger(config[key]) || config[key] < 0) throw `invalid type: expected an unsigned integer for \`${key}\``;
    }
    const stored = structuredClone(config);
    stored.ftp = clamp(stored.ftp, 50, 2000);
    stored.max_watts = clamp(stored.max_watts, 100, 3000);
    stored.fine_acceleration_window_ms = clamp(stored.fine_acceleration_window_ms, 100, 2000);
    for (let i = 1; i < stored.zones.length; i++) {
      if (stored.zones[i].max_pct <= stored.zones[i - 1].max_pct) stored.zones[i].max_pct = stored.zones[i - 1].max_pct + 0.05;
    }
    hub.config = stored;
    return null;
  });
  hub.on('reset_to_defaults', () => {
    hub.config = defaultConfig();
    return hub.config;
  });
  hub.on('get_profiles', () => ({
    profiles: hub.config.profiles,
    active_profile: hub.config.active_profile,
    button_registry: kButtonRegistry,
    available_actions: []
  }));
  hub.on('create_profile', ({ name }) => {
    if (!name.trim()) throw 'Profile name cannot be empty';
    if (hub.config.profiles[name]) throw `'${name}' already exists`;
    hub.config.profiles[name] = structuredClone(hub.config.profiles[hub.config.active_profile] ?? {});
    hub.config.active_profile = name;
    return null;
  });
  hub.on('delete_profile', ({ name }) => {
    if (kPresetProfiles.includes(name)) throw `Cannot delete preset profile '${name}'`;
    delete hub.config.profiles[name];
    if (hub.config.active_profile === name) hub.config.active_profile = 'Default';
    return null;
  });
  hub.on('open_log_folder', () => null);
  hub.on('copy_recent_logs', () => 'line one\nline two');
  return hub;
}
