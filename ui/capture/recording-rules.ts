// The rules every recording view reads the core's snapshot by: which view state it is in, whether
// audio is still being saved, which warnings apply, the live clock and the name a detected meeting
// is recorded under.
import type { RecordingSnapshot } from '../base/bridge/records';
import { formatText } from '../base/strings/format';
import { uiStrings } from '../base/strings/ui-strings';

/** The view state of every recording screen. */
export type CaptureView = 'idle' | 'live' | 'saving' | 'discarding';

/** A snapshot worth showing: one whose recording runs or is paused. */
export function liveSnapshotOf(snapshot: RecordingSnapshot | null | undefined): RecordingSnapshot | null {
  return snapshot && (snapshot.state === 'recording' || snapshot.state === 'paused') ? snapshot : null;
}

export interface CaptureStateInput {
  snapshot: RecordingSnapshot | null;
  captureState: string | null;
  stopping: boolean;
  discarding: boolean;
}

export function captureStateOf({ snapshot, captureState, stopping, discarding }: CaptureStateInput): CaptureView {
  if (discarding || captureState === 'discarding') return 'discarding';
  if (stopping || captureState === 'finalizing' || captureState === 'finalized') return 'saving';
  return snapshot !== null ? 'live' : 'idle';
}

/** Audio is no longer being saved to disk. */
export function writerStopped(snapshot: RecordingSnapshot): boolean {
  return !snapshot.writer_alive || snapshot.chunks_failing;
}

const MIC_SILENCE_WARNING_AFTER_SECONDS = 45;
const SYSTEM_SILENCE_WARNING_FROM_SECONDS = 120;
/** Only meetings on a call platform are expected to play the other side's voice. */
const CALL_SOURCES = new Set(['zoom', 'google_meet', 'teams']);

export function micSilenceWarning(snapshot: RecordingSnapshot): boolean {
  return snapshot.microphone_silent_seconds > MIC_SILENCE_WARNING_AFTER_SECONDS;
}

export function systemSilenceWarning(snapshot: RecordingSnapshot): boolean {
  return (
    CALL_SOURCES.has(snapshot.source ?? '') &&
    snapshot.system_silent_seconds >= SYSTEM_SILENCE_WARNING_FROM_SECONDS &&
    !snapshot.system_capture_unavailable
  );
}

function dateMs(text: string | null | undefined): number | null {
  if (!text) return null;
  const ms = Date.parse(text);
  return Number.isNaN(ms) ? null : ms;
}

/** The live clock of a recording in whole seconds: wall time since the start less the time paused. */
export function elapsedRecordingSeconds(snapshot: RecordingSnapshot | null | undefined, nowMs: number): number {
  if (!snapshot) return 0;
  const startedAt = dateMs(snapshot.started_at);
  if (startedAt === null) return Math.max(0, Math.floor(snapshot.elapsed_seconds ?? 0));
  let paused = Math.max(0, snapshot.paused_total_ms ?? 0);
  const pausedAt = dateMs(snapshot.paused_at);
  if (snapshot.state === 'paused' && pausedAt !== null) paused += Math.max(0, nowMs - pausedAt);
  return Math.max(0, Math.floor((nowMs - startedAt - paused) / 1000));
}

/** How long a recording has run: its written audio when the core reports it, else the clock. */
export function recordedSecondsOf(snapshot: RecordingSnapshot, nowMs: number): number {
  const captured = snapshot.captured_seconds;
  return Number.isFinite(captured) ? Math.max(0, captured) : elapsedRecordingSeconds(snapshot, nowMs);
}

/** A detected meeting as the detection prompt shows it. */
export interface DetectionPrompt {
  platform: string;
  displayName: string;
  source: string;
  suggestedTitle: string | null;
  mode: 'ask' | 'automatic';
  countdownSeconds: number;
}

/** The interface's own short names of the platforms. */
export const PLATFORM_DISPLAY_NAMES: Readonly<Record<string, string>> = {
  zoom: 'Zoom',
  google_meet: 'Google Meet',
  teams: 'Teams',
};

/** Names that say only which platform a meeting is on, never a meeting's own name. */
const GENERIC_MEETING_NAMES = new Set(['zoom', 'zoom meeting', 'zoom webinar', 'meet', 'google meet', 'teams', 'microsoft teams']);

/** A Google Meet code such as "abc-defg-hij". */
const MEETING_CODE = /^[a-z]{3}-[a-z]{4}-[a-z]{3}$/i;

/** The name a recording of a detected meeting is given. */
export function suggestedMeetingTitle(prompt: Pick<DetectionPrompt, 'platform' | 'displayName' | 'suggestedTitle'>): string {
  const title = (prompt.suggestedTitle ?? '').replace(/\s+/g, ' ').trim();
  if (title.length >= 2 && !GENERIC_MEETING_NAMES.has(title.toLowerCase()) && !MEETING_CODE.test(title)) return title;
  return formatText(uiStrings.detectionPrompt.defaultTitle, { platform: PLATFORM_DISPLAY_NAMES[prompt.platform] ?? prompt.displayName });
}

/** Which silence the views warn about: the microphone's first, then the computer's sound. */
export function silenceWarningOf(snapshot: RecordingSnapshot): { channel: 'microphone' | 'system'; seconds: number } | null {
  if (micSilenceWarning(snapshot)) return { channel: 'microphone', seconds: snapshot.microphone_silent_seconds };
  if (systemSilenceWarning(snapshot)) return { channel: 'system', seconds: snapshot.system_silent_seconds };
  return null;
}

export type StateTone = 'danger' | 'warning' | 'recording';

export interface WidgetStateWord {
  word: 'writerStoppedShort' | 'widgetPaused' | 'micOnlyShort' | 'noMicAudio' | 'noSystemAudio' | 'widgetActive';
  tone: StateTone;
}

/** The widget's state word: the most pressing condition of a live recording. */
export function widgetStateWord(snapshot: RecordingSnapshot): WidgetStateWord {
  if (writerStopped(snapshot)) return { word: 'writerStoppedShort', tone: 'danger' };
  if (snapshot.state === 'paused') return { word: 'widgetPaused', tone: 'warning' };
  if (snapshot.system_capture_unavailable) return { word: 'micOnlyShort', tone: 'warning' };
  if (micSilenceWarning(snapshot)) return { word: 'noMicAudio', tone: 'warning' };
  if (systemSilenceWarning(snapshot)) return { word: 'noSystemAudio', tone: 'warning' };
  return { word: 'widgetActive', tone: 'recording' };
}

export type DeviceNotice = 'recovering' | 'changed' | null;

export type PanelWarning = 'stopFailed' | 'writerStopped' | 'micOnly' | 'silence' | 'device' | 'disk';

export interface PanelWarningInput {
  snapshot: RecordingSnapshot;
  stopFailed: boolean;
  /** A stop or discard is under way. */
  busy: boolean;
  deviceNotice: DeviceNotice;
}

/** The recording panel's notices below its row, in the order they are shown. */
export function panelWarnings({ snapshot, stopFailed, busy, deviceNotice }: PanelWarningInput): PanelWarning[] {
  const shown: [PanelWarning, boolean][] = [
    ['stopFailed', stopFailed && !busy],
    ['writerStopped', writerStopped(snapshot) && !busy],
    ['micOnly', snapshot.system_capture_unavailable && !busy],
    ['silence', silenceWarningOf(snapshot) !== null && !busy],
    ['device', deviceNotice !== null],
    ['disk', snapshot.disk_warning],
  ];
  return shown.filter(([, show]) => show).map(([warning]) => warning);
}
