// The controller's twenty buttons on the drawing, the two columns of rows, the built-in profiles
// and the actions a button can take, with their labels and dot colours.

// Code -> position on the 964 x 1302 drawing /controller.png and the label printed there.
export const BUTTON_DOTS = Object.freeze({
  '00000200': { x: 214, y: 227, label: 'P1' },
  '00000100': { x: 306, y: 227, label: 'P2' },
  '00000400': { x: 284, y: 296, label: 'P3' },
  '00002000': { x: 209, y: 315, label: 'P4' },
  '00001000': { x: 350, y: 316, label: 'P5' },
  '00000800': { x: 308, y: 379, label: 'P6' },
  '00008000': { x: 273, y: 672, label: 'P7' },
  '00004000': { x: 238, y: 750, label: 'P8' },
  '00000002': { x: 108, y: 1108, label: 'P9' },
  '00000001': { x: 144, y: 1144, label: 'P10' },
  '20000000': { x: 769, y: 228, label: 'P11' },
  '02000000': { x: 698, y: 221, label: 'P12' },
  '01000000': { x: 691, y: 292, label: 'P13' },
  '04000000': { x: 768, y: 302, label: 'P14' },
  '08000000': { x: 620, y: 313, label: 'P15' },
  '10000000': { x: 659, y: 368, label: 'P16' },
  '80000000': { x: 713, y: 687, label: 'P17' },
  '40000000': { x: 730, y: 746, label: 'P18' },
  '00020000': { x: 840, y: 1105, label: 'P19' },
  '00010000': { x: 821, y: 1134, label: 'P20' }
});

export const kDrawingWidth = 964;
export const kDrawingHeight = 1302;

export const LEFT_BUTTON_CODES = Object.freeze([
  '00000200', '00000800', '00000100', '00000400', '00002000', '00001000', '00000002', '00000001', '00008000', '00004000'
]);
export const RIGHT_BUTTON_CODES = Object.freeze([
  '02000000', '01000000', '08000000', '04000000', '20000000', '10000000', '00020000', '00010000', '80000000', '40000000'
]);

export const PRESET_PROFILE_NAMES = Object.freeze(['Default', 'Zwift', 'MyWhoosh', 'Rouvy']);

export const PROFILE_DESCRIPTIONS = Object.freeze({
  Default: 'Basic shifting only — face buttons unmapped, ready to customize.',
  Zwift: 'D-pad for navigation, face buttons for Zwift shortcuts (sprint, menus, graphs).',
  MyWhoosh: 'D-pad for steering and shifting via MyWhoosh Link protocol.',
  Rouvy: 'Minimal — bell, powerups, and follower view on face buttons.'
});

const range = (n, from = 1) => Array.from({ length: n }, (_, i) => i + from);
const kLetters = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'.split('');

export const ACTION_GROUPS = Object.freeze([
  { label: 'Special', actions: ['none'] },
  { label: 'Shifting', actions: ['left_shift_1', 'left_shift_2', 'right_shift_1', 'right_shift_2'] },
  { label: 'Gearbox', actions: ['fine_up', 'fine_down', 'gear_up', 'gear_down'] },
  { label: 'Navigation Keys', actions: ['key:up', 'key:down', 'key:left', 'key:right'] },
  { label: 'Game Keys', actions: ['key:space', 'key:enter', 'key:escape', 'key:tab', 'key:page_up', 'key:page_down'] },
  { label: 'Function Keys', actions: range(12).map((n) => `key:F${n}`) },
  { label: 'Letter Keys', actions: kLetters.map((c) => `key:${c}`) },
  { label: 'Number Keys', actions: range(10, 0).map((n) => `key:${n}`) },
  {
    label: 'MyWhoosh',
    actions: [
      'mw:shift_up', 'mw:shift_down', 'mw:uturn', 'mw:steer_left', 'mw:steer_right',
      ...range(10).map((n) => `mw:camera:${n}`),
      ...range(6).map((n) => `mw:emote:${n}`)
    ]
  }
]);

export const ACTION_LABELS = Object.freeze({
  none: 'Unmapped',
  left_shift_1: 'L Shift Up',
  left_shift_2: 'L Shift Down',
  right_shift_1: 'R Shift Up',
  right_shift_2: 'R Shift Down',
  fine_up: 'Fine +',
  fine_down: 'Fine −',
  gear_up: 'Gear Up',
  gear_down: 'Gear Down',
  'key:up': 'Key: Up Arrow',
  'key:down': 'Key: Down Arrow',
  'key:left': 'Key: Left Arrow',
  'key:right': 'Key: Right Arrow',
  'key:space': 'Key: Space',
  'key:enter': 'Key: Enter',
  'key:escape': 'Key: Escape',
  'key:tab': 'Key: Tab',
  'key:page_up': 'Key: Page Up',
  'key:page_down': 'Key: Page Down',
  ...Object.fromEntries(range(12).map((n) => [`key:F${n}`, `Key: F${n}`])),
  ...Object.fromEntries([...kLetters, ...range(10, 0).map(String)].map((c) => [`key:${c}`, `Key: ${c}`])),
  'mw:shift_up': 'MW: Shift Up',
  'mw:shift_down': 'MW: Shift Down',
  'mw:uturn': 'MW: U-Turn',
  'mw:steer_left': 'MW: Steer Left',
  'mw:steer_right': 'MW: Steer Right',
  ...Object.fromEntries(range(10).map((n) => [`mw:camera:${n}`, `MW: Camera ${n}`])),
  ...Object.fromEntries(range(6).map((n) => [`mw:emote:${n}`, `MW: Emote ${n}`]))
});

export const actionLabel = (id) => ACTION_LABELS[id] ?? id;

export const ACTION_COLORS = Object.freeze({
  left_shift_1: 'var(--color-action-left-shift-1)',
  left_shift_2: 'var(--color-action-left-shift-2)',
  right_shift_1: 'var(--color-action-right-shift-1)',
  right_shift_2: 'var(--color-action-right-shift-2)',
  fine_up: 'var(--color-action-fine-up)',
  fine_down: 'var(--color-action-fine-down)',
  gear_up: 'var(--color-action-gear-up)',
  gear_down: 'var(--color-action-gear-down)',
  none: 'var(--color-action-none)'
});

// The action the working copy's active profile gives a button; `none` when it gives none.
export function mappedAction(config, code) {
  return config?.profiles?.[config?.active_profile]?.[code] ?? 'none';
}

export function actionColor(config, code) {
  const action = mappedAction(config, code);
  if (ACTION_COLORS[action]) return ACTION_COLORS[action];
  if (action.startsWith('key:')) return 'var(--color-action-key)';
  if (action.startsWith('mw:')) return 'var(--color-action-mw)';
  return ACTION_COLORS.none;
}
