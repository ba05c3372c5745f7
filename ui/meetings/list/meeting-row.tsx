// One meeting in a table: its title (renamed in place), person or company, date, length, source
// and status, and its actions.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useNavigate } from 'react-router';
import { useStore } from 'zustand';
import { framePorts } from '../../shell/app/frame-ports';
import { ActionsMenu } from '../../shell/kit/actions-menu';
import { StatusBadge } from '../../shell/kit/status-badge';
import type { ShowToast } from '../../shell/kit/toast';
import { formatDate, formatDuration, lookupByCode } from '../../shell/strings/format';
import { uiStrings } from '../../shell/strings/ui-strings';
import { api } from '../api/api';
import type { Meeting } from '../api/records';
import { useFinalizeRejection } from '../cache/finalize-rejections';
import { invalidateMeetingQueries } from '../cache/meeting-cache';
import { isInFlightStatus, meetingDetailRoute, meetingRoute, processingRoute } from '../cache/meeting-status';
import { HeldMeetingBadge } from '../processing/held-meeting';
import { DeleteMeetingDialog } from './delete-meeting-dialog';
import { EntityLabel } from './entity-label';
import { InlineTitle } from './inline-title';
import { ProcessingBusyDialog } from './processing-busy-dialog';
import { renameMeeting } from './rename-meeting';
import { openingCell, rowClickOpens } from './row-opening';

/** The meeting being recorded on this computer right now. */
export function useIsLiveRecording(meeting: Pick<Meeting, 'id' | 'status'>): boolean {
  const liveMeetingId = useStore(framePorts.recording, (state) => state.snapshot?.meeting_id ?? null);
  return meeting.status === 'recording' && liveMeetingId === meeting.id;
}

export function MeetingRow({ meeting, showToast }: { meeting: Meeting; showToast: ShowToast }) {
  const navigate = useNavigate();
  const cache = useQueryClient();
  const live = useIsLiveRecording(meeting);
  const held = useFinalizeRejection(meeting.id, meeting.status, meeting.error_code);
  const [busyOpen, setBusyOpen] = useState(false);
  const [deleteOpen, setDeleteOpen] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const texts = uiStrings.meetingDetail;

  let open: (() => void) | null;
  if (held) open = () => navigate(processingRoute(meeting.id));
  else if (live) open = null;
  else if (isInFlightStatus(meeting.status)) open = () => setBusyOpen(true);
  else open = () => navigate(meetingRoute(meeting.id, meeting.status));

  const rename = (title: string) =>
    renameMeeting(cache, meeting.id, title).catch(() => showToast(texts.titleUpdateFailed, 'error'));

  const confirmDelete = async () => {
    setDeleting(true);
    try {
      await api.deleteMeeting(meeting.id);
      void invalidateMeetingQueries(meeting.id, cache);
    } catch {
      showToast(texts.deleteFailed, 'error');
    } finally {
      setDeleting(false);
      setDeleteOpen(false);
    }
  };

  const cell = openingCell(live ? null : open);
  return (
    <tr className="meeting-row" data-live={live || undefined} onClick={(event) => open && rowClickOpens(event) && open()}>
      <td className="meeting-cell-title">
        <InlineTitle title={meeting.title} disabled={live} onSave={rename} />
      </td>
      <td>{meeting.entity ? <EntityLabel entity={meeting.entity} /> : <span className="meeting-cell-muted">{texts.unassigned}</span>}</td>
      <td {...cell}>{formatDate(meeting.started_at)}</td>
      <td {...cell} className="meeting-cell-number">
        {meeting.status === 'recording' ? null : formatDuration(meeting.duration_seconds)}
      </td>
      <td {...cell}>{lookupByCode(uiStrings.meetingSource, meeting.source) ?? meeting.source}</td>
      <td {...cell}>{held ? <HeldMeetingBadge code={held} /> : <StatusBadge status={meeting.status} errorCode={meeting.error_code} />}</td>
      <td className="meeting-cell-actions">
        {!live && (
          <ActionsMenu
            items={[
              { label: uiStrings.common.open, action: () => navigate(meetingDetailRoute(meeting.id)) },
              { label: uiStrings.common.delete, action: () => setDeleteOpen(true), destructive: true },
            ]}
          />
        )}
        <ProcessingBusyDialog open={busyOpen} meetingId={meeting.id} onClose={() => setBusyOpen(false)} />
        <DeleteMeetingDialog
          open={deleteOpen}
          status={meeting.status}
          deleting={deleting}
          onConfirm={() => void confirmDelete()}
          onCancel={() => setDeleteOpen(false)}
        />
      </td>
    </tr>
  );
}
