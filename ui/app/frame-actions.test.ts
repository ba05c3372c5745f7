import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type FakeFramePorts, plugFakeFramePorts } from '../capture/testing';
import { type FakeShell, installFakeShell } from '../base/testing/fake-shell';
import { recordingSnapshot } from '../base/testing/recording-snapshot';
import { createFrameActions, type FinishReason } from './frame-actions';
import { framePorts } from '../capture/frame-ports';

const MEETING_ID = '0b7d3a52-1f6e-4c8a-8f3b-5d2e9a1c7b44';

let shell: FakeShell;
let ports: FakeFramePorts;
let navigate: ReturnType<typeof vi.fn<(path: string) => void>>;
let closeMeetingEndedPrompt: ReturnType<typeof vi.fn<() => void>>;

const actions = () => createFrameActions({ ports: framePorts, navigate, closeMeetingEndedPrompt });
const logged = () => vi.mocked(console.info).mock.calls.map(([line]) => String(line));

beforeEach(() => {
  vi.spyOn(console, 'info').mockImplementation(() => {});
  shell = installFakeShell('main');
  ports = plugFakeFramePorts();
  ports.recording.setState({ snapshot: recordingSnapshot() });
  navigate = vi.fn<(path: string) => void>();
  closeMeetingEndedPrompt = vi.fn<() => void>();
});

afterEach(() => {
  ports.restore();
  shell.uninstall();
  vi.restoreAllMocks();
});

describe('finishActiveRecording', () => {
  it.each([
    { reason: 'meeting_ended', meetingId: MEETING_ID, toast: null, home: true, event: 'meeting_end_prompt_confirmed' },
    { reason: 'meeting_ended', meetingId: null, toast: null, home: false, event: 'meeting_end_prompt_confirmed' },
    { reason: 'duration_cap', meetingId: MEETING_ID, toast: 'duration_capped', home: true, event: null },
    { reason: 'duration_cap', meetingId: null, toast: 'duration_capped', home: false, event: null },
  ] as const)('for $reason with meeting $meetingId: toast $toast, home $home', async ({ reason, meetingId, toast, home, event }) => {
    ports.stopOutcome = { meetingId, sessionId: null, durationSeconds: 60 };
    const finishing = actions().finishActiveRecording(reason as FinishReason);
    expect(closeMeetingEndedPrompt).toHaveBeenCalled();
    ports.settleStop();
    await finishing;
    expect(ports.recording.getState().lastToast).toBe(toast);
    expect(navigate.mock.calls).toEqual(home ? [['/']] : []);
    expect(shell.commands().includes('show_main_window')).toBe(home);
    expect(logged().some((line) => line.includes('analytics meeting_end_prompt_confirmed'))).toBe(event !== null);
  });

  it('a stop that fails shows no cap notice, and nothing comes forward', async () => {
    ports.stopOutcome = null;
    const finishing = actions().finishActiveRecording('duration_cap');
    ports.settleStop();
    await finishing;
    expect(ports.recording.getState().lastToast).toBeNull();
    expect(navigate).not.toHaveBeenCalled();
  });
});

describe('keeping the recording at the meeting-ended prompt', () => {
  it('closes the prompt and tells the core, ignoring a failure of the core', () => {
    shell.fail('dismiss_meeting_ended', 'internal');
    actions().keepRecording();
    expect(closeMeetingEndedPrompt).toHaveBeenCalled();
    expect(shell.commands()).toContain('dismiss_meeting_ended');
    expect(logged().some((line) => line.includes('analytics meeting_end_prompt_dismissed'))).toBe(true);
  });
});
