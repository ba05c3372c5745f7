// The preview bench of the application's dialogs: one button per dialog, each opening the real
// dialog with fixed sample content. Every button inside a preview only closes it: nothing is saved,
// started or sent from here. Dialogs whose opening itself acts (a recording's or the store's) are
// drawn from their views; the others run as they are, behind a guard that turns every press into
// closing.
import { type ReactNode, type SyntheticEvent, useState } from 'react';
import { DetectionPromptView } from '../capture/detection-prompt';
import { DiscardRecordingView } from '../capture/discard-recording-dialog';
import { MeetingEndedPrompt } from '../capture/meeting-ended-prompt';
import { NewRecordingView } from '../capture/new-recording-dialog';
import { QuitConfirmation } from './frame-overlays';
import { DeleteLocalAudioDialog } from './settings/privacy-card';
import { ConfirmDialog } from '../base/kit/confirm-dialog';
import { formatText } from '../base/strings/format';
import { MandatoryUpdateDialogView } from './update/mandatory-update-dialog';
import { UpdateAvailableDialog } from './update/update-available-dialog';
import { UNAVAILABLE_STORE_STATUS } from '../update/update-rules';
import type { ManualUpdatePolicy } from '../base/api/records';
import { uiStrings } from '../base/strings/ui-strings';
import { RenameMeetingView } from '../meetings/detail/rename-meeting-dialog';
import { CreateEntityDialog } from '../meetings/entities/create-entity-dialog';
import { MergeEntitiesDialog } from '../meetings/entities/merge-entities-dialog';
import { RenameEntityDialog } from '../meetings/entities/rename-entity-dialog';
import { sampleEntity } from '../meetings/entities/sample-entity';
import { ExportDialog } from '../meetings/exports/export-dialog';
import { DeleteMeetingDialog } from '../meetings/list/delete-meeting-dialog';
import { ProcessingBusyView } from '../meetings/list/processing-busy-dialog';
import { DisplayNamePrompt } from '../onboarding/display-name-prompt';
import { SpeakerRenameDialog } from '../meetings/transcript/speaker-rename-dialog';
import { type BenchEntry, PreviewBench } from '../admin/preview-bench';
import { RecoveryPreviewDialog } from './recovery-preview-dialog';

const SAMPLE_TITLE = 'פגישת צוות שבועית';
const SAMPLE_MEETING_ID = '00000000-0000-4000-8000-000000000001';
const labels = uiStrings.stats.dialogs;
const ignore = () => {};

const SAMPLE_PERSON = sampleEntity('00000000-0000-4000-8000-000000000011', 'דנה לוי', { meeting_count: 3 });
const SAMPLE_SHORT_NAME = sampleEntity('00000000-0000-4000-8000-000000000012', 'דנה', { meeting_count: 3 });

const SAMPLE_UPDATE: ManualUpdatePolicy = {
  update_available: true,
  target_version: '0.1.36',
  title: uiStrings.update.availableTitle,
  body: 'הגרסה החדשה מהירה יותר בהעלאת הקלטות.\nהיא גם מתקנת את התצוגה של תמלולים ארוכים.',
  download_url: 'https://apps.microsoft.com/detail/mervalo',
  active: true,
};

/** Turns every press on a button inside the preview into closing it, and keeps its forms from submitting. */
function PressesClose({ close, children }: { close: () => void; children: ReactNode }) {
  const closeInstead = (event: SyntheticEvent) => {
    event.preventDefault();
    event.stopPropagation();
    close();
  };
  return (
    <div
      className="operator-preview-guard"
      onClickCapture={(event) => event.target instanceof Element && event.target.closest('button') && closeInstead(event)}
      onSubmitCapture={closeInstead}
    >
      {children}
    </div>
  );
}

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
  { name: 'displayName', label: labels.displayName, render: (close) => <DisplayNamePrompt open onClose={close} /> },
  {
    name: 'manualUpdate',
    label: labels.manualUpdate,
    render: (close) => <UpdateAvailableDialog open policy={SAMPLE_UPDATE} inPlace={false} recording={false} onDismiss={close} />,
  },
  {
    name: 'manualUpdateInPlace',
    label: labels.manualUpdateInPlace,
    render: (close) => <UpdateAvailableDialog open policy={SAMPLE_UPDATE} inPlace recording={false} onDismiss={close} />,
  },
  {
    name: 'storeUpdateRequired',
    label: labels.storeUpdateRequired,
    render: (close) => (
      <MandatoryUpdateDialogView
        mode="required"
        status={{ ...UNAVAILABLE_STORE_STATUS, phase: 'needs_user', available: true, mandatory: true, silentAllowed: false, targetVersion: '0.1.46.0' }}
        message={null}
        userInstalling={false}
        postponable={false}
        onInstall={close}
        onOpenStore={close}
        onPostpone={close}
        onRestart={close}
      />
    ),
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
  { name: 'export', label: labels.export, render: (close) => <ExportDialog open meetingId={SAMPLE_MEETING_ID} meetingTitle={SAMPLE_TITLE} onClose={close} showToast={ignore} /> },
  {
    name: 'deleteMeeting',
    label: labels.deleteMeeting,
    render: (close) => <DeleteMeetingDialog open status="ready" deleting={false} onConfirm={close} onCancel={close} />,
  },
  { name: 'recovery', label: labels.recovery, render: (close) => <RecoveryPreviewDialog startedAt="12:04" savedSeconds={327} onClose={close} /> },
  {
    name: 'speakerRename',
    label: labels.speakerRename,
    render: (close) => (
      <SpeakerRenameDialog open isLocal={false} initialName="דובר 1" saving={false} error={null} onClose={close} onClearError={ignore} onSave={close} />
    ),
  },
  { name: 'entityCreate', label: labels.entityCreate, render: (close) => <CreateEntityDialog open onClose={close} /> },
  { name: 'entityRename', label: labels.entityRename, render: (close) => <RenameEntityDialog entity={SAMPLE_PERSON} onClose={close} showToast={ignore} /> },
  {
    name: 'entityDelete',
    label: labels.entityDelete,
    render: (close) => (
      <ConfirmDialog
        open
        title={formatText(uiStrings.entities.deleteTitle, { name: SAMPLE_PERSON.name })}
        body={uiStrings.entities.deleteBody}
        confirmLabel={uiStrings.common.delete}
        destructive
        onConfirm={close}
        onCancel={close}
      />
    ),
  },
  {
    name: 'entityMerge',
    label: labels.entityMerge,
    render: (close) => <MergeEntitiesDialog source={SAMPLE_SHORT_NAME} entities={[SAMPLE_PERSON, SAMPLE_SHORT_NAME]} onClose={close} showToast={ignore} />,
  },
  {
    name: 'deleteLocalAudio',
    label: labels.deleteLocalAudio,
    render: (close) => <DeleteLocalAudioDialog open deleting={false} onConfirm={close} onCancel={close} />,
  },
];

export function DialogPreviews() {
  const [shown, setShown] = useState<string | null>(null);
  const close = () => setShown(null);
  const stats = uiStrings.stats;
  return (
    <PreviewBench title={stats.dialogsTitle} subtitle={stats.dialogsSubtitle} entries={PREVIEWS} onOpen={setShown}>
      {shown && <PressesClose close={close}>{PREVIEWS.find((preview) => preview.name === shown)?.render(close)}</PressesClose>}
    </PreviewBench>
  );
}
