import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RecoverableSession } from '../base/bridge/records';
import { type FakeShell, installFakeShell } from '../base/testing/fake-shell';
import { recoverInterruptedSessions } from './crash-recovery';

const LIVE = '11111111-1111-4111-8111-111111111111';
const EMPTY = '22222222-2222-4222-8222-222222222222';
const WITH_MEETING = '33333333-3333-4333-8333-333333333333';
const WITHOUT_MEETING = '44444444-4444-4444-8444-444444444444';
const MEETING = '55555555-5555-4555-8555-555555555555';

function recoverable(id: string, validChunks: number, serverMeetingId: string | null = null, keyMismatch = false): RecoverableSession {
  return {
    session: {
      id,
      server_meeting_id: serverMeetingId,
      state: 'recording',
      title: '',
      source: 'manual',
      entity_id: null,
      started_monotonic_ns: 0,
      started_wall_time: '2026-01-01T09:00:00Z',
      ended_wall_time: null,
      recovered: false,
    },
    chunks: [],
    valid_chunks: validChunks,
    corrupt_chunks: 0,
    duration_seconds: validChunks * 8,
    channels: ['microphone'],
    key_mismatch: keyMismatch,
  };
}

let shell: FakeShell;
const context = { liveSessionId: () => LIVE, markMeetingProcessing: vi.fn(), kickUploader: vi.fn() };

beforeEach(() => {
  shell = installFakeShell('main');
  context.markMeetingProcessing.mockReset();
  context.kickUploader.mockReset();
});

afterEach(() => shell.uninstall());

const handled = () => shell.posted.filter(({ cmd }) => cmd !== 'find_recoverable_sessions').map(({ cmd, args }) => [cmd, args.sessionId]);

describe('recoverInterruptedSessions', () => {
  it('recovers sessions with audio, deletes empty ones and leaves the live one alone', async () => {
    shell.answer('find_recoverable_sessions', [
      recoverable(LIVE, 4),
      recoverable(WITH_MEETING, 8, MEETING),
      recoverable(EMPTY, 0),
      recoverable(WITHOUT_MEETING, 2),
    ]);
    shell.answer('recover_session', 2);
    await recoverInterruptedSessions(context);
    expect(handled()).toEqual([
      ['recover_session', WITH_MEETING],
      ['discard_session', EMPTY],
      ['recover_session', WITHOUT_MEETING],
    ]);
    expect(context.markMeetingProcessing.mock.calls).toEqual([[MEETING]]);
    expect(context.kickUploader).toHaveBeenCalledTimes(2);
  });

  it("leaves a recording that this computer's key does not open as it is, and counts it", async () => {
    shell.answer('find_recoverable_sessions', [recoverable(EMPTY, 0, MEETING, true), recoverable(WITHOUT_MEETING, 2)]);
    shell.answer('recover_session', 0);
    await expect(recoverInterruptedSessions(context)).resolves.toEqual({ keyMismatched: 1 });
    expect(handled()).toEqual([['recover_session', WITHOUT_MEETING]]);
  });

  it('stops at the first failure and leaves the rest for the next run', async () => {
    shell.answer('find_recoverable_sessions', [recoverable(WITH_MEETING, 8, MEETING), recoverable(WITHOUT_MEETING, 2)]);
    shell.fail('recover_session', 'internal', 'disk');
    await expect(recoverInterruptedSessions(context)).rejects.toMatchObject({ code: 'internal' });
    expect(handled()).toEqual([['recover_session', WITH_MEETING]]);
    expect(context.kickUploader).not.toHaveBeenCalled();
  });
});
