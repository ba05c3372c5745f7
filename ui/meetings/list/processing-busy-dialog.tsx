// Opening a meeting that is still being processed: what is going on, and the way to follow it.
import { useNavigate } from 'react-router';
import { Button } from '../../base/kit/button';
import { Modal } from '../../base/kit/modal';
import { uiStrings } from '../../base/strings/ui-strings';
import { processingRoute } from '../cache/meeting-status';

/** The dialog as drawn; the caller decides where following the processing leads. */
export function ProcessingBusyView({ open, onTrack, onClose }: { open: boolean; onTrack(): void; onClose(): void }) {
  const texts = uiStrings.meetingDetail;
  return (
    <Modal
      open={open}
      title={texts.processingBusyTitle}
      onClose={onClose}
      body={
        <p className="kit-dialog-text">
          {texts.processingBusyBody}
          <br />
          {texts.processingBusyFollowup}
        </p>
      }
      footer={
        <>
          <Button label={texts.processingBusyTrack} onClick={onTrack} />
          <Button variant="secondary" label={uiStrings.common.ok} onClick={onClose} />
        </>
      }
    />
  );
}

export function ProcessingBusyDialog({ open, meetingId, onClose }: { open: boolean; meetingId: string; onClose(): void }) {
  const navigate = useNavigate();
  const track = () => {
    onClose();
    navigate(processingRoute(meetingId));
  };
  return <ProcessingBusyView open={open} onTrack={track} onClose={onClose} />;
}
