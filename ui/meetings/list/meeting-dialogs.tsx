// The dialogs that a meeting's row in a list and the meeting's own page both open on the meeting:
// deleting it and choosing its person or company.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import type { ShowToast } from '../../base/kit/toast';
import { uiStrings } from '../../base/strings/ui-strings';
import type { Meeting } from '../../base/api/records';
import { AssignEntityDialog } from '../entities/assign-entity-dialog';
import { deleteMeeting } from './delete-meeting';
import { DeleteMeetingDialog } from './delete-meeting-dialog';

/** The dialog shown on the meeting, if any. */
export type MeetingDialog = 'delete' | 'entity' | null;

export interface MeetingDialogsProps {
  meeting: Pick<Meeting, 'id' | 'status' | 'entity'>;
  shown: MeetingDialog;
  onClose(): void;
  showToast: ShowToast;
  /** Runs as soon as the service has deleted the meeting. */
  onDeleted?(): void;
}

export function MeetingDialogs({ meeting, shown, onClose, showToast, onDeleted }: MeetingDialogsProps) {
  const cache = useQueryClient();
  const [deleting, setDeleting] = useState(false);

  const confirmDelete = async () => {
    setDeleting(true);
    try {
      await deleteMeeting(cache, meeting.id);
      onDeleted?.();
    } catch {
      showToast(uiStrings.meetingDetail.deleteFailed, 'error');
    } finally {
      setDeleting(false);
      onClose();
    }
  };

  return (
    <>
      <AssignEntityDialog
        open={shown === 'entity'}
        meetingId={meeting.id}
        currentEntity={meeting.entity}
        onClose={onClose}
        onError={(message) => showToast(message, 'error')}
      />
      <DeleteMeetingDialog open={shown === 'delete'} status={meeting.status} deleting={deleting} onConfirm={() => void confirmDelete()} onCancel={onClose} />
    </>
  );
}
