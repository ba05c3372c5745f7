// The capture views over this page's real recording store, with the core played at the shell's wire.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { framePorts } from '../capture/frame-ports';
import type { RecordingSnapshot } from '../base/bridge/records';
import { uiStrings } from '../base/strings/ui-strings';
import { type FakeShell, installFakeShell } from '../base/testing/fake-shell';
import { recordingSnapshot } from '../base/testing/recording-snapshot';
import { DetectionPromptModal } from '../capture/detection-prompt';
import { DiscardRecordingDialog } from '../capture/discard-recording-dialog';
import { RecordingPanel } from '../capture/recording-panel';
import { INITIAL_RECORDING_FIELDS, type RecordingStore } from '../capture/recording-store';
import { WidgetApp } from './widget-app';
import { createWidgetRecordingStore } from './widget-window';

const texts = uiStrings.recording;
let shell: FakeShell;
let store: () => RecordingStore;

function renderPage(view: ReactNode) {
  return render(
    <QueryClientProvider client={new QueryClient()}>
      <MemoryRouter>{view}</MemoryRouter>
    </QueryClientProvider>,
  );
}

/** The core reports this snapshot from now on, and the store has taken it in. */
async function coreReports(fields: Partial<RecordingSnapshot>) {
  const snapshot = recordingSnapshot(fields);
  shell.answer('recording_snapshot', snapshot);
  await act(() => store().getState().poll());
  return snapshot;
}

const emitted = (event: string) => shell.posted.filter((m) => m.cmd === 'plugin:event|emit' && m.args.event === event).map((m) => m.args.payload);

beforeEach(() => {
  store = () => framePorts.recording;
  vi.spyOn(console, 'info').mockImplementation(() => {});
  shell = installFakeShell('main');
  shell.answer('start_recording', '6f1c2b1e-8a43-4c1e-9d7a-2b5f0e3c4d11');
  shell.answer('stop_recording', { session_id: 's', meeting_id: null, duration_seconds: 1, chunk_count: 0, upload_handoff: null });
});

afterEach(() => {
  store().getState().stopPolling();
  store().setState(INITIAL_RECORDING_FIELDS);
  shell.uninstall();
  vi.useRealTimers();
});

describe('the detection prompt', () => {
  const candidate = { platform: 'teams', displayName: 'Microsoft Teams', source: 'teams', suggestedTitle: null, mode: 'ask' as const, countdownSeconds: 0 };

  it('stores the automatic mode before the recording starts when asked to remember', async () => {
    store().setState({ candidate });
    renderPage(<DetectionPromptModal />);
    fireEvent.click(screen.getByRole('checkbox', { name: /Teams/ }));
    fireEvent.click(screen.getByRole('button', { name: uiStrings.detectionPrompt.start }));
    await waitFor(() => expect(shell.commands()).toContain('start_recording'));
    const commands = shell.commands();
    expect(commands.indexOf('set_detection_mode')).toBeLessThan(commands.indexOf('start_recording'));
    expect(shell.posted.find((m) => m.cmd === 'set_detection_mode')?.args).toEqual({ platform: 'teams', mode: 'automatic' });
    const request = shell.posted.find((m) => m.cmd === 'start_recording')?.args.request;
    expect(request).toMatchObject({ title: 'פגישת Teams', source: 'teams', detected_platform: 'teams' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('starts without storing a mode when not asked to remember, and dismisses on Escape', async () => {
    store().setState({ candidate });
    renderPage(<DetectionPromptModal />);
    fireEvent.keyDown(document, { key: 'Escape' });
    await waitFor(() => expect(shell.commands()).toContain('dismiss_candidate'));
    expect(shell.commands()).not.toContain('set_detection_mode');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('hides the choice during a countdown, whose button cancels', () => {
    store().setState({ candidate: { ...candidate, mode: 'automatic', countdownSeconds: 5 }, countdown: 5 });
    renderPage(<DetectionPromptModal />);
    expect(screen.queryByRole('checkbox')).toBeNull();
    expect(screen.getByText('התיעוד יתחיל בעוד 5 שניות')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: uiStrings.detectionPrompt.countdownCancel }));
    expect(store().getState()).toMatchObject({ candidate: null, countdown: null });
  });

  it.each([
    { suggestedTitle: 'Weekly sync', details: 'Weekly sync' },
    { suggestedTitle: null, details: 'Microsoft Teams' },
  ])('names the meeting $details in its details', ({ suggestedTitle, details }) => {
    store().setState({ candidate: { ...candidate, suggestedTitle } });
    renderPage(<DetectionPromptModal />);
    const label = screen.getByText(uiStrings.detectionPrompt.meetingDetails);
    expect(label.nextElementSibling?.textContent).toBe(details);
  });

  it('shows why a start failed and stays open', async () => {
    shell.fail('start_recording', 'microphone_denied');
    store().setState({ candidate });
    renderPage(<DetectionPromptModal />);
    fireEvent.click(screen.getByRole('button', { name: uiStrings.detectionPrompt.start }));
    await screen.findByText(uiStrings.onboarding.microphone.denied);
    expect(screen.getByRole('dialog')).toBeTruthy();
  });
});

describe('the discard confirmation', () => {
  it('keeps the recording when Enter is pressed right after it opens', async () => {
    await coreReports({});
    const onClose = vi.fn();
    renderPage(<DiscardRecordingDialog open onClose={onClose} elapsedSeconds={90} source="indicator" />);
    const keep = screen.getByRole('button', { name: texts.discardKeepRecording });
    expect(document.activeElement).toBe(keep);
    // A browser turns Enter on a focused submit button into the form's submission.
    fireEvent.submit(document.getElementById(keep.getAttribute('form') ?? '') as HTMLFormElement);
    expect(onClose).toHaveBeenCalled();
    expect(shell.commands()).not.toContain('discard_recording');
  });

  it.each([
    { after: 'recording' as const, still: 'the recording goes on' },
    { after: 'idle' as const, still: 'the recording has ended all the same' },
  ])('stays open with the failure when the core cannot discard and $still', async ({ after }) => {
    await coreReports({});
    shell.fail('discard_recording', 'internal');
    shell.answer('recording_snapshot', recordingSnapshot({ state: after }));
    const onClose = vi.fn();
    renderPage(<DiscardRecordingDialog open onClose={onClose} elapsedSeconds={90} />);
    fireEvent.click(screen.getByRole('button', { name: texts.discardConfirmAction }));
    await screen.findByText(texts.discardFailed);
    expect(onClose).not.toHaveBeenCalled();
  });

  it('closes by itself when the recording is stopped elsewhere', async () => {
    await coreReports({});
    const onClose = vi.fn();
    renderPage(<DiscardRecordingDialog open onClose={onClose} elapsedSeconds={90} />);
    await act(() => store().getState().stop());
    expect(onClose).toHaveBeenCalled();
  });
});

describe('the recording panel', () => {
  it('shows a device change for 8 seconds, and again after a recovery', async () => {
    vi.useFakeTimers();
    const base = recordingSnapshot();
    const view = renderPage(<RecordingPanel snapshot={base} onRequestDiscard={() => {}} />);
    const show = (fields: Partial<RecordingSnapshot>) => view.rerender(
      <QueryClientProvider client={new QueryClient()}>
        <MemoryRouter>
          <RecordingPanel snapshot={{ ...base, ...fields }} onRequestDiscard={() => {}} />
        </MemoryRouter>
      </QueryClientProvider>,
    );
    show({ audio_device_changed: true });
    expect(screen.getByText(texts.deviceChanged)).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(7_900));
    expect(screen.queryByText(texts.deviceChanged)).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(screen.queryByText(texts.deviceChanged)).toBeNull();
    show({ audio_device_changed: true, audio_device_recovering: true });
    expect(screen.getByText(texts.deviceRecovering)).toBeTruthy();
    show({ audio_device_changed: true, audio_device_recovering: false });
    expect(screen.getByText(texts.deviceChanged)).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(8_000));
    expect(screen.queryByText(texts.deviceChanged)).toBeNull();
  });

  it('asks for a discard with the clock and the pause', async () => {
    const onRequestDiscard = vi.fn();
    const snapshot = recordingSnapshot({ state: 'paused', paused_at: '2026-12-16T10:01:15Z', paused_total_ms: 0 });
    renderPage(<RecordingPanel snapshot={snapshot} onRequestDiscard={onRequestDiscard} />);
    fireEvent.click(screen.getByRole('button', { name: texts.moreActions }));
    fireEvent.click(screen.getByRole('menuitem', { name: texts.discardRecording }));
    expect(onRequestDiscard).toHaveBeenCalledWith({ elapsedSeconds: 75, wasPaused: true });
    expect(document.querySelector('.recording-panel-state')?.textContent).toBe(texts.paused);
  });
});

describe('the widget', () => {
  beforeEach(() => {
    shell.uninstall();
    shell = installFakeShell('widget');
    // The widget's page has a recording store of its own.
    const widgetStore = createWidgetRecordingStore();
    store = () => widgetStore;
    shell.answer('stop_recording', { session_id: 's', meeting_id: 'meeting-1', duration_seconds: 1, chunk_count: 0, upload_handoff: null });
  });

  const sizes = () => shell.posted.filter((m) => m.cmd === 'plugin:window|set_size').map((m) => m.args.value);

  it('counts, minimises and comes back, and refuses to minimise while audio is not saved', async () => {
    shell.answer('recording_snapshot', recordingSnapshot());
    render(<WidgetApp recording={store()} />);
    await screen.findByText(texts.widgetActive);
    expect(sizes()).toEqual([{ width: 338, height: 150 }]);
    fireEvent.click(screen.getByRole('button', { name: texts.minimizeWidget }));
    expect(sizes().at(-1)).toEqual({ width: 196, height: 84 });
    fireEvent.click(screen.getByRole('button', { name: texts.openFull }));
    expect(sizes().at(-1)).toEqual({ width: 338, height: 150 });
    await coreReports({ writer_alive: false });
    expect(screen.getByText(texts.writerStoppedWidget)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: texts.minimizeWidget }));
    expect(sizes().at(-1)).toEqual({ width: 338, height: 150 });
  });

  it('reads the recording again when the shell reports the window active', async () => {
    shell.answer('recording_snapshot', recordingSnapshot({ state: 'idle', session_id: null }));
    render(<WidgetApp recording={store()} />);
    await waitFor(() => expect(store().getState().captureState).toBe('idle'));
    shell.answer('recording_snapshot', recordingSnapshot());
    act(() => shell.dispatch('mervalo://window-focused'));
    await screen.findByText(texts.widgetActive);
  });

  it('asks the main window for a discard, and keeps recording', async () => {
    shell.answer('recording_snapshot', recordingSnapshot({ state: 'paused', paused_at: '2026-12-16T10:01:00Z' }));
    render(<WidgetApp recording={store()} />);
    fireEvent.click(await screen.findByRole('button', { name: texts.moreActions }));
    fireEvent.click(screen.getByRole('menuitem', { name: texts.discardRecording }));
    await waitFor(() => expect(emitted('mervalo://widget-discard-requested')).toEqual([{ elapsedSeconds: 60, wasPaused: true }]));
    expect(shell.commands()).toContain('show_main_window');
    expect(shell.commands()).not.toContain('discard_recording');
  });

  it.each([
    { seconds: 17_989, stops: false },
    { seconds: 17_990, stops: true },
  ])('at $seconds recorded seconds stops for the cap: $stops', async ({ seconds, stops }) => {
    shell.answer('recording_snapshot', recordingSnapshot({ captured_seconds: seconds }));
    render(<WidgetApp recording={store()} />);
    if (!stops) {
      await screen.findByText(texts.widgetActive);
      await act(() => store().getState().poll());
      expect(shell.commands()).not.toContain('stop_recording');
      return;
    }
    await waitFor(() => expect(emitted('mervalo://recording-stopped')).toEqual([{ meetingId: 'meeting-1' }]));
    expect(shell.commands().filter((cmd) => cmd === 'stop_recording')).toHaveLength(1);
    expect(emitted('mervalo://recording-capped')).toEqual([{ reason: 'duration_cap' }]);
  });
});
