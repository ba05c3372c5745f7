// The preview bench of the application's dialogs: one button per dialog, each opening the real
// dialog with fixed sample content. Every button inside a preview only closes it: nothing is saved,
// started or sent from here.
import { type ReactNode, useState } from 'react';
import { DetectionPromptView } from '../../capture/detection-prompt';
import { DiscardRecordingView } from '../../capture/discard-recording-dialog';
import { MeetingEndedPrompt } from '../../capture/meeting-ended-prompt';
import { NewRecordingView } from '../../capture/new-recording-dialog';
import { QuitConfirmation } from '../../shell/app/frame-overlays';
import { uiStrings } from '../../shell/strings/ui-strings';
import { RenameMeetingView } from '../detail/rename-meeting-dialog';
import { DeleteMeetingDialog } from '../list/delete-meeting-dialog';
import { ProcessingBusyView } from '../list/processing-busy-dialog';
import { type BenchEntry, PreviewBench } from './preview-bench';
import { RecoveryPreviewDialog } from './recovery-preview-dialog';

const SAMPLE_TITLE = 'פגישת צוות שבועית';
const labels = uiStrings.stats.dialogs;

function DetectionPreview({ close }: { close: () => void }) {
  const [remember, setRemember] = useState(true);
  return (
    <DetectionPromptView
      candidate={{ platform: 'zoom', displayName: 'Zoom', suggestedTitle: SAMPLE_TITLE }}
      countdown={null}
      remember={remember}
      onRememberChange={setRemember}
      starting={false}
      errorCode={null}
      onStart={close}
      onDismiss={close}
    />
  );
}

function NewRecordingPreview({ close }: { close: () => void }) {
  const [name, setName] = useState('');
  const [entityId, setEntityId] = useState('');
  return (
    <NewRecordingView
      open
      name={name}
      onNameChange={setName}
      entityId={entityId}
      onEntityChange={setEntityId}
      entities={[]}
      entitiesLoading={false}
      starting={false}
      errorCode={null}
      onSubmit={(event) => {
        event.preventDefault();
        close();
      }}
      onClose={close}
    />
  );
}

function RenamePreview({ close }: { close: () => void }) {
  const [title, setTitle] = useState(SAMPLE_TITLE);
  return <RenameMeetingView open title={title} onTitleChange={setTitle} failed={false} saving={false} onSave={close} onClose={close} />;
}

interface Preview extends BenchEntry<string> {
  render: (close: () => void) => ReactNode;
}

const PREVIEWS: Preview[] = [
  { name: 'detection', label: labels.detection, render: (close) => <DetectionPreview close={close} /> },
  {
    name: 'meetingEnded',
    label: labels.meetingEnded,
    render: (close) => <MeetingEndedPrompt open finishing={false} onFinish={close} onKeepRecording={close} />,
  },
  { name: 'start', label: labels.startRecording, render: (close) => <NewRecordingPreview close={close} /> },
  {
    name: 'discard',
    label: labels.discard,
    render: (close) => <DiscardRecordingView open elapsedSeconds={327} discarding={false} failed={false} onDiscard={close} onKeep={close} />,
  },
  {
    name: 'processingBusy',
    label: labels.processingBusy,
    render: (close) => <ProcessingBusyView open onTrack={close} onClose={close} />,
  },
  {
    name: 'quit',
    label: labels.quit,
    render: (close) => <QuitConfirmation state={{ open: true, kind: 'idle', quitting: false }} onConfirm={close} onCancel={close} />,
  },
  { name: 'rename', label: labels.rename, render: (close) => <RenamePreview close={close} /> },
  {
    name: 'deleteMeeting',
    label: labels.deleteMeeting,
    render: (close) => <DeleteMeetingDialog open status="ready" deleting={false} onConfirm={close} onCancel={close} />,
  },
  { name: 'recovery', label: labels.recovery, render: (close) => <RecoveryPreviewDialog startedAt="12:04" savedSeconds={327} onClose={close} /> },
];

export function DialogPreviews() {
  const [shown, setShown] = useState<string | null>(null);
  const close = () => setShown(null);
  const stats = uiStrings.stats;
  return (
    <PreviewBench title={stats.dialogsTitle} subtitle={stats.dialogsSubtitle} entries={PREVIEWS} onOpen={setShown}>
      {PREVIEWS.find((preview) => preview.name === shown)?.render(close)}
    </PreviewBench>
  );
}
