// The table of meetings: sortable title and date columns, the rows, and optional rows and content
// around them. Its content is masked from the optional analytics service's recordings.
import { ArrowDown, ArrowUp } from 'lucide-react';
import type { ReactNode } from 'react';
import { uiStrings } from '../../base/strings/ui-strings';
import type { Meeting } from '../../base/api/records';
import type { ShowToast } from '../../base/kit/toast';
import { MeetingRow } from './meeting-row';
import type { MeetingSort, SortColumn } from './meeting-sort';

export interface MeetingsTableProps {
  meetings: readonly Meeting[];
  sort: MeetingSort;
  onSortChange(column: SortColumn): void;
  showToast: ShowToast;
  leadingRow?: ReactNode;
  trailingRow?: ReactNode;
  empty?: ReactNode;
}

function SortHeader({ column, label, sort, onSortChange }: { column: SortColumn; label: string; sort: MeetingSort; onSortChange(column: SortColumn): void }) {
  const active = sort.column === column;
  const Arrow = sort.direction === 'asc' ? ArrowUp : ArrowDown;
  return (
    <th scope="col" aria-sort={active ? (sort.direction === 'asc' ? 'ascending' : 'descending') : undefined}>
      <button type="button" className="meetings-sort" data-active={active || undefined} onClick={() => onSortChange(column)}>
        {label}
        {active && <Arrow size={14} aria-hidden="true" />}
      </button>
    </th>
  );
}

export function MeetingsTable({ meetings, sort, onSortChange, showToast, leadingRow, trailingRow, empty }: MeetingsTableProps) {
  const columns = uiStrings.meetings.columns;
  return (
    // Laid out left to right so that its scroll bar stands at the window's edge, like the page's own.
    <div className="meetings-table-scroll" dir="ltr" data-clarity-mask="True">
      <table className="meetings-table" dir="rtl">
        <thead>
          <tr>
            <SortHeader column="title" label={columns.title} sort={sort} onSortChange={onSortChange} />
            <th scope="col">{columns.entity}</th>
            <SortHeader column="date" label={columns.date} sort={sort} onSortChange={onSortChange} />
            <th scope="col">{columns.duration}</th>
            <th scope="col">{columns.source}</th>
            <th scope="col">{columns.status}</th>
            <th scope="col">
              <span className="kit-visually-hidden">{uiStrings.common.actions}</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {leadingRow}
          {meetings.map((meeting) => (
            <MeetingRow key={meeting.id} meeting={meeting} showToast={showToast} />
          ))}
          {trailingRow}
        </tbody>
      </table>
      {empty && (
        <div className="meetings-table-empty" dir="rtl">
          {empty}
        </div>
      )}
    </div>
  );
}
