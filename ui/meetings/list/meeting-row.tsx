// One meeting in a table: its title (renamed in place), person or company, date, length, source
// and status, and its actions.
import { useQueryClient } from '@tanstack/react-query';
import { Pencil } from 'lucide-react';
import { useState } from 'react';
import { useNavigate } from 'react-router';
import { useStore } from 'zustand';
import { framePorts } from '../../capture';
import { ActionsMenu } from '../../base/kit/actions-menu';
import { IconButton } from '../../base/kit/icon-button';
import { StatusBadge } from '../../base/kit/status-badge';
import type { ShowToast } from '../../base/kit/toast';
import { formatDate, formatDuration, lookupByCode } from '../../base/strings/format';
import { uiStrings } from '../../base/strings/ui-strings';
import type { Meeting } from '../../base/api/records';
import { useFinalizeRejection } from '../cache/finalize-rejections';
import { isInFlightStatus, meetingDetailRoute, meetingRoute, processingRoute } from '../cache/meeting-status';
import { HeldMeetingBadge } from '../processing/held-meeting';
import { EntityLabel } from './entity-label';
import { InlineTitle } from './inline-title';
import { type MeetingDialog, MeetingDialogs } from './meeting-dialogs';
import { ProcessingBusyDialog } from './processing-busy-dialog';
import { renameMeeting } from './rename-meeting';
import { openingCell, rowClickOpens } from './row-opening';

/** The meeting being recorded on this computer right now. */
export function useIsLiveRecording(meeting: Pick<Meeting, 'id' | 'status'>): boolean {
  const liveMeetingId = useStore(framePorts.recording, (state) => state.snapshot?.meeting_id ?? null);
  return meeting.status === 'recording' && liveMeetingId === meeting.id;
}

/** The status a row shows: the service still says "recording" of a recording paused here. */
function useShownStatus(meeting: Pick<Meeting, 'status'>, live: boolean): string {
  const paused = useStore(framePorts.recording, (state) => state.snapshot?.state === 'paused');
  return live && paused ? 'paused' : meeting.status;
}

export function MeetingRow({ meeting, showToast }: { meeting: Meeting; showToast: ShowToast }) {
  const navigate = useNavigate();
  const cache = useQueryClient();
  const live = useIsLiveRecording(meeting);
  const held = useFinalizeRejection(meeting.id, meeting.status, meeting.error_code);
  const [busyOpen, setBusyOpen] = useState(false);
  const [dialog, setDialog] = useState<MeetingDialog>(null);
  const shownStatus = useShownStatus(meeting, live);
  const texts = uiStrings.meetingDetail;

  let open: (() => void) | null;
  if (held) open = () => navigate(processingRoute(meeting.id));
  else if (live) open = null;
  else if (isInFlightStatus(meeting.status)) open = () => setBusyOpen(true);
  else open = () => navigate(meetingRoute(meeting.id, meeting.status));

  const rename = (title: string) =>
    renameMeeting(cache, meeting.id, title).catch(() => showToast(texts.titleUpdateFailed, 'error'));

  const cell = openingCell(live ? null : open);
  return (
    <tr className="meeting-row" data-live={live || undefined} onClick={(event) => open && rowClickOpens(event) && open()}>
      <td className="meeting-cell-title">
        <InlineTitle title={meeting.title} disabled={live} onSave={rename} />
      </td>
      <td>
        <span className="entity-chip">
          {meeting.entity ? <EntityLabel entity={meeting.entity} /> : <span className="meeting-cell-muted">{texts.unassigned}</span>}
          <IconButton label={texts.editAssociation} icon={<Pencil size={16} />} onClick={() => setDialog('entity')} />
        </span>
      </td>
      <td {...cell}>{formatDate(meeting.started_at)}</td>
      <td {...cell} className="meeting-cell-number">
        {meeting.status === 'recording' ? null : formatDuration(meeting.duration_seconds)}
      </td>
      <td {...cell}>{lookupByCode(uiStrings.meetingSource, meeting.source) ?? meeting.source}</td>
      <td {...cell} className="meeting-cell-status">
        {held ? <HeldMeetingBadge code={held} /> : <StatusBadge status={shownStatus} errorCode={meeting.error_code} />}
      </td>
      <td className="meeting-cell-actions">
        {!live && (
          <ActionsMenu
            items={[
              { label: uiStrings.common.open, action: () => navigate(meetingDetailRoute(meeting.id)) },
              { label: uiStrings.common.delete, action: () => setDialog('delete'), destructive: true },
            ]}
          />
        )}
        <MeetingDialogs meeting={meeting} shown={dialog} onClose={() => setDialog(null)} showToast={showToast} />
        <ProcessingBusyDialog open={busyOpen} meetingId={meeting.id} onClose={() => setBusyOpen(false)} />
      </td>
    </tr>
  );
}
