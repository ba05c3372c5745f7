// The settings page on the desktop, with the core played at the shell's wire.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { buildSettings } from '../../base/bridge/build-settings';
import { formatText } from '../../base/strings/format';
import { uiStrings } from '../../base/strings/ui-strings';
import { type FakeShell, installFakeShell } from '../../base/testing/fake-shell';
import { ThemeProvider } from '../../base/theme/theme-provider';
import { SettingsPage } from './settings-page';

const texts = uiStrings.settings;
let shell: FakeShell;
let search = '';

function Where() {
  search = useLocation().search;
  return null;
}

function renderAt(path: string) {
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <ThemeProvider>
        <MemoryRouter initialEntries={[path]}>
          <SettingsPage />
          <Where />
        </MemoryRouter>
      </ThemeProvider>
    </QueryClientProvider>,
  );
}

/** A kit switch is named by its label followed by its hint. */
const startsWith = (label: string) => (name: string) => name.startsWith(label);

const cardHeadings = () => screen.queryAllByRole('heading', { level: 2 }).map((heading) => heading.textContent);
const currentSection = () =>
  within(screen.getByRole('navigation', { name: texts.title }))
    .queryAllByRole('button')
    .filter((button) => button.getAttribute('aria-current') === 'page')
    .map((button) => button.textContent);

beforeEach(() => {
  shell = installFakeShell('main');
  shell.answer('is_msix_packaged', false);
  shell.answer('list_audio_devices', [] as unknown[]);
  shell.answer('pending_discard_tombstones', [] as unknown[]);
  shell.answer('local_storage_usage', 0);
});

afterEach(() => {
  shell.uninstall();
  buildSettings.LOCAL_AUDIO_DELETION_ENABLED = undefined;
});

describe('section routing', () => {
  it.each([
    { why: 'no section opens General', path: '/settings', cards: [texts.sections.general], current: [texts.sections.general] },
    { why: 'audio shows only the Audio card', path: '/settings?section=audio', cards: [texts.sections.audio], current: [texts.sections.audio] },
    { why: 'detection', path: '/settings?section=detection', cards: [texts.sections.detection], current: [texts.sections.detection] },
    { why: 'privacy', path: '/settings?section=privacy', cards: [texts.sections.privacy], current: [texts.sections.privacy] },
    { why: 'the account card holds the sign-out', path: '/settings?section=account', cards: [texts.sections.account], current: [texts.sections.account] },
    {
      why: 'summaries holds the word fixes under the template, which is still loading',
      path: '/settings?section=summaries',
      cards: [texts.wordFixes.title],
      current: [texts.sections.summaries],
    },
    { why: 'an unknown section shows nothing and highlights nothing', path: '/settings?section=billing', cards: [], current: [] },
  ])('$why', ({ path, cards, current }) => {
    renderAt(path);
    expect(cardHeadings()).toEqual(cards);
    expect(currentSection()).toEqual(current);
  });

  it('lists the seven sections in order and replaces the query on a press', async () => {
    renderAt('/settings?section=audio&from=home');
    const list = within(screen.getByRole('navigation', { name: texts.title })).getAllByRole('button');
    expect(list.map((button) => button.textContent)).toEqual(
      ['general', 'summaries', 'detection', 'audio', 'account', 'privacy', 'about'].map((name) => texts.sections[name as 'general']),
    );
    await userEvent.click(list[5]!);
    expect(search).toBe('?section=privacy');
    expect(cardHeadings()).toEqual([texts.sections.privacy]);
  });
});

describe('launch at login', () => {
  interface LoginItemRow {
    why: string;
    stored: string;
    enabledAfter: boolean | 'fails';
    calls: string[];
    storedAfter: string;
  }
  const rows: LoginItemRow[] = [
    { why: 'turning on enables and stores "true"', stored: 'false', enabledAfter: true, calls: ['enable', 'is_enabled'], storedAfter: 'true' },
    { why: 'turning off disables once when it took', stored: 'true', enabledAfter: false, calls: ['disable', 'is_enabled'], storedAfter: 'false' },
    {
      why: 'turning off disables again while the item still reports enabled',
      stored: 'true',
      enabledAfter: true,
      calls: ['disable', 'is_enabled', 'disable'],
      storedAfter: 'false',
    },
    { why: 'a failed question counts as the wanted state', stored: 'true', enabledAfter: 'fails', calls: ['disable', 'is_enabled'], storedAfter: 'false' },
  ];

  it.each(rows)('$why', async ({ stored, enabledAfter, calls, storedAfter }) => {
    shell.answer('get_setting', ({ args }: { args: { key: string } }) => (args.key === 'general.autostart' ? stored : null));
    if (enabledAfter === 'fails') shell.fail('plugin:autostart|is_enabled', 'internal');
    else shell.answer('plugin:autostart|is_enabled', enabledAfter);
    renderAt('/settings');
    const autostart = await screen.findByRole('switch', { name: startsWith(texts.general.autostart) });
    await waitFor(() => expect(autostart.getAttribute('aria-checked')).toBe(String(stored === 'true')));
    // Opening the card brings the login item in line with the stored choice first.
    await waitFor(() => expect(shell.commands()).toContain(stored === 'false' ? 'plugin:autostart|disable' : 'plugin:autostart|enable'));
    const before = shell.posted.length;

    await userEvent.click(autostart);

    await waitFor(() => expect(shell.commands()).toContain('set_setting'));
    const pressed = shell.posted.slice(before).map((message) => message.cmd);
    expect(pressed.filter((cmd) => cmd.startsWith('plugin:autostart|')).map((cmd) => cmd.split('|')[1])).toEqual(calls);
    expect(shell.posted.find((message) => message.cmd === 'set_setting')?.args).toEqual({ key: 'general.autostart', value: storedAfter });
    expect(autostart.getAttribute('aria-checked')).toBe(String(storedAfter === 'true'));
  });

  it('keeps the switch and reports when the login item cannot be changed', async () => {
    shell.answer('get_setting', ({ args }: { args: { key: string } }) => (args.key === 'general.autostart' ? 'false' : null));
    shell.fail('plugin:autostart|enable', 'internal', 'no autostart folder');
    renderAt('/settings');
    const autostart = await screen.findByRole('switch', { name: startsWith(texts.general.autostart) });
    await waitFor(() => expect(shell.commands()).toContain('plugin:autostart|disable'));
    await userEvent.click(autostart);
    expect(await screen.findByText(texts.general.saveFailed)).toBeTruthy();
    expect(shell.commands()).not.toContain('set_setting');
    expect(autostart.getAttribute('aria-checked')).toBe('false');
  });

  it('never shows the login switches on a store-packaged build', async () => {
    shell.answer('is_msix_packaged', true);
    renderAt('/settings');
    await waitFor(() => expect(shell.commands()).toContain('is_msix_packaged'));
    await act(async () => {});
    expect(screen.queryByRole('switch', { name: startsWith(texts.general.autostart) })).toBeNull();
    expect(screen.queryByRole('switch', { name: startsWith(texts.general.startMinimized) })).toBeNull();
    expect(shell.commands().some((cmd) => cmd.startsWith('plugin:autostart'))).toBe(false);
  });
});

describe('theme', () => {
  it('marks the current preference and stores a new one', async () => {
    renderAt('/settings');
    const group = screen.getByRole('radiogroup', { name: texts.general.theme });
    await userEvent.click(within(group).getByRole('radio', { name: texts.general.themeDarkDescription }));
    await waitFor(() => expect(document.documentElement.dataset.theme).toBe('dark'));
    expect(within(group).getByRole('radio', { name: texts.general.themeDarkDescription }).getAttribute('aria-checked')).toBe('true');
    expect(shell.posted).toContainEqual({ cmd: 'set_setting', args: { key: 'themePreference', value: 'dark' } });
    await userEvent.click(within(group).getByRole('radio', { name: texts.general.themeLightDescription }));
    await waitFor(() => expect(document.documentElement.dataset.theme).toBe('light'));
  });

  it('reports a preference the core could not store', async () => {
    shell.fail('set_setting', 'database_failure');
    renderAt('/settings');
    await userEvent.click(screen.getByRole('radio', { name: texts.general.themeSystemDescription }));
    expect(await screen.findByText(texts.general.saveFailed)).toBeTruthy();
  });
});

describe('detection', () => {
  it('shows the stored modes, "ask" for an absent one, and stores a change through the core', async () => {
    shell.answer('get_setting', ({ args }: { args: { key: string } }) => ({ 'detection.zoom': 'automatic', 'detection.teams': 'off' })[args.key] ?? null);
    renderAt('/settings?section=detection');
    const zoom = screen.getByLabelText(texts.detection.zoom) as HTMLSelectElement;
    await waitFor(() => expect(zoom.value).toBe('automatic'));
    expect((screen.getByLabelText(texts.detection.googleMeet) as HTMLSelectElement).value).toBe('ask');
    expect((screen.getByLabelText(texts.detection.teams) as HTMLSelectElement).value).toBe('off');
    await userEvent.selectOptions(screen.getByLabelText(texts.detection.googleMeet), 'off');
    expect(shell.posted).toContainEqual({ cmd: 'set_detection_mode', args: { platform: 'google_meet', mode: 'off' } });
  });

  it.each([
    { why: 'X11 can read the window list', granted: true, warned: false },
    { why: 'Wayland cannot', granted: false, warned: true },
  ])('says when meetings in windows cannot be seen: $why', async ({ granted, warned }) => {
    Object.defineProperty(navigator, 'platform', { value: 'Linux x86_64', configurable: true });
    shell.answer('screen_recording_granted', granted);
    renderAt('/settings?section=detection');
    await waitFor(() => expect(shell.commands()).toContain('screen_recording_granted'));
    await act(async () => {});
    expect(screen.queryByText(texts.detection.windowTitlesHiddenLinux) !== null).toBe(warned);
  });
});

describe('audio devices', () => {
  const microphones = [
    { id: 'alsa_input.usb', name: 'USB Microphone', is_default: false },
    { id: 'alsa_input.pci', name: 'Built-in Audio', is_default: true },
  ];
  const outputs = [{ id: 'alsa_output.pci', name: 'Speakers', is_default: true }];

  beforeEach(() => {
    Object.defineProperty(navigator, 'platform', { value: 'Linux x86_64', configurable: true });
    shell.answer('list_audio_devices', ({ args }: { args: { capture: boolean } }) => (args.capture ? microphones : outputs));
  });

  it('lists microphones and outputs after the default and stores a choice', async () => {
    renderAt('/settings?section=audio');
    const microphone = screen.getByLabelText(texts.audio.microphone) as HTMLSelectElement;
    await waitFor(() => expect(microphone.options).toHaveLength(3));
    expect([...microphone.options].map((option) => option.text)).toEqual([texts.audio.systemDefault, 'USB Microphone', 'Built-in Audio']);
    const output = screen.getByLabelText(texts.audio.outputDevice) as HTMLSelectElement;
    expect([...output.options].map((option) => option.value)).toEqual(['', 'alsa_output.pci']);
    await userEvent.selectOptions(microphone, 'alsa_input.usb');
    expect(shell.posted).toContainEqual({ cmd: 'set_setting', args: { key: 'audio.microphone', value: 'alsa_input.usb' } });
  });

  it('keeps a stored microphone that is no longer listed and shows the first entry', async () => {
    shell.answer('get_setting', ({ args }: { args: { key: string } }) => (args.key === 'audio.microphone' ? 'alsa_input.unplugged' : null));
    renderAt('/settings?section=audio');
    const microphone = screen.getByLabelText(texts.audio.microphone) as HTMLSelectElement;
    await waitFor(() => expect(microphone.options).toHaveLength(3));
    await waitFor(() => expect(shell.posted.filter((message) => message.cmd === 'get_setting')).not.toHaveLength(0));
    expect(microphone.value).toBe('');
    expect(shell.posted.some((message) => message.cmd === 'set_setting')).toBe(false);
  });

  it('asks for the devices again on refresh', async () => {
    renderAt('/settings?section=audio');
    await waitFor(() => expect(shell.commands().filter((cmd) => cmd === 'list_audio_devices')).toHaveLength(2));
    await userEvent.click(screen.getByRole('button', { name: texts.audio.refreshDevices }));
    await waitFor(() => expect(shell.commands().filter((cmd) => cmd === 'list_audio_devices')).toHaveLength(4));
  });
});

describe('privacy', () => {
  it('shows the space in use and the pending clean-up warning', async () => {
    shell.answer('local_storage_usage', 5 * 1024 * 1024);
    shell.answer('pending_discard_tombstones', [{ meeting_id: '0b7d3a52-1f6e-4c8a-8f3b-5d2e9a1c7b44', idempotency_key: 'k', retry_count: 0 }]);
    renderAt('/settings?section=privacy');
    expect(await screen.findByText(uiStrings.recording.discardCleanupPending)).toBeTruthy();
    await waitFor(() => expect(screen.getByText(/MB/).getAttribute('dir')).toBe('ltr'));
    expect(screen.queryByRole('button', { name: texts.privacy.deleteNow })).toBeNull();
  });

  it.each([
    { why: 'some recordings still uploading are kept', answer: { deleted: 3, skipped: 2 }, toast: formatText(texts.privacy.deleteSkipped, { count: 2 }) },
    { why: 'everything deleted', answer: { deleted: 3, skipped: 0 }, toast: uiStrings.common.saved },
    { why: 'the core failed', answer: null, toast: texts.privacy.deleteFailed },
  ])('delete all: $why', async ({ answer, toast }) => {
    buildSettings.LOCAL_AUDIO_DELETION_ENABLED = 'true';
    if (answer) shell.answer('delete_all_local_audio', answer);
    else shell.fail('delete_all_local_audio', 'storage_failure');
    renderAt('/settings?section=privacy');
    await userEvent.click(screen.getByRole('button', { name: texts.privacy.deleteNow }));
    const dialog = await screen.findByRole('dialog');
    await userEvent.click(within(dialog).getByRole('button', { name: texts.privacy.deleteNowAction }));
    expect(await screen.findByText(toast)).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    const usageReads = shell.commands().filter((cmd) => cmd === 'local_storage_usage').length;
    expect(usageReads).toBe(answer ? 2 : 1);
  });
});
