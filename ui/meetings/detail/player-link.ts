// What the meeting page's audio player shares with the tabs above it: the time it stands at, which
// the transcript follows, and the requests to move it.
import { useCallback, useState } from 'react';

/** A request to move the player; the counter makes a repeated request for the same second count. */
export interface SeekRequest {
  seconds: number;
  counter: number;
}

export interface PlayerLink {
  /** Where the player stands, in seconds. */
  time: number;
  setTime(seconds: number): void;
  seek: SeekRequest | null;
  seekTo(seconds: number): void;
}

export function usePlayerLink(): PlayerLink {
  const [time, setTime] = useState(0);
  const [seek, setSeek] = useState<SeekRequest | null>(null);
  const seekTo = useCallback((seconds: number) => setSeek((last) => ({ seconds, counter: (last?.counter ?? 0) + 1 })), []);
  return { time, setTime, seek, seekTo };
}
