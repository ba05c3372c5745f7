// Where the player reads a meeting's recording from: the core hands a short recording over inline
// and leaves a longer one in its playback folder, which the shell serves under its asset scheme.
import { wavObjectUrl } from '../../capture/audio-bytes';
import type { PlaybackAudio } from '../../shell/bridge/records';
import { assetUrl } from '../../shell/bridge/shell';

export interface PlaybackSource {
  url: string;
  /** The URL is an object URL of the page's own, to be released when it is no longer played. */
  ownsObjectUrl: boolean;
}

export function playbackSourceOf(audio: PlaybackAudio): PlaybackSource {
  if (audio.wav_base64) return { url: wavObjectUrl(audio.wav_base64), ownsObjectUrl: true };
  return { url: assetUrl(audio.path), ownsObjectUrl: false };
}

export function releasePlaybackSource(source: PlaybackSource | null): void {
  if (source?.ownsObjectUrl) URL.revokeObjectURL(source.url);
}

export const PLAYBACK_RATES = [0.75, 1, 1.25, 1.5, 2] as const;
export const SKIP_SECONDS = 10;
export const ARROW_SEEK_SECONDS = 5;
export const VOLUME_STEP = 0.05;

export const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** Keys typed into these reach the field, not the player. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName);
}
