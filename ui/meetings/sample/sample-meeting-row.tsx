// The sample meeting as an extra row of the home table.
import { useNavigate } from 'react-router';
import { ActionsMenu } from '../../base/kit/actions-menu';
import { StatusBadge } from '../../base/kit/status-badge';
import { formatDuration } from '../../base/strings/format';
import { uiStrings } from '../../base/strings/ui-strings';
import { openingCell, rowClickOpens } from '../list/row-opening';
import { SAMPLE_MEETING } from './sample-meeting';

export const SAMPLE_MEETING_ROUTE = '/sample-meeting';

export function SampleMeetingRow({ onHide }: { onHide(): void }) {
  const navigate = useNavigate();
  const open = () => navigate(SAMPLE_MEETING_ROUTE);
  const cell = openingCell(open);
  const texts = uiStrings.sampleMeeting;
  return (
    <tr className="meeting-row meeting-row-sample" onClick={(event) => rowClickOpens(event) && open()}>
      <td className="meeting-cell-title">
        <button type="button" className="sample-title" onClick={open}>
          {SAMPLE_MEETING.title}
        </button>
      </td>
      <td {...cell}>{texts.entity}</td>
      <td {...cell}>{texts.date}</td>
      <td {...cell} className="meeting-cell-number">
        {formatDuration(SAMPLE_MEETING.durationSeconds)}
      </td>
      <td {...cell}>{texts.source}</td>
      <td {...cell}>
        <StatusBadge status="ready" />
      </td>
      <td className="meeting-cell-actions">
        <ActionsMenu
          items={[
            { label: uiStrings.common.open, action: open },
            { label: texts.hide, action: onHide },
          ]}
        />
      </td>
    </tr>
  );
}
