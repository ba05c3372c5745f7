import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fake-shell';
import { installColorScheme, type FakeColorScheme } from '../testing/media';
import {
  applyTheme,
  getThemeState,
  loadThemePreference,
  normalizeThemePreference,
  resolveTheme,
  setThemePreference,
  startThemeSync,
  THEME_STORAGE_KEY,
} from './theme';

const root = document.documentElement;
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('normalising a preference', () => {
  it.each([
    ['light', 'light'],
    ['dark', 'dark'],
    ['system', 'system'],
    ['blue', 'light'],
    ['DARK', 'light'],
    [null, 'light'],
    [undefined, 'light'],
    [3, 'light'],
  ])('%s reads as %s', (value, expected) => {
    expect(normalizeThemePreference(value)).toBe(expected);
  });

  it.each([
    ['system', true, 'dark'],
    ['system', false, 'light'],
    ['light', true, 'light'],
    ['dark', false, 'dark'],
  ] as const)('%s with a dark system %s resolves to %s', (preference, dark, resolved) => {
    expect(resolveTheme(preference, dark)).toBe(resolved);
  });

  it('reads a stored value that is not a preference as light', () => {
    localStorage.setItem(THEME_STORAGE_KEY, 'blue');
    expect(loadThemePreference()).toBe('light');
  });
});

describe('the theme on the desktop', () => {
  let shell: FakeShell;
  let scheme: FakeColorScheme;
  let stop: (() => void) | null = null;

  beforeEach(() => {
    shell = installFakeShell('main');
    scheme = installColorScheme(false);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });

  afterEach(async () => {
    stop?.();
    stop = null;
    await applyTheme('light', { syncNative: false });
    shell.uninstall();
    scheme.restore();
    vi.restoreAllMocks();
  });

  it('paints the stored look first, then takes the core setting', async () => {
    localStorage.setItem(THEME_STORAGE_KEY, 'dark');
    let answerSetting: (value: unknown) => void = () => {};
    shell.answer('get_setting', () => new Promise((resolve) => (answerSetting = resolve)));
    const started = startThemeSync();
    expect(root.getAttribute('data-theme')).toBe('dark');
    answerSetting('light');
    stop = await started;
    expect(root.getAttribute('data-theme')).toBe('light');
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe('light');
    expect(shell.commands()).toEqual(['get_setting', 'plugin:window|set_theme', 'apply_titlebar_theme']);
  });

  it('keeps the page preference and themes natively when the setting is unset', async () => {
    localStorage.setItem(THEME_STORAGE_KEY, 'dark');
    shell.answer('get_setting', null);
    stop = await startThemeSync();
    expect(getThemeState()).toEqual({ preference: 'dark', resolved: 'dark' });
    expect(shell.posted.find((m) => m.cmd === 'apply_titlebar_theme')?.args).toEqual({ resolved: 'dark' });
    expect(shell.commands()).not.toContain('set_setting');
  });

  it('a choice is stored, applied natively and broadcast', async () => {
    await setThemePreference('dark');
    expect(shell.commands()).toEqual(['set_setting', 'plugin:window|set_theme', 'apply_titlebar_theme', 'plugin:event|emit']);
    expect(shell.posted[3]?.args).toEqual({ event: 'mervalo://theme-changed', payload: { preference: 'dark', resolved: 'dark' } });
    expect(root.style.colorScheme).toBe('dark');
  });

  it('a failing setting ends the change after the page took it', async () => {
    shell.fail('set_setting', 'database_failure', 'locked');
    await expect(setThemePreference('dark')).rejects.toMatchObject({ code: 'database_failure' });
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(shell.commands()).toEqual(['set_setting']);
  });

  it('the widget themes only the main title bar', async () => {
    root.setAttribute('data-window-role', 'widget');
    await applyTheme('dark');
    expect(shell.commands()).toEqual(['apply_titlebar_theme']);
  });

  it('a failing native theme still themes the title bar', async () => {
    shell.refuse('plugin:window|set_theme', 'Command plugin:window|set_theme not allowed by ACL');
    await applyTheme('dark');
    expect(console.warn).toHaveBeenCalledWith('native_theme_unavailable', expect.anything());
    expect(shell.commands()).toContain('apply_titlebar_theme');
  });

  it('follows the system only under "system"', async () => {
    shell.answer('get_setting', 'system');
    stop = await startThemeSync();
    expect(root.getAttribute('data-theme')).toBe('light');
    scheme.setDark(true);
    await flush();
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(shell.commands()).toContain('plugin:event|emit');

    await applyTheme('light', { syncNative: false });
    scheme.setDark(false);
    scheme.setDark(true);
    await flush();
    expect(root.getAttribute('data-theme')).toBe('light');
  });

  it.each([
    [{ preference: 'dark', resolved: 'dark' }, 'dark', 'dark'],
    [{ preference: 'system' }, 'system', 'light'],
    [{ preference: 'system', resolved: 'purple' }, 'system', 'light'],
    [{ preference: 'blue', resolved: 'dark' }, 'light', 'dark'],
  ])('takes another window broadcast %o', async (payload, preference, resolved) => {
    shell.answer('get_setting', null);
    stop = await startThemeSync();
    const before = shell.posted.length;
    shell.dispatch('mervalo://theme-changed', payload);
    await flush();
    expect(getThemeState()).toEqual({ preference, resolved });
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe(preference);
    expect(shell.commands().slice(before)).not.toContain('plugin:event|emit');
    expect(shell.commands().slice(before)).not.toContain('set_setting');
  });

  it('a second start does nothing until the first stops', async () => {
    shell.answer('get_setting', null);
    stop = await startThemeSync();
    const calls = shell.posted.length;
    (await startThemeSync())();
    expect(shell.posted.length).toBe(calls);
  });
});

describe('the theme in a plain browser', () => {
  it('works from page storage alone', async () => {
    localStorage.setItem(THEME_STORAGE_KEY, 'dark');
    const stop = await startThemeSync();
    expect(root.getAttribute('data-theme')).toBe('dark');
    await setThemePreference('light');
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe('light');
    stop();
  });
});
