// A watch for a fault of WebKit's media pipeline on PulseAudio: after a quick run of seeks its
// audio stream can be left corked, or writing where the audio server refuses its data, while the
// element still plays with its data at hand. The position then stands still for good, with no event
// to tell, and neither another seek nor a pause mends it; a new load does. So while the player
// plays, a position that stands still this long with data ahead is taken for that stall, for the
// player to load its media again. The watch can go once the web view no longer stalls so.

/** How often a playing player's position is looked at. */
export const STALL_CHECK_MS = 1000;
/**
 * Looks at one position before it counts as a stall: longer than an audio server that renders in
 * blocks of about two seconds (a virtual sink) can hold the position still between blocks.
 */
export const STALL_CHECKS = 4;
/** Seconds of data past the position that make standing still a stall, not a wait for data. */
const DATA_AHEAD_SECONDS = 1;

/** What the watch reads of the media element. */
export type WatchedMedia = Readonly<Pick<HTMLMediaElement, 'paused' | 'seeking' | 'ended' | 'duration' | 'buffered' | 'currentTime'>>;

function hasDataAhead(media: WatchedMedia): boolean {
  const position = media.currentTime;
  const wanted = Math.min(position + DATA_AHEAD_SECONDS, Number.isFinite(media.duration) ? media.duration : Infinity);
  for (let range = 0; range < media.buffered.length; range += 1) {
    if (media.buffered.start(range) <= position && media.buffered.end(range) >= wanted) return true;
  }
  return false;
}

/**
 * Watches a playing element until the returned function is called, and calls `onStall` with the
 * position each time the element has stood still there for the whole span.
 */
export function watchForStall(media: WatchedMedia, onStall: (position: number) => void): () => void {
  let position = media.currentTime;
  let stillChecks = 0;
  const timer = setInterval(() => {
    const moved = media.currentTime !== position;
    position = media.currentTime;
    if (moved || media.paused || media.seeking || media.ended || !hasDataAhead(media)) {
      stillChecks = 0;
      return;
    }
    stillChecks += 1;
    if (stillChecks < STALL_CHECKS) return;
    stillChecks = 0;
    onStall(position);
  }, STALL_CHECK_MS);
  return () => clearInterval(timer);
}
