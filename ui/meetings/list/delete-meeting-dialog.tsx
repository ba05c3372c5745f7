// The question before a meeting is deleted; a meeting still marked as recording gets a sterner warning.
import { ConfirmDialog } from '../../base/kit/confirm-dialog';
import { uiStrings } from '../../base/strings/ui-strings';

export interface DeleteMeetingDialogProps {
  open: boolean;
  status: string;
  deleting: boolean;
  onConfirm(): void;
  onCancel(): void;
}

export function DeleteMeetingDialog({ open, status, deleting, onConfirm, onCancel }: DeleteMeetingDialogProps) {
  const texts = uiStrings.meetingDetail;
  return (
    <ConfirmDialog
      open={open}
      title={texts.deleteTitle}
      body={status === 'recording' ? texts.deleteRecordingBody : texts.deleteBody}
      confirmLabel={texts.deleteConfirm}
      destructive
      loading={deleting}
      onConfirm={onConfirm}
      onCancel={onCancel}
    />
  );
}
