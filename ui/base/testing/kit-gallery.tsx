// Every component of the interface kit on one page, for the browser tests' screenshots.
import '../styles/global.css';
import '../kit/kit.css';
import { Inbox, Mic } from 'lucide-react';
import { createRoot } from 'react-dom/client';
import { ActionsMenu } from '../kit/actions-menu';
import { Alert } from '../kit/alert';
import { AppLogo } from '../kit/app-logo';
import { Button } from '../kit/button';
import { Card } from '../kit/card';
import { ConfirmDialog } from '../kit/confirm-dialog';
import { EmptyState } from '../kit/empty-state';
import { ErrorState } from '../kit/error-state';
import { Field } from '../kit/field';
import { IconButton } from '../kit/icon-button';
import { LevelMeter } from '../kit/level-meter';
import { LiveAnnouncer } from '../kit/live-announcer';
import { LoadingState } from '../kit/loading-state';
import { LtrNumber } from '../kit/ltr-number';
import { PageHeader } from '../kit/page-header';
import { Select } from '../kit/select';
import { StatusBadge } from '../kit/status-badge';
import { Switch } from '../kit/switch';
import { TextArea } from '../kit/text-area';
import { TextInput } from '../kit/text-input';
import { Toast } from '../kit/toast';
import { uiStrings } from '../strings/ui-strings';

const view = new URLSearchParams(window.location.search).get('view');
const noop = () => {};

function Gallery() {
  return (
    <div style={{ height: '100%', overflow: 'auto', padding: 24, boxSizing: 'border-box' }}>
      <PageHeader
        title={uiStrings.settings.title}
        subtitle={uiStrings.home.emptyBody}
        actions={<ActionsMenu items={[{ label: uiStrings.common.rename, action: noop }]} />}
      />
      <div style={{ display: 'grid', gridTemplateColumns: '1fr 1fr', gap: 16 }}>
        <Card>
          <div style={{ display: 'flex', gap: 12, alignItems: 'center', marginBottom: 12 }}>
            <AppLogo size={40} />
            <Button label={uiStrings.recording.start} variant="recording" icon={<Mic size={18} />} />
            <Button label={uiStrings.common.save} loading />
          </div>
          <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>
            <Button label={uiStrings.common.save} />
            <Button label={uiStrings.common.cancel} variant="secondary" />
            <Button label={uiStrings.common.learnMore} variant="text" />
            <Button label={uiStrings.common.delete} variant="destructive" />
            <IconButton label={uiStrings.common.search} icon={<Inbox size={20} />} tone="primary" />
          </div>
        </Card>
        <Card>
          <Field label={uiStrings.recording.meetingName} hint={uiStrings.settings.detection.hint} required>
            {(id, describedBy) => <TextInput id={id} aria-describedby={describedBy} defaultValue="פגישת צוות" />}
          </Field>
          <Field label={uiStrings.help.message} optional error={uiStrings.help.messageRequired}>
            {(id, describedBy) => <TextArea id={id} aria-describedby={describedBy} rows={2} />}
          </Field>
        </Card>
        <Card>
          <Select
            aria-label={uiStrings.settings.audio.microphone}
            defaultValue="a"
            options={[
              { value: 'a', label: uiStrings.settings.audio.systemDefault },
              { value: 'b', label: 'USB Microphone' },
            ]}
          />
          <Switch label={uiStrings.settings.general.autostart} hint={uiStrings.settings.general.autostartHint} checked onChange={noop} />
          <Switch label={uiStrings.settings.general.startMinimized} checked={false} onChange={noop} />
        </Card>
        <Card>
          <LevelMeter level={0.42} label={uiStrings.audioCheck.meterYou} />
          <LevelMeter level={0.02} label={uiStrings.audioCheck.meterOthers} silent />
          <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap', marginTop: 12 }}>
            {['ready', 'failed', 'recording', 'transcribing', 'deleted'].map((status) => (
              <StatusBadge key={status} status={status} />
            ))}
          </div>
          <p>
            {uiStrings.update.versionLabel} <LtrNumber>1.4.2</LtrNumber>
          </p>
        </Card>
        <Alert tone="info" title={uiStrings.errors.offline} body={uiStrings.errors.offlineBody} />
        <Alert tone="warning" body={uiStrings.recording.diskWarning} />
        <Alert tone="error" title={uiStrings.errors.filterBlocked} />
        <Alert tone="success" body={uiStrings.processing.readyNotice} />
        <EmptyState framed icon={<Inbox size={32} />} title={uiStrings.meetings.emptyTitle} body={uiStrings.meetings.emptyBody} />
        <ErrorState onRetry={noop} />
        <Card>
          <LoadingState />
        </Card>
      </div>
      <LiveAnnouncer message={uiStrings.a11y.recordingActive} />
      <Toast message={uiStrings.settings.logo.saved} onDismiss={noop} />
    </div>
  );
}

function Dialogs() {
  return (
    <>
      <Gallery />
      <ConfirmDialog
        open
        title={uiStrings.recording.discardConfirmTitle}
        body={uiStrings.recording.discardConfirmBody}
        confirmLabel={uiStrings.recording.discardConfirmAction}
        destructive
        onConfirm={noop}
        onCancel={noop}
      />
    </>
  );
}

createRoot(document.getElementById('root')!).render(view === 'dialog' ? <Dialogs /> : <Gallery />);
