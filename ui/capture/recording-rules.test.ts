import { describe, expect, it } from 'vitest';
import type { RecordingSnapshot } from '../base/bridge/records';
import { recordingSnapshot } from '../base/testing/recording-snapshot';
import {
  captureStateOf,
  elapsedRecordingSeconds,
  panelWarnings,
  recordedSecondsOf,
  suggestedMeetingTitle,
  systemSilenceWarning,
  widgetStateWord,
} from './recording-rules';

const STARTED = Date.parse('2026-12-16T10:00:00Z');

describe('suggestedMeetingTitle', () => {
  it.each([
    { why: 'a generic platform name', platform: 'zoom', title: 'Zoom Meeting', name: 'פגישת Zoom' },
    { why: 'no title at all', platform: 'teams', title: null, name: 'פגישת Teams' },
    { why: 'runs of blanks inside and around', platform: 'zoom', title: '  Weekly   sync ', name: 'Weekly sync' },
    { why: 'one character', platform: 'google_meet', title: 'x', name: 'פגישת Google Meet' },
    { why: 'a Meet code', platform: 'google_meet', title: 'abc-defg-hij', name: 'פגישת Google Meet' },
    { why: 'a Meet code in capitals', platform: 'google_meet', title: 'ABC-DEFG-HIJ', name: 'פגישת Google Meet' },
    { why: 'a code-like text of other lengths', platform: 'google_meet', title: 'abcd-efg-hij', name: 'abcd-efg-hij' },
    { why: 'the core\'s long Teams name', platform: 'teams', title: 'Microsoft Teams', name: 'פגישת Teams' },
    { why: 'a platform the interface does not know', platform: 'webex', title: null, name: 'פגישת Webex Meetings' },
    { why: 'a Hebrew meeting name', platform: 'zoom', title: 'סנכרון שבועי', name: 'סנכרון שבועי' },
  ])('$why gives "$name"', ({ platform, title, name }) => {
    expect(suggestedMeetingTitle({ platform, displayName: platform === 'webex' ? 'Webex Meetings' : 'X', suggestedTitle: title })).toBe(name);
  });
});

describe('elapsedRecordingSeconds', () => {
  it.each<{ why: string; snapshot: Partial<RecordingSnapshot> | null; now: number; seconds: number }>([
    { why: 'no snapshot', snapshot: null, now: STARTED, seconds: 0 },
    { why: '65.9 s with 5,000 ms paused', snapshot: { paused_total_ms: 5_000 }, now: STARTED + 65_900, seconds: 60 },
    {
      why: 'a pause that began 10 s ago stops the clock',
      snapshot: { state: 'paused', paused_at: '2026-12-16T10:01:00Z', paused_total_ms: 0 },
      now: STARTED + 70_000,
      seconds: 60,
    },
    { why: 'no start time falls back to the core\'s seconds', snapshot: { started_at: null, elapsed_seconds: 12.7 }, now: STARTED, seconds: 12 },
    { why: 'an unreadable start time falls back too', snapshot: { started_at: 'yesterday', elapsed_seconds: 3 }, now: STARTED, seconds: 3 },
    { why: 'a start in the future', snapshot: {}, now: STARTED - 5_000, seconds: 0 },
    { why: 'a negative pause total counts as none', snapshot: { paused_total_ms: -9_000 }, now: STARTED + 30_000, seconds: 30 },
  ])('$why: $seconds', ({ snapshot, now, seconds }) => {
    expect(elapsedRecordingSeconds(snapshot && recordingSnapshot(snapshot), now)).toBe(seconds);
  });

  it('counts written audio for the cap when the core reports it, else the clock', () => {
    expect(recordedSecondsOf(recordingSnapshot({ captured_seconds: 17_990 }), STARTED)).toBe(17_990);
    expect(recordedSecondsOf(recordingSnapshot({ captured_seconds: -4 }), STARTED)).toBe(0);
    expect(recordedSecondsOf(recordingSnapshot({ captured_seconds: Number.NaN }), STARTED + 17_989_000)).toBe(17_989);
  });
});

describe('captureStateOf', () => {
  const live = recordingSnapshot();
  it.each([
    { why: 'nothing seen', input: {}, view: 'idle' },
    { why: 'a live snapshot', input: { snapshot: live, captureState: 'recording' }, view: 'live' },
    { why: 'a stop under way keeps the snapshot on screen', input: { snapshot: live, stopping: true }, view: 'saving' },
    { why: 'the core finalising', input: { captureState: 'finalizing' }, view: 'saving' },
    { why: 'a discard outranks a stop', input: { stopping: true, discarding: true }, view: 'discarding' },
    { why: 'the core discarding', input: { captureState: 'discarding' }, view: 'discarding' },
    { why: 'a failed recording', input: { captureState: 'failed' }, view: 'idle' },
  ])('$why: $view', ({ input, view }) => {
    expect(captureStateOf({ snapshot: null, captureState: null, stopping: false, discarding: false, ...input })).toBe(view);
  });
});

describe('the widget\'s state word, most pressing first', () => {
  const writerDown = { writer_alive: false };
  it.each<{ why: string; fields: Partial<RecordingSnapshot>; word: string; tone: string }>([
    { why: 'all well', fields: {}, word: 'widgetActive', tone: 'recording' },
    { why: 'the writer stopped, over everything', fields: { ...writerDown, state: 'paused', system_capture_unavailable: true }, word: 'writerStoppedShort', tone: 'danger' },
    { why: 'chunks failing count as a stopped writer', fields: { chunks_failing: true }, word: 'writerStoppedShort', tone: 'danger' },
    { why: 'paused, over microphone only', fields: { state: 'paused', system_capture_unavailable: true }, word: 'widgetPaused', tone: 'warning' },
    { why: 'microphone only, over silence', fields: { system_capture_unavailable: true, microphone_silent_seconds: 90 }, word: 'micOnlyShort', tone: 'warning' },
    { why: 'a silent microphone, over silent system audio', fields: { source: 'zoom', microphone_silent_seconds: 46, system_silent_seconds: 500 }, word: 'noMicAudio', tone: 'warning' },
    { why: '45 silent seconds are not yet a warning', fields: { microphone_silent_seconds: 45 }, word: 'widgetActive', tone: 'recording' },
    { why: 'silent system audio in a Zoom meeting', fields: { source: 'zoom', system_silent_seconds: 120 }, word: 'noSystemAudio', tone: 'warning' },
  ])('$why', ({ fields, word, tone }) => {
    expect(widgetStateWord(recordingSnapshot(fields))).toEqual({ word, tone });
  });

  it.each([
    { source: 'zoom', seconds: 119, warns: false },
    { source: 'zoom', seconds: 120, warns: true },
    { source: 'teams', seconds: 600, warns: true },
    { source: 'manual', seconds: 600, warns: false },
    { source: 'import', seconds: 600, warns: false },
  ])('system silence: $source after $seconds s warns $warns', ({ source, seconds, warns }) => {
    expect(systemSilenceWarning(recordingSnapshot({ source, system_silent_seconds: seconds }))).toBe(warns);
  });
});

describe('the recording panel\'s notices, in order', () => {
  const everything: Partial<RecordingSnapshot> = {
    writer_alive: false,
    system_capture_unavailable: true,
    microphone_silent_seconds: 60,
    disk_warning: true,
  };
  it.each([
    { why: 'none', fields: {}, stopFailed: false, busy: false, device: null, shown: [] },
    {
      why: 'all of them',
      fields: everything,
      stopFailed: true,
      busy: false,
      device: 'changed',
      shown: ['stopFailed', 'writerStopped', 'micOnly', 'silence', 'device', 'disk'],
    },
    { why: 'a stop under way keeps only the device and disk notices', fields: everything, stopFailed: true, busy: true, device: 'recovering', shown: ['device', 'disk'] },
    { why: 'silence alone', fields: { source: 'teams', system_silent_seconds: 130 }, stopFailed: false, busy: false, device: null, shown: ['silence'] },
  ] as const)('$why', ({ fields, stopFailed, busy, device, shown }) => {
    expect(panelWarnings({ snapshot: recordingSnapshot(fields), stopFailed, busy, deviceNotice: device })).toEqual(shown);
  });
});
