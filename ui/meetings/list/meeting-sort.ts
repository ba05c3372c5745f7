// The home table's own order of the rows it loaded: by title or by date, either way.
import type { Meeting } from '../../base/api/records';
import { uiStrings } from '../../base/strings/ui-strings';

export type SortColumn = 'date' | 'title';
export type SortDirection = 'asc' | 'desc';

export interface MeetingSort {
  column: SortColumn;
  direction: SortDirection;
}

export const INITIAL_SORT: MeetingSort = { column: 'date', direction: 'desc' };

const hebrew = new Intl.Collator('he');
const shownTitle = (meeting: Meeting) => meeting.title || uiStrings.meetings.untitled;

export function sortMeetings(meetings: readonly Meeting[], { column, direction }: MeetingSort): Meeting[] {
  const sign = direction === 'asc' ? 1 : -1;
  const compare =
    column === 'title'
      ? (a: Meeting, b: Meeting) => hebrew.compare(shownTitle(a), shownTitle(b))
      : (a: Meeting, b: Meeting) => Date.parse(a.started_at) - Date.parse(b.started_at);
  return [...meetings].sort((a, b) => sign * compare(a, b));
}

/** The active column flips its direction; the other column starts ascending for titles, newest first for dates. */
export function nextSort(current: MeetingSort, clicked: SortColumn): MeetingSort {
  if (clicked === current.column) return { column: clicked, direction: current.direction === 'asc' ? 'desc' : 'asc' };
  return { column: clicked, direction: clicked === 'title' ? 'asc' : 'desc' };
}
