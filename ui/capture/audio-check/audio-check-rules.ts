// The numbers and small decisions of the audio check: how long each channel is listened to, when a
// level counts as sound, how a level shows on a meter, and when the home screen offers the check.
import type { CaptureChannel } from '../../base/bridge/records';

/** A channel passes when its peak is a finite number above this; the probe also stops early above it. */
export const PASS_LEVEL = 0.01;

/** After a passed microphone test the system test waits this long, so the user sees the success. */
export const PAUSE_BEFORE_SYSTEM_TEST_MS = 1_200;

export interface ListeningPlan {
  seconds: number;
  hintAfterMs: number;
}

/** The system sound on a Mac comes through screen capture, which is slower to start than a monitor stream. */
export function listeningPlan(channel: CaptureChannel, mac: boolean): ListeningPlan {
  if (channel === 'microphone') return { seconds: 12, hintAfterMs: 3_000 };
  return mac ? { seconds: 15, hintAfterMs: 5_000 } : { seconds: 6, hintAfterMs: 3_000 };
}

export function isSound(level: number): boolean {
  return Number.isFinite(level) && level > PASS_LEVEL;
}

/** Quiet speech peaks low, so the meter follows the square root and stops at 0.72, a full bar. */
export function meterLevel(level: number): number {
  if (!Number.isFinite(level) || level <= 0) return 0;
  return Math.min(0.72, 0.7 * Math.sqrt(level));
}

export type AudioCheckStatus =
  | 'shown'
  | 'started'
  | 'skipped'
  | 'closed'
  | 'mic_ok'
  | 'mic_fail'
  | 'system_ok'
  | 'system_fail'
  | 'permission_opened';

export type AudioCheckClosing = 'done' | 'dismissed';

/** The stored setting that remembers how the home screen's card was closed. */
export const AUDIO_CHECK_SETTING = 'onboarding.audio_check';

/**
 * The home screen offers the check until its card was closed once, and only to users who have
 * not recorded a meeting yet (imported ones do not count). Meetings still loading: not yet.
 */
export function showAudioCheckCard(stored: string | null | undefined, meetings: readonly { source?: string | null }[] | undefined): boolean {
  if (stored || meetings === undefined) return false;
  return meetings.every((meeting) => meeting.source === 'import');
}
