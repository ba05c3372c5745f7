// The player's pieces that hold no state: when a load failed for want of audio, how its stream is
// let go or started afresh, and which keys are the player's.
import { bridgeErrorCode } from '../../base/bridge/errors';

/** The core has no chunks of the meeting on this computer, or none it could decode. */
export const hasNoLocalAudio = (error: unknown) => ['not_found', 'encoder_failure'].includes(bridgeErrorCode(error));

/**
 * Lets go of what the web view holds for an element's media: without this the element's stream on
 * the audio server stays open after the page leaves, one more for every visit.
 */
export function closeMedia(element: HTMLMediaElement): void {
  element.pause();
  element.removeAttribute('src');
  element.load();
}

/**
 * Plays an element's media again from `position` on a new media pipeline, with a new stream on the
 * audio server: what mends a stream left corked or refused by the server (`watchForStall`).
 */
export function restartMedia(element: HTMLMediaElement, position: number): Promise<void> {
  element.load();
  // Before the media's metadata is in, the position set is where the new load starts playing.
  element.currentTime = position;
  return element.play();
}

/** A start refused because a pause or a new load came meanwhile: no failure. */
export const isAbortedStart = (error: unknown) => error instanceof DOMException && error.name === 'AbortError';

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

const PRESSED_BY_SPACE = 'button, a[href], summary, [role="button"], [role="tab"], [role="menuitem"], [role="menuitemradio"], [role="checkbox"], [role="switch"], [role="option"]';

/** Space on a focused control presses that control, not the player. */
export function isPressedBySpace(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(PRESSED_BY_SPACE) !== null;
}
