// Whether the user has hidden the sample meeting: a per-user setting of the core on the desktop, the
// page's storage in a browser. Its value is the time of hiding.
import { useEffect, useState } from 'react';
import { bridge } from '../../base/bridge/bridge';
import { isDesktop } from '../../base/bridge/shell';

const hiddenKey = (userId: string) => `sample_meeting_hidden:${userId}`;

/** A failed read counts as not hidden. */
export async function isSampleMeetingHidden(userId: string): Promise<boolean> {
  try {
    const value = isDesktop() ? await bridge.getSetting(hiddenKey(userId)) : localStorage.getItem(hiddenKey(userId));
    return Boolean(value);
  } catch {
    return false;
  }
}

/** A failed write is ignored: the row is hidden for this session either way. */
export async function hideSampleMeeting(userId: string): Promise<void> {
  const now = new Date().toISOString();
  try {
    if (isDesktop()) await bridge.setSetting(hiddenKey(userId), now);
    else localStorage.setItem(hiddenKey(userId), now);
  } catch {
    // Nothing to tell the user: the choice only lives until the next start.
  }
}

export interface SampleRowInput {
  /** The hidden flag has been read; until then the row stays away rather than flicker. */
  flagRead: boolean;
  hidden: boolean;
  filtered: boolean;
  listLoaded: boolean;
  meetingCount: number;
}

/** Where the sample row stands in the home table: alone above the empty state, or after the meetings. */
export function sampleRowPlacement({ flagRead, hidden, filtered, listLoaded, meetingCount }: SampleRowInput): 'leading' | 'trailing' | null {
  if (!flagRead || hidden || filtered || !listLoaded) return null;
  return meetingCount === 0 ? 'leading' : 'trailing';
}

/** The user's hidden flag, read once per user; hiding takes effect at once and is stored after. */
export function useSampleMeetingHidden(userId: string | null): { flagRead: boolean; hidden: boolean; hide(): void } {
  const [state, setState] = useState<{ userId: string | null; hidden: boolean } | null>(null);
  useEffect(() => {
    if (userId === null) return;
    let current = true;
    void isSampleMeetingHidden(userId).then((hidden) => current && setState({ userId, hidden }));
    return () => {
      current = false;
    };
  }, [userId]);
  const read = state !== null && state.userId === userId;
  return {
    flagRead: read,
    hidden: read && state.hidden,
    hide: () => {
      if (userId === null) return;
      setState({ userId, hidden: true });
      void hideSampleMeeting(userId);
    },
  };
}
