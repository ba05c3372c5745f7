import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../../testing/fake-shell';
import { currentWindow, isWindowsDesktop } from '../shell';
import * as autostart from './autostart';
import * as deepLink from './deep-link';
import * as dialog from './dialog';
import * as opener from './opener';
import * as process from './process';
import * as updater from './updater';

describe('shell plug-ins and the current window', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell('widget');
  });
  afterEach(() => shell.uninstall());

  it.each([
    ['open a URL', () => opener.openUrl('https://mervalo.co.il/terms'), 'plugin:opener|open_url', { url: 'https://mervalo.co.il/terms' }],
    ['relaunch', () => process.relaunch(), 'plugin:process|restart', {}],
    ['exit', () => process.exit(), 'plugin:process|exit', { code: 0 }],
    ['enable launch at login', () => autostart.enable(), 'plugin:autostart|enable', {}],
    ['disable launch at login', () => autostart.disable(), 'plugin:autostart|disable', {}],
    ['install an update', () => updater.downloadAndInstall(), 'plugin:updater|download_and_install', {}],
    ['theme the window', () => currentWindow.setTheme('dark'), 'plugin:window|set_theme', { label: 'widget', value: 'dark' }],
    ['minimise the window', () => currentWindow.minimize(), 'plugin:window|minimize', { label: 'widget' }],
    ['open a file', () => dialog.openFile({ title: 'ייבוא' }), 'plugin:dialog|open', { options: { title: 'ייבוא', multiple: false, directory: false } }],
  ])('%s', async (_, call, cmd, args) => {
    await call();
    expect(shell.posted).toEqual([{ cmd, args }]);
  });

  it.each([
    ['the launch-at-login state', 'plugin:autostart|is_enabled', true, () => autostart.isEnabled(), true],
    ['the opening links', 'plugin:deep-link|get_current', ['mervalo://auth?code=1'], () => deepLink.getCurrent(), ['mervalo://auth?code=1']],
    ['no update', 'plugin:updater|check', null, () => updater.check(), null],
    ['a cancelled file dialog', 'plugin:dialog|open', null, () => dialog.openFile(), null],
    ['the maximised state', 'plugin:window|is_maximized', false, () => currentWindow.isMaximized(), false],
  ])('reads %s', async (_, cmd, value, call, expected) => {
    shell.answer(cmd, value);
    await expect(call()).resolves.toEqual(expected);
  });

  it('hears the download of an update while it installs, and only then', async () => {
    const heard: updater.DownloadEvent[] = [];
    shell.answer('plugin:updater|download_and_install', () => {
      shell.dispatch('updater://download', { event: 'Started', data: { contentLength: 300 } });
      shell.dispatch('updater://download', { event: 'Progress', data: { chunkLength: 300 } });
      shell.dispatch('updater://download', { event: 'Progress' });
      shell.dispatch('updater://download', { event: 'Finished' });
      return null;
    });
    await updater.downloadAndInstall((event) => heard.push(event));
    shell.dispatch('updater://download', { event: 'Finished' });
    expect(heard).toEqual([
      { event: 'Started', data: { contentLength: 300 } },
      { event: 'Progress', data: { chunkLength: 300 } },
      { event: 'Finished' },
    ]);
  });

  it('hears newly opened links', async () => {
    const seen: string[][] = [];
    await deepLink.onOpenUrl((urls) => seen.push(urls));
    shell.dispatch('deep-link://new-url', ['mervalo://meeting/1']);
    shell.dispatch('deep-link://new-url', 'not a list');
    expect(seen).toEqual([['mervalo://meeting/1']]);
  });

  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', true],
    ['Mozilla/5.0 (X11; Linux x86_64)', false],
  ])('with the agent %s the Windows title bar is %s', (agent, expected) => {
    const original = navigator.userAgent;
    Object.defineProperty(navigator, 'userAgent', { value: agent, configurable: true });
    expect(isWindowsDesktop()).toBe(expected);
    Object.defineProperty(navigator, 'userAgent', { value: original, configurable: true });
  });
});
