// The screen-recording explainer: inert off macOS, shown once per page run on a Mac without the permission.
import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { uiStrings } from '../../base/strings/ui-strings';
import { type FakeShell, installFakeShell } from '../../base/testing/fake-shell';
import { recordingSnapshot } from '../../base/testing/recording-snapshot';
import { resetExplainedThisRun, ScreenPermissionExplainer } from './screen-permission-explainer';

const texts = uiStrings.screenPermission;
let shell: FakeShell;

function onPlatform(platform: string) {
  Object.defineProperty(navigator, 'platform', { value: platform, configurable: true });
}

beforeEach(() => {
  resetExplainedThisRun();
  shell = installFakeShell('main');
  shell.answer('screen_recording_granted', false);
});

afterEach(() => shell.uninstall());

describe('off macOS', () => {
  it.each(['Linux x86_64', 'Win32'])('a start request on %s is allowed at once without a command', async (platform) => {
    onPlatform(platform);
    const onDone = vi.fn();
    render(<ScreenPermissionExplainer requested onDone={onDone} />);
    await act(async () => {});
    expect(onDone).toHaveBeenCalledWith(true);
    expect(shell.posted).toEqual([]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('on a Mac', () => {
  beforeEach(() => onPlatform('MacIntel'));

  it.each([
    { why: 'explained before on this computer', stored: 'true', shown: false },
    { why: 'never explained and not granted', stored: null, shown: true },
  ])('on its own: $why', async ({ stored, shown }) => {
    shell.answer('get_setting', stored);
    render(<ScreenPermissionExplainer requested={false} onDone={() => {}} />);
    await act(async () => {});
    expect(screen.queryByRole('dialog') !== null).toBe(shown);
    if (shown) expect(shell.posted).toContainEqual({ cmd: 'set_setting', args: { key: 'screenPermission.explained', value: 'true' } });
  });

  it('asks for the permission and offers a relaunch, which waits while a recording runs', async () => {
    shell.answer('get_setting', 'true');
    shell.answer('request_screen_recording_access', false);
    shell.answer('recording_snapshot', recordingSnapshot({ state: 'recording' }));
    const onDone = vi.fn();
    render(<ScreenPermissionExplainer requested onDone={onDone} />);
    await userEvent.click(await screen.findByRole('button', { name: texts.continue }));
    await userEvent.click(await screen.findByRole('button', { name: texts.reopen }));
    await waitFor(() => expect(onDone).toHaveBeenCalledWith(false));
    expect(shell.commands()).not.toContain('plugin:process|restart');
  });

  it('is shown once per page run', async () => {
    shell.answer('get_setting', null);
    const first = render(<ScreenPermissionExplainer requested={false} onDone={() => {}} />);
    await screen.findByRole('dialog');
    first.unmount();
    const onDone = vi.fn();
    render(<ScreenPermissionExplainer requested onDone={onDone} />);
    await act(async () => {});
    expect(onDone).toHaveBeenCalledWith(true);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
