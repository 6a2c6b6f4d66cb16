// The settings window with the mocked channel: load, tabs, edit, save, cancel, reset and close;
// the mapping editor; power and zones; the drivetrain.
import { beforeEach, describe, expect, it } from 'vitest';
import { kClipboard, pauseClock, usePages } from './support/pages.js';
import { installSettingsBackend } from './support/settings_backend.js';

const pages = usePages({ permissions: kClipboard, wrapHub: installSettingsBackend });
let context, hub;

beforeEach(() => {
  ({ context, hub } = pages);
});

async function openSettings() {
  const page = await hub.open(context, '/settings');
  await page.getByRole('tab', { name: /Buttons/ }).waitFor();
  await page.locator('[id^="btn-row-"]').first().waitFor();
  hub.windows.settings.visible = true;
  return page;
}

const focus = () => hub.emit('tandrel://window-focus', { label: 'settings', focused: true }, 'settings');
const tabNames = (page) => page.getByRole('tab').allTextContents();
// A toast leaves after seconds of the page's clock: a test that reads toasts pauses the clock.
const toastTexts = (page) => page.locator('[data-toast-id]:not(.exiting) .message').allTextContents();
const unsavedShown = (page) => page.getByText('Unsaved changes').count();
const announced = () => hub.called('event|emit').filter((c) => c.args.event === 'config-updated').map((c) => c.args.payload);
const errors = () => hub.called('log_from_frontend').filter((c) => c.args.level === 'error').map((c) => c.args.message);

describe('frame', () => {
  it('loads the stored configuration into three tabs with their badges; the arrow keys move between them', async () => {
    const page = await openSettings();
    expect((await tabNames(page)).map((t) => t.replace(/\s+/g, ' ').trim())).toEqual([
      'Buttons · Default',
      'Power · FTP 200W',
      'Drivetrain · Shimano 105 11s 50/34'
    ]);
    expect(await page.getByRole('tab', { selected: true }).textContent()).toContain('Buttons');
    await page.getByRole('tab', { name: /Buttons/ }).focus();
    await page.keyboard.press('ArrowLeft');
    expect(await page.getByRole('tab', { selected: true }).textContent()).toContain('Drivetrain');
    await page.keyboard.press('ArrowRight');
    expect(await page.getByRole('tab', { selected: true }).textContent()).toContain('Buttons');
    expect(await page.getByRole('button', { name: 'Tandrel v1.3.3' }).count()).toBe(1);
    expect(await unsavedShown(page)).toBe(0);
    expect(page.cspViolations).toEqual([]);
    expect(errors()).toEqual([]);
  });

  it('keeps the placeholder and Save disabled while the configuration cannot be loaded, and logs it', async () => {
    hub.on('get_config', () => {
      throw 'config locked';
    });
    const page = await hub.open(context, '/settings');
    await page.getByLabel('Loading settings').waitFor();
    await hub.waitFor(() => errors().includes('Failed to load config: config locked'));
    expect(await page.getByRole('button', { name: 'Save' }).isDisabled()).toBe(true);
  });

  it('Sound behaviour: saves only its own edits over the backend configuration and carries what the backend stored', async () => {
    await pauseClock(context);
    const page = await openSettings();
    await page.getByRole('tab', { name: /Power/ }).click();
    await page.locator('#ftp').fill('300');
    await page.getByText('Unsaved changes').waitFor();
    expect(await page.getByRole('tab', { name: /Power/ }).textContent()).toContain('FTP 300W');
    // Meanwhile the main window connected a trainer and chose the bridge mode.
    Object.assign(hub.config, { trainer_address: 'F7:35:00:00:00:02', trainer_name: 'KICKR', app_mode: 'bridge' });
    await page.getByRole('button', { name: 'Save' }).click();
    await hub.waitFor(() => !hub.windows.settings.visible);
    const [saved] = hub.called('save_config').map((c) => c.args.config);
    expect(saved).toMatchObject({ ftp: 300, trainer_address: 'F7:35:00:00:00:02', trainer_name: 'KICKR', app_mode: 'bridge' });
    await hub.waitFor(() => announced().length === 1);
    expect(announced()[0]).toEqual(hub.config);
    expect(await toastTexts(page)).toContain('Settings saved');
    expect(await page.getByRole('tab', { name: /Power/ }).textContent()).toContain('FTP 300W');
    expect(await page.locator('#ftp').inputValue()).toBe('300');
    expect(await unsavedShown(page)).toBe(0);
  });

  it('reports a save the backend refused and stays open with the edits', async () => {
    await pauseClock(context);
    hub.on('save_config', () => {
      throw 'Permission denied';
    });
    const page = await openSettings();
    await page.getByRole('tab', { name: /Power/ }).click();
    await page.locator('#ftp').fill('250');
    await page.getByRole('button', { name: 'Save' }).click();
    await hub.waitFor(async () => (await toastTexts(page)).includes('Failed to save settings'));
    expect(hub.windows.settings.visible).toBe(true);
    expect(announced()).toEqual([]);
    expect(await unsavedShown(page)).toBe(1);
  });

  it('Sound behaviour: regaining the focus reloads only when nothing is unsaved', async () => {
    const page = await openSettings();
    hub.config.ftp = 250;
    await focus();
    await hub.waitFor(async () => (await page.getByRole('tab', { name: /Power/ }).textContent()).includes('FTP 250W'));
    await page.getByRole('tab', { name: /Power/ }).click();
    await page.locator('#ftp').fill('300');
    hub.config.ftp = 260;
    const loads = hub.called('get_config').length;
    await focus();
    await hub.waitFor(() => hub.called('get_config').length > loads);
    await hub.settle(page);
    expect(await page.locator('#ftp').inputValue()).toBe('300');
    expect(await unsavedShown(page)).toBe(1);
  });

  it('cancel hides at once without edits and asks first with them, then drops them', async () => {
    const page = await openSettings();
    const cancel = page.getByRole('button', { name: 'Cancel' });
    await cancel.click();
    await hub.waitFor(() => !hub.windows.settings.visible);
    hub.windows.settings.visible = true;
    await page.getByRole('tab', { name: /Power/ }).click();
    await page.locator('#ftp').fill('321');
    await cancel.click();
    expect(await page.getByRole('button', { name: 'Discard changes?' }).count()).toBe(1);
    expect(hub.windows.settings.visible).toBe(true);
    await page.getByRole('button', { name: 'Discard changes?' }).click();
    await hub.waitFor(() => !hub.windows.settings.visible);
    expect(await page.locator('#ftp').inputValue()).toBe('200');
    expect(hub.called('save_config')).toEqual([]);
  });

  it('Sound behaviour: reset to defaults counts as saved and tells the other windows', async () => {
    hub.config.ftp = 280;
    hub.config.profiles.Mine = { ...hub.config.profiles.Default };
    const page = await openSettings();
    expect(await page.locator('#profile-select option').count()).toBe(5);
    const reset = page.getByRole('button', { name: 'Reset to Defaults' });
    await reset.click();
    await page.getByRole('button', { name: 'Are you sure?' }).waitFor();
    // Gaining the focus in between cancels the confirmation.
    await focus();
    await page.getByRole('button', { name: 'Reset to Defaults' }).waitFor();
    await reset.click();
    await page.getByRole('button', { name: 'Are you sure?' }).click();
    await hub.waitFor(() => announced().length === 1);
    expect(announced()[0].ftp).toBe(200);
    expect(await page.getByRole('tab', { name: /Power/ }).textContent()).toContain('FTP 200W');
    expect(await unsavedShown(page)).toBe(0);
    expect(hub.called('reset_to_defaults')).toHaveLength(1);
    expect(await page.locator('#profile-select option').allTextContents()).toEqual(['Default', 'Zwift', 'MyWhoosh', 'Rouvy']);
  });

  it('hides on a close request and copies the version and the logs', async () => {
    await pauseClock(context);
    const page = await openSettings();
    await hub.emit('tandrel://window-close-requested', { label: 'settings' }, 'settings');
    await hub.waitFor(() => !hub.windows.settings.visible);
    // The logs reach the clipboard through the window layer, after the click's gesture is past.
    hub.on('clipboard|write_text', () => null);
    await page.getByRole('button', { name: 'Copy Logs' }).click();
    await expect.poll(() => toastTexts(page)).toContain('Logs copied to clipboard');
    expect(hub.called('clipboard|write_text').map((c) => c.args)).toEqual([{ text: 'line one\nline two' }]);
    await page.getByRole('button', { name: 'Tandrel v1.3.3' }).click();
    await hub.waitFor(async () => (await toastTexts(page)).includes('Version copied to clipboard'));
    hub.on('copy_recent_logs', () => {
      throw 'No log files found';
    });
    await page.getByRole('button', { name: 'Copy Logs' }).click();
    await hub.waitFor(async () => (await toastTexts(page)).includes('Failed to copy logs'));
    await page.getByRole('button', { name: 'Open Log Folder' }).click();
    await hub.waitFor(() => hub.called('open_log_folder').length === 1);
  });
});

describe('buttons tab', () => {
  it('lists the twenty buttons with the whole action catalogue and recolours a dot on a new mapping', async () => {
    const page = await openSettings();
    expect(await page.locator('[id^="btn-row-"]').count()).toBe(20);
    const select = page.getByLabel('Action for P13');
    expect(await select.locator('optgroup').evaluateAll((groups) => groups.map((g) => g.label))).toEqual([
      'Special', 'Shifting', 'Gearbox', 'Navigation Keys', 'Game Keys', 'Function Keys', 'Letter Keys', 'Number Keys', 'MyWhoosh'
    ]);
    expect(await select.locator('option').count()).toBe(88);
    expect(await page.getByLabel('Action for P17').inputValue()).toBe('gear_up');
    expect(await page.getByText('Basic shifting only — face buttons unmapped, ready to customize.').count()).toBe(1);
    expect(await page.getByRole('button', { name: 'Delete' }).count()).toBe(0);

    const dot = page.locator('.dot[data-code="01000000"]');
    await select.selectOption({ label: 'Key: Space' });
    await page.getByText('Unsaved changes').waitFor();
    expect(await dot.evaluate((e) => e.style.background)).toBe('var(--color-action-key)');
    await page.getByRole('button', { name: 'Save' }).click();
    await hub.waitFor(() => hub.config.profiles.Default['01000000'] === 'key:space');
  });

  it('creates and deletes a user profile through the backend and shows its refusals', async () => {
    const page = await openSettings();
    await page.getByRole('button', { name: '+ New' }).click();
    const field = page.getByPlaceholder('Profile name');
    await field.fill('   ');
    await page.getByRole('button', { name: 'Add' }).click();
    expect(hub.called('create_profile')).toEqual([]);
    await field.fill('Zwift');
    await field.press('Enter');
    await page.getByText("'Zwift' already exists").waitFor();
    await field.fill(' Mine ');
    await page.getByRole('button', { name: 'Add' }).click();
    await hub.waitFor(async () => (await page.locator('#profile-select').inputValue()) === 'Mine');
    expect(hub.called('create_profile').at(-1).args).toEqual({ name: 'Mine' });
    expect(await page.getByText("'Zwift' already exists").count()).toBe(0);
    await page.getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('button', { name: 'Confirm?' }).click();
    await hub.waitFor(async () => (await page.locator('#profile-select').inputValue()) === 'Default');
    expect(await page.locator('#profile-select option').allTextContents()).toEqual(['Default', 'Zwift', 'MyWhoosh', 'Rouvy']);
  });

  it('follows the chosen profile in the rows and the badge; a dot click highlights its row for 1.5 s', async () => {
    await pauseClock(context);
    const page = await openSettings();
    await page.locator('#profile-select').selectOption('Zwift');
    expect(await page.getByRole('tab', { name: /Buttons/ }).textContent()).toContain('· Zwift');
    expect(await page.getByLabel('Action for P13').inputValue()).toBe('key:space');
    await page.locator('.dot[data-code="00020000"]').click();
    const highlighted = page.locator('#btn-row-00020000.highlighted');
    await highlighted.waitFor();
    await page.clock.runFor(1499);
    expect(await highlighted.count()).toBe(1);
    await page.clock.runFor(1);
    expect(await highlighted.count()).toBe(0);
  });
});

describe('power tab', () => {
  it('edits zones in watts within their neighbours and resets them', async () => {
    const page = await openSettings();
    await page.getByRole('tab', { name: /Power/ }).click();
    const zone = (i) => page.locator(`#zone-${i}`);
    expect(await page.locator('.zone-grid .lo').allTextContents()).toEqual(['0', '120', '150', '176', '190', '210', '240']);
    await zone(0).fill('300');
    await zone(0).press('Enter');
    await hub.waitFor(async () => (await zone(0).inputValue()) === '149');
    expect((await page.locator('.zone-grid .pct').allTextContents())[0]).toBe('75%');
    await zone(1).fill('100');
    await zone(1).press('Tab');
    await hub.waitFor(async () => (await zone(1).inputValue()) === '150');
    await page.getByRole('button', { name: 'Reset', exact: true }).click();
    await hub.waitFor(async () => (await zone(0).inputValue()) === '120');
    // The step buttons hold a field from one side only.
    await page.locator('#accel_window').fill('1980');
    const up = page.locator('.spin-wrap:has(#accel_window) .spin-btn[aria-label="Increase"]');
    await up.click();
    await up.click();
    expect(await page.locator('#accel_window').inputValue()).toBe('2000');
  });

  it('Sound behaviour: zone editing is disabled while FTP is below 1', async () => {
    const page = await openSettings();
    await page.getByRole('tab', { name: /Power/ }).click();
    await page.locator('#ftp').fill('0');
    await hub.waitFor(async () => await page.locator('#zone-0').isDisabled());
    expect(await page.getByRole('button', { name: 'Reset', exact: true }).isDisabled()).toBe(true);
    await page.locator('#ftp').fill('250');
    await hub.waitFor(async () => (await page.locator('#zone-0').inputValue()) === '150');
  });

  // Sound behaviour: a field that cannot be saved never shows "null" or "NaN" anywhere, is marked
  // where it is, and Save names it before any command is sent.
  it.each([
    ['', 'FTP needs a value from 50 to 2000 W', 'FTP —'],
    ['10', 'FTP must be from 50 to 2000 W', 'FTP 10W'],
    ['199.5', 'FTP needs a whole number from 50 to 2000 W', 'FTP 199.5W']
  ])('FTP typed as %j is marked and refused by Save', async (typed, problem, badge) => {
    await pauseClock(context);
    const page = await openSettings();
    await page.getByRole('tab', { name: /Power/ }).click();
    await page.locator('#ftp').fill(typed);
    await page.getByText('Unsaved changes').waitFor();
    expect(await page.getByRole('tab', { name: /Power/ }).locator('.badge').textContent()).toBe(`· ${badge}`);
    expect(await page.locator('body').innerText()).not.toMatch(/null|NaN|undefined/);
    if (typed === '') expect(await page.locator('.zone-grid .lo').allTextContents()).toEqual(Array(7).fill('—'));
    expect(await page.locator('#ftp').getAttribute('aria-invalid')).toBe('true');
    expect(await page.locator('#ftp-problem').textContent()).toBe(problem);

    await page.getByRole('tab', { name: /Buttons/ }).click();
    const loads = hub.called('get_config').length;
    await page.getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => toastTexts(page)).toEqual([`Not saved: ${problem}`]);
    expect(hub.called('get_config')).toHaveLength(loads);
    expect(hub.called('save_config')).toEqual([]);
    expect(hub.windows.settings.visible).toBe(true);
    expect(await page.getByRole('tab', { selected: true }).textContent()).toContain('Power');
    expect(await page.locator('#ftp').evaluate((e) => e === document.activeElement)).toBe(true);

    // Mended, it saves; a rider's weight may have a fraction.
    await page.locator('#ftp').fill('250');
    await page.locator('#rider_weight').fill('72.5');
    expect(await page.locator('#ftp').getAttribute('aria-invalid')).toBeNull();
    await page.getByRole('button', { name: 'Save' }).click();
    await hub.waitFor(() => hub.called('save_config').length === 1);
    expect(hub.called('save_config')[0].args.config).toMatchObject({ ftp: 250, rider_weight_kg: 72.5 });
  });
});

describe('drivetrain tab', () => {
  it('shows the preset, its ratios and range; a built-in preset replaces both lists', async () => {
    const page = await openSettings();
    await page.getByRole('tab', { name: /Drivetrain/ }).click();
    const footer = () => page.locator('.ratio-footer').textContent();
    expect(await page.locator('#preset').inputValue()).toBe('Shimano 105 11s 50/34');
    expect(await footer()).toMatch(/22 gears \(2×11\)\s*Range: 1\.21 – 4\.55/);
    await page.locator('#preset').selectOption('Square 24-speed');
    expect(await page.locator('.ratios thead th').allTextContents()).toEqual(['Cog', '100T']);
    expect(await page.locator('.ratios tbody tr').count()).toBe(24);
    expect(await footer()).toContain('24 gears (1×24)');
    // Leaving the 100-tooth ring untouched clamps it to 60.
    await page.getByLabel('Chainring 1').focus();
    await page.getByLabel('Chainring 1').blur();
    await hub.waitFor(async () => (await page.locator('.ratios thead th').allTextContents())[1] === '60T');
    expect(await page.getByRole('tab', { name: /Drivetrain/ }).textContent()).toContain('Custom');
  });

  it('edits teeth with sorting and the add limit, and keeps user presets', async () => {
    const page = await openSettings();
    await page.getByRole('tab', { name: /Drivetrain/ }).click();
    const cog = page.getByLabel('Cog 1', { exact: true });
    await cog.fill('');
    await cog.pressSequentially('4a5');
    expect(await cog.inputValue()).toBe('45');
    await cog.press('Enter');
    await hub.waitFor(async () => (await page.getByLabel('Cog 1', { exact: true }).inputValue()) === '45');
    expect(await page.locator('#preset').inputValue()).toBe('');
    await page.locator('.teeth[aria-label="Chainrings"] .add').click();
    expect(await page.locator('.teeth[aria-label="Chainrings"] input').evaluateAll((l) => l.map((e) => e.value))).toEqual(['34', '34', '50']);
    expect(await page.locator('.teeth[aria-label="Chainrings"] .add').count()).toBe(0);

    await page.getByRole('button', { name: 'Save As' }).click();
    await page.getByPlaceholder('Profile name').fill('GRX 46/30');
    await page.getByRole('button', { name: 'Save', exact: true }).first().click();
    await page.getByText('Cannot overwrite a built-in preset').waitFor();
    await page.getByPlaceholder('Profile name').fill('My triple');
    await page.getByPlaceholder('Profile name').press('Enter');
    await page.locator('.user-preset').waitFor();
    expect(await page.locator('#preset').inputValue()).toBe('My triple');
    await page.locator('.user-preset').getByRole('button', { name: 'Delete' }).click();
    await page.locator('.user-preset').getByRole('button', { name: 'Confirm?' }).click();
    expect(await page.locator('.user-preset').count()).toBe(0);
  });
});
