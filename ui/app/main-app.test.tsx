// The main frame on the desktop with a signed-in user: its answers to the core's events, the
// tray, the quit flow and the duration cap, with the capture side played by fakes.
import type { Session } from '@supabase/supabase-js';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, type Mock, vi } from 'vitest';
import type { AccountState } from '../base/api/records';
import { authStore } from '../auth/auth-store';
import { connectivityStore } from '../base/diagnostics/connectivity';
import { formatDuration, formatText } from '../base/strings/format';
import { uiStrings } from '../base/strings/ui-strings';
import { type FakeFramePorts, plugFakeFramePorts } from '../capture/testing';
import { recordingSnapshot } from '../base/testing/recording-snapshot';
import { type FakeShell, installFakeShell } from '../base/testing/fake-shell';
import { CAP_STOP_AT_SECONDS } from './duration-cap';
import { AppShell } from './app-shell';
import { FIRST_SCREEN_ATTRIBUTE } from './first-screen';
import { MainApp } from './main-app';

// The install funnel reports to the service, which these tests do not play; its own tests cover it.
vi.mock('../reports/install-funnel', () => ({ startInstallFunnel: () => () => {} }));

const MEETING_ID = '0b7d3a52-1f6e-4c8a-8f3b-5d2e9a1c7b44';
const session = { user: { id: 'user-1', email: 'alice@example.test' }, access_token: 'token' } as unknown as Session;

let shell: FakeShell;
let ports: FakeFramePorts;
let path = '';
const connectivityCheck = connectivityStore.getState().check;
// The real connection check probes the network, waits seconds between its probes and remembers its
// answer for half a minute: a check begun in one test would answer in a later one, and say
// "blocked" whenever something on this computer answers at the back end's address. Its own tests
// cover it; here every test starts with a connection nobody has checked yet.
let connectivityCheckStub: Mock<(force?: boolean) => Promise<void>>;

function Where() {
  path = useLocation().pathname;
  return null;
}

async function renderSignedIn(start = '/settings') {
  render(
    <QueryClientProvider client={new QueryClient()}>
      <MemoryRouter initialEntries={[start]}>
        <MainApp />
        <Where />
      </MemoryRouter>
    </QueryClientProvider>,
  );
  // Every listener is in place once the core has been asked for what it kept.
  await waitFor(() => expect(shell.commands()).toEqual(expect.arrayContaining(['pending_detection', 'pending_meeting_ended'])));
  // The signed-in screens are a chunk of their own, shown once it has loaded.
  if (authStore.getState().session) await screen.findByRole('link', { name: uiStrings.nav.home });
}

const dialog = (title: string) => screen.queryByRole('dialog', { name: title });
const dispatch = (event: string, payload?: unknown) => act(() => shell.dispatch(event, payload));

beforeEach(() => {
  vi.spyOn(console, 'info').mockImplementation(() => {});
  shell = installFakeShell('main');
  shell.answer('recording_snapshot', () => recordingSnapshot({ state: 'idle' }));
  shell.answer('pending_meeting_ended', false);
  ports = plugFakeFramePorts();
  authStore.setState({ session, loading: false, me: null, initialise: async () => {}, refreshMe: async () => {} });
  connectivityCheckStub = vi.fn(async () => {});
  connectivityStore.setState({ state: 'unknown', checking: false, lastCheckedAt: 0, check: connectivityCheckStub });
});

afterEach(() => {
  connectivityStore.setState({ state: 'unknown', check: connectivityCheck });
  ports.restore();
  shell.uninstall();
  authStore.setState({ session: null, loading: true });
  vi.restoreAllMocks();
});

// First in the file: the signed-in screens' chunk must not have loaded yet, so that the signed-in
// case meets its loading state too.
describe('the first screen', () => {
  it.each([
    { who: 'nobody signed in', signedIn: false, shown: () => screen.queryByRole('button', { name: uiStrings.auth.signUpWithGoogle }) },
    { who: 'a signed-in user', signedIn: true, shown: () => screen.queryByRole('link', { name: uiStrings.nav.home }) },
  ])('is marked for the shell once the screen for $who is up, not while loading', async ({ signedIn, shown }) => {
    const root = document.documentElement;
    root.removeAttribute(FIRST_SCREEN_ATTRIBUTE);
    let shownWhenMarked: boolean | null = null;
    const watch = new MutationObserver(() => (shownWhenMarked ??= shown() !== null));
    watch.observe(root, { attributes: true, attributeFilter: [FIRST_SCREEN_ATTRIBUTE] });
    let settle = () => {};
    const settled = new Promise<void>((resolve) => (settle = resolve));
    authStore.setState({ session: null, loading: true, initialise: () => settled });
    try {
      await renderSignedIn('/');
      expect(root.hasAttribute(FIRST_SCREEN_ATTRIBUTE)).toBe(false);
      act(() => {
        authStore.setState({ loading: false, session: signedIn ? session : null });
        settle();
      });
      // The signed-in screens' chunk loads here for the first time in this worker; on a busy
      // machine transforming its modules alone takes several seconds.
      await waitFor(() => expect(shownWhenMarked).toBe(true), { timeout: 25_000 });
    } finally {
      watch.disconnect();
    }
  });
});

describe('the session ties', () => {
  it('runs the uploader and the snapshot polling while signed in, and recovers interrupted recordings', async () => {
    await renderSignedIn();
    expect(ports.uploader.start).toHaveBeenCalled();
    expect(ports.recording.getState().startPolling).toHaveBeenCalled();
    await waitFor(() => expect(ports.uploader.kick).toHaveBeenCalled());
    expect(ports.recoverInterruptedSessions).toHaveBeenCalledTimes(1);

    act(() => authStore.setState({ session: null }));
    expect(ports.uploader.stop).toHaveBeenCalled();
    expect(ports.recording.getState().stopPolling).toHaveBeenCalled();
  });

  it("tells the user of an interrupted recording that this computer's key does not open", async () => {
    ports.recoverInterruptedSessions.mockResolvedValueOnce({ keyMismatched: 1 });
    await renderSignedIn();
    expect(await screen.findByText(uiStrings.recording.recoveryKeyMismatch)).toBeTruthy();
  });

  it('tells the core once that nobody is signed in when nothing was stored', async () => {
    authStore.setState({ session: null, loading: true, initialise: async () => authStore.setState({ loading: false }) });
    await renderSignedIn('/');
    await screen.findByRole('button', { name: uiStrings.auth.signUpWithGoogle });
    expect(shell.posted.filter((message) => message.cmd === 'set_signed_in')).toEqual([{ cmd: 'set_signed_in', args: { signedIn: false } }]);
  });
});

describe('detections and meeting ends', () => {
  it.each([
    { mode: 'automatic', shown: 'automatic' },
    { mode: 'ask', shown: 'ask' },
    { mode: 'off', shown: 'ask' },
    { mode: 'someday', shown: 'ask' },
  ])('a detection kept before the page listened, in mode $mode, is shown as $shown', async ({ mode, shown }) => {
    shell.answer('pending_detection', {
      candidate: {
        platform: 'zoom',
        display_name: 'Zoom',
        source: 'zoom',
        suggested_title: null,
        confidence: 0.9,
        supports_process_loopback: false,
        meeting_key: 'zoom:1',
      },
      mode,
      countdownSeconds: 0,
    });
    await renderSignedIn();
    await waitFor(() => expect(ports.recording.getState().showCandidate).toHaveBeenCalledWith(expect.objectContaining({ platform: 'zoom', mode: shown })));
  });

  it('opens no prompt for a meeting end while nothing records', async () => {
    await renderSignedIn();
    dispatch('mervalo://meeting-ended');
    expect(dialog(uiStrings.detectionEndPrompt.title)).toBeNull();
  });

  it.each([
    { when: 'already there at mount', atMount: true },
    { when: 'read after mount, as after a reload while sign-in still loads', atMount: false },
  ])('opens the prompt for a meeting end kept from before, with the recording $when, and closes it when the recording is gone', async ({ atMount }) => {
    shell.answer('pending_meeting_ended', true);
    if (atMount) ports.recording.setState({ snapshot: recordingSnapshot() });
    await renderSignedIn();
    if (!atMount) {
      expect(dialog(uiStrings.detectionEndPrompt.title)).toBeNull();
      act(() => ports.recording.setState({ snapshot: recordingSnapshot() }));
    }
    await waitFor(() => expect(dialog(uiStrings.detectionEndPrompt.title)).not.toBeNull());
    act(() => ports.recording.setState({ snapshot: null }));
    expect(dialog(uiStrings.detectionEndPrompt.title)).toBeNull();
  });
});

describe('the duration cap', () => {
  it.each([
    { seconds: CAP_STOP_AT_SECONDS - 1, stops: 0 },
    { seconds: CAP_STOP_AT_SECONDS, stops: 1 },
    { seconds: CAP_STOP_AT_SECONDS + 5, stops: 1 },
  ])('at $seconds recorded seconds stops $stops times', async ({ seconds, stops }) => {
    await renderSignedIn();
    for (const elapsed of [seconds, seconds + 1, seconds + 2]) {
      act(() => ports.recording.setState({ snapshot: recordingSnapshot({ captured_seconds: seconds, elapsed_seconds: elapsed }) }));
    }
    expect(ports.stopsStarted).toBe(stops);
  });

  it("stops once when the core's own cap comes during the cap stop, then shows the toast and the meetings list", async () => {
    ports.stopOutcome = { meetingId: MEETING_ID, sessionId: null, durationSeconds: CAP_STOP_AT_SECONDS };
    await renderSignedIn();
    act(() => ports.recording.setState({ snapshot: recordingSnapshot({ captured_seconds: CAP_STOP_AT_SECONDS }) }));
    dispatch('mervalo://recording-duration-capped');
    act(() => ports.recording.setState({ snapshot: recordingSnapshot({ captured_seconds: CAP_STOP_AT_SECONDS + 1 }) }));
    expect(ports.stopsStarted).toBe(1);
    await act(async () => ports.settleStop());
    await waitFor(() => expect(path).toBe('/'));
    expect(ports.recording.getState().lastToast).toBe('duration_capped');
    expect(shell.commands()).toContain('show_main_window');
  });

  it('a toast follows a stop that the widget made for the cap', async () => {
    await renderSignedIn();
    dispatch('mervalo://recording-capped', { reason: 'duration_cap' });
    expect(ports.recording.getState().lastToast).toBe('duration_capped');
  });
});

describe('the tray', () => {
  it('stops from the tray and comes forward on the meetings list', async () => {
    ports.stopOutcome = { meetingId: MEETING_ID, sessionId: null, durationSeconds: 60 };
    await renderSignedIn();
    dispatch('mervalo://tray-stop-recording');
    await act(async () => ports.settleStop());
    await waitFor(() => expect(path).toBe('/'));
  });

  it('stays put when the tray stop yields nothing', async () => {
    await renderSignedIn();
    dispatch('mervalo://tray-stop-recording');
    await act(async () => ports.settleStop());
    expect(path).toBe('/settings');
    expect(shell.commands()).not.toContain('show_main_window');
  });

  it('opens the new-recording dialog', async () => {
    await renderSignedIn();
    dispatch('mervalo://tray-start-recording');
    expect(dialog(uiStrings.recording.manualTitle)).not.toBeNull();
  });

  it.each([
    { why: 'a recording', snapshot: true, inFlight: 0, asks: uiStrings.tray.quitConfirmRecording },
    { why: 'chunks on their way', snapshot: false, inFlight: 2, asks: uiStrings.tray.quitConfirmUpload },
    { why: 'only queued work in the core', snapshot: false, inFlight: 0, asks: null },
    { why: 'nothing', snapshot: false, inFlight: 0, asks: null },
  ])('quit with $why asks: $asks', async ({ snapshot, inFlight, asks }) => {
    shell.answer('pending_finalizations', []);
    if (snapshot) ports.recording.setState({ snapshot: recordingSnapshot() });
    ports.uploaderStatus.inFlight = inFlight;
    await renderSignedIn();
    dispatch('mervalo://tray-quit-requested');
    if (asks === null) {
      await waitFor(() => expect(shell.commands()).toContain('quit_app'));
      expect(ports.recording.getState().clearForQuit).toHaveBeenCalled();
      return;
    }
    await screen.findByText(asks);
    expect(shell.commands()).not.toContain('quit_app');
  });

  it('quits once when the confirmation is pressed twice, after hiding the widget', async () => {
    ports.recording.setState({ snapshot: recordingSnapshot() });
    await renderSignedIn();
    dispatch('mervalo://tray-quit-requested');
    const confirm = await screen.findByRole('button', { name: uiStrings.tray.quitAndSave });
    act(() => {
      confirm.click();
      confirm.click();
    });
    await waitFor(() => expect(shell.commands()).toContain('quit_app'));
    const commands = shell.commands();
    expect(commands.filter((name) => name === 'quit_app')).toHaveLength(1);
    expect(commands.indexOf('set_widget_visible')).toBeLessThan(commands.indexOf('quit_app'));
    expect(ports.recording.getState().stopPolling).toHaveBeenCalled();
  });
});

describe('the other windows', () => {
  it('marks a meeting stopped in the widget as processing and comes forward on the meetings list', async () => {
    await renderSignedIn();
    dispatch('mervalo://recording-stopped', { meetingId: MEETING_ID });
    await waitFor(() => expect(path).toBe('/'));
    expect(ports.markMeetingProcessing).toHaveBeenCalledWith(MEETING_ID);
  });

  it('shows the crash of the widget as an error toast', async () => {
    await renderSignedIn();
    dispatch('mervalo://widget-error', { message: 'boom' });
    await screen.findByText(uiStrings.errors.widgetCrashed);
  });

  it('asks to confirm a discard that the widget requested', async () => {
    await renderSignedIn();
    dispatch('mervalo://widget-discard-requested', { elapsedSeconds: 75, wasPaused: true });
    const confirmation = await screen.findByRole('dialog', { name: uiStrings.recording.discardConfirmTitle });
    expect(confirmation.textContent).toContain(formatText(uiStrings.recording.discardElapsed, { duration: formatDuration(75) }));
  });

  it('kicks the uploader when the core has upload work', async () => {
    await renderSignedIn();
    ports.uploader.kick.mockClear();
    dispatch('mervalo://upload-work-ready', { sessionId: '6f1c2b1e-8a43-4c1e-9d7a-2b5f0e3c4d11', meetingId: null, queueCount: 1 });
    expect(ports.uploader.kick).toHaveBeenCalledTimes(1);
  });
});

describe('incoming links', () => {
  const GET_CURRENT = 'plugin:deep-link|get_current';
  const base64url = (value: object) => btoa(JSON.stringify(value)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  const tokenLinkFor = (sub: string, email: string) =>
    `mervalo://open-app#access_token=${base64url({ alg: 'none' })}.${base64url({ sub, email })}.sig&refresh_token=refresh-${sub}`;

  it('reads the links the application was opened with once, however the user moves between pages', async () => {
    await renderSignedIn();
    await waitFor(() => expect(shell.commands()).toContain(GET_CURRENT));
    act(() => screen.getByRole('link', { name: uiStrings.nav.home }).click());
    act(() => screen.getByRole('link', { name: uiStrings.nav.entities }).click());
    expect(path).toBe('/entities');
    await act(() => new Promise((resolve) => setTimeout(resolve, 200)));
    expect(shell.commands().filter((name) => name === GET_CURRENT)).toHaveLength(1);
  });

  it('closes the account-switch question that the loss of the session answered', async () => {
    await renderSignedIn();
    await waitFor(() => expect(shell.commands()).toContain(GET_CURRENT));
    dispatch('deep-link://new-url', [tokenLinkFor('user-2', 'bob@example.test')]);
    await screen.findByText(uiStrings.auth.accountSwitchTitle);
    // The question and the account it names stand in one paragraph, without a paragraph inside it.
    expect(screen.getByText('bob@example.test').closest('.kit-dialog-text')).not.toBeNull();
    expect(document.querySelector('p p')).toBeNull();
    act(() => authStore.setState({ session: null }));
    await waitFor(() => expect(screen.queryByText(uiStrings.auth.accountSwitchTitle)).toBeNull());
  });

  it("declines a question's link when a newer link's question replaces it", async () => {
    const diagnostics = vi.spyOn(console, 'error').mockImplementation(() => {});
    const declined = () => diagnostics.mock.calls.filter(([line]) => String(line).includes('deep_link_account_switch accepted=false'));
    await renderSignedIn();
    await waitFor(() => expect(shell.commands()).toContain(GET_CURRENT));
    dispatch('deep-link://new-url', [tokenLinkFor('user-2', 'bob@example.test')]);
    await screen.findByText('bob@example.test');
    dispatch('deep-link://new-url', [tokenLinkFor('user-3', 'carol@example.test')]);
    await screen.findByText('carol@example.test');
    await waitFor(() => expect(declined()).toHaveLength(1));
    expect(screen.queryByText('bob@example.test')).toBeNull();
  });
});

describe('the signed-in layout', () => {
  it.each([
    { toast: 'discarded', text: uiStrings.recording.discardedToast },
    { toast: 'duration_capped', text: 'הגענו למגבלת 5 שעות. התיעוד נשמר ומתחיל עיבוד.' },
  ] as const)('shows the recording store\'s $toast notice and clears it when dismissed', async ({ toast, text }) => {
    await renderSignedIn();
    // The toast would dismiss itself after a few seconds, which a loaded machine can spend before
    // the press: its clock stands still here.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      act(() => ports.recording.getState().showToast(toast));
      screen.getByText(text);
      act(() => screen.getByRole('button', { name: uiStrings.common.dismiss }).click());
      expect(ports.recording.getState().lastToast).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    { why: 'one unsent recording', status: { unsent: 1 }, state: 'recording', title: uiStrings.errors.unsentRecording, body: uiStrings.errors.unsentRecordingBody },
    { why: 'two unsent recordings', status: { unsent: 2 }, state: 'recording', title: uiStrings.errors.unsentRecordings, body: uiStrings.errors.unsentRecordingsBody },
    { why: 'offline while recording', status: { online: false, unsent: 2 }, state: 'recording', title: uiStrings.errors.offline, body: uiStrings.errors.offlineRecording },
    { why: 'offline while paused', status: { online: false }, state: 'paused', title: uiStrings.errors.offline, body: uiStrings.errors.offlineBody },
  ] as const)('follows the uploader: $why', async ({ status, state, title, body }) => {
    Object.assign(ports.uploaderStatus, status);
    ports.recording.setState({ snapshot: recordingSnapshot({ state }) });
    await renderSignedIn();
    await screen.findByText(title);
    screen.getByText(body);
  });

  it.each([
    { operator: true, shown: true },
    { operator: false, shown: false },
  ])('an operator account ($operator) shows the operator link: $shown', async ({ operator, shown }) => {
    authStore.setState({ me: { is_operator: operator } as AccountState });
    render(
      <MemoryRouter>
        <AppShell />
      </MemoryRouter>,
    );
    expect(screen.queryByRole('link', { name: uiStrings.nav.admin }) !== null).toBe(shown);
  });

  it('checks the connection once signed in, and every minute and on focus while it is blocked', async () => {
    try {
      await renderSignedIn();
      expect(connectivityCheckStub).toHaveBeenCalledTimes(1);
      vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
      act(() => connectivityStore.setState({ state: 'blocked' }));
      act(() => vi.advanceTimersByTime(60_000));
      expect(connectivityCheckStub).toHaveBeenCalledTimes(2);
      act(() => window.dispatchEvent(new Event('focus')));
      expect(connectivityCheckStub).toHaveBeenCalledTimes(3);
    } finally {
      vi.useRealTimers();
    }
  });
});
