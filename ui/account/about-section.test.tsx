// The About section on the desktop, with the core and the updater plug-in played at the shell's wire.
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { framePorts } from '../capture';
import { formatText } from '../base/strings/format';
import { uiStrings } from '../base/strings/ui-strings';
import { type FakeShell, installFakeShell } from '../base/testing/fake-shell';
import { recordingSnapshot } from '../base/testing/recording-snapshot';
import { otaUpdateState } from '../update';
import { AboutSection, legalLinks } from './about-section';

const about = uiStrings.settings.about;
let shell: FakeShell;

const storeStatus = (phase: string, available: boolean) => ({ phase, available, mandatory: false, silentAllowed: false, reason: null, progress: null, targetVersion: null });
const statusLine = () => screen.getByRole('status').textContent;
const checkButton = () => screen.getByRole('button', { name: about.checkForUpdates });

beforeEach(() => {
  shell = installFakeShell('main');
  shell.answer('app_version', '1.4.2');
  shell.answer('is_msix_packaged', false);
  shell.answer('recording_snapshot', recordingSnapshot({ state: 'idle' }));
  otaUpdateState.setState({ availableVersion: null, installing: false, progress: null, lastError: null });
});

afterEach(() => {
  shell.uninstall();
  framePorts.recording.setState({ snapshot: null, stopping: false });
});

describe('checking for updates', () => {
  it('shows the installed version', async () => {
    render(<AboutSection />);
    await screen.findByText('1.4.2');
  });

  it.each([
    { why: 'no update and no updater error', arrange: () => shell.answer('plugin:updater|check', null), line: about.upToDate },
    { why: 'the updater failed', arrange: () => shell.refuse('plugin:updater|check', 'manifest signature invalid'), line: about.updateFailed },
    {
      why: 'an update whose install waits for the recording the core still runs',
      arrange: () => {
        shell.answer('plugin:updater|check', { version: '1.5.0' });
        shell.answer('recording_snapshot', recordingSnapshot({ state: 'paused' }));
      },
      line: about.updateAfterRecording,
    },
    {
      why: 'a store build that is current',
      arrange: () => {
        shell.answer('is_msix_packaged', true);
        shell.answer('store_update_check_now', storeStatus('up_to_date', false));
      },
      line: about.upToDate,
    },
    {
      why: 'a store build whose install is already running',
      arrange: () => {
        shell.answer('is_msix_packaged', true);
        shell.answer('store_update_check_now', storeStatus('ready', true));
        shell.answer('install_store_update', 'busy');
      },
      line: uiStrings.update.storeBusy,
    },
  ])('$why', async ({ why, arrange, line }) => {
    arrange();
    render(<AboutSection />);
    // A store build says so once the core has answered.
    if (why.startsWith('a store build')) await screen.findByText(about.storeUpdates);
    await userEvent.click(checkButton());
    await waitFor(() => expect(statusLine()).toBe(line));
    expect(shell.commands()).not.toContain('plugin:updater|download_and_install');
  });

  it('is disabled during a recording and says the update waits for it', async () => {
    framePorts.recording.setState({ snapshot: recordingSnapshot() });
    render(<AboutSection />);
    expect(checkButton()).toHaveProperty('disabled', true);
    expect(statusLine()).toBe(about.updateAfterRecording);
  });

  it('follows the download of a self-update', async () => {
    otaUpdateState.setState({ installing: true, progress: 42 });
    render(<AboutSection />);
    expect(statusLine()).toBe(formatText(about.downloadingUpdate, { percent: 42 }));
    expect(screen.getByRole('button', { name: uiStrings.nav.installingUpdate })).toHaveProperty('disabled', true);
  });
});

describe('legal links', () => {
  it('open in the system browser, in order', async () => {
    render(<AboutSection />);
    const links = screen.getAllByRole('link');
    expect(links.map((link) => link.textContent)).toEqual([about.terms, about.privacy, about.recordingNotice]);
    await userEvent.click(links[2]!);
    await waitFor(() => expect(shell.posted.find((message) => message.cmd === 'plugin:opener|open_url')?.args).toEqual({ url: legalLinks()[2]!.url }));
    expect(legalLinks()[0]!.url).toMatch(/\/terms\/$/);
    expect(new URL(legalLinks()[2]!.url).pathname).toBe('/recording-notice');
  });
});
