// The Privacy card: how much room the local recordings take, and deleting them all.
import { useEffect, useState } from 'react';
import { bridge } from '../../base/bridge/bridge';
import { buildSettings } from '../../base/bridge/build-settings';
import { isDesktop } from '../../base/bridge/shell';
import { Alert } from '../../base/kit/alert';
import { Button } from '../../base/kit/button';
import { Card } from '../../base/kit/card';
import { ConfirmDialog } from '../../base/kit/confirm-dialog';
import { LtrNumber } from '../../base/kit/ltr-number';
import { formatBytes, formatText } from '../../base/strings/format';
import { uiStrings } from '../../base/strings/ui-strings';
import type { SettingsReport } from '../../base/kit/settings-report';

const texts = uiStrings.settings.privacy;

/** Deleting every local recording at once ships switched off; a build turns it on with "true". */
export function localAudioDeletionOffered(): boolean {
  return buildSettings.LOCAL_AUDIO_DELETION_ENABLED === 'true';
}

function useStorageUsage(): [number | null, () => Promise<void>] {
  const [usage, setUsage] = useState<number | null>(null);
  const read = async () => {
    if (!isDesktop()) return;
    setUsage(await bridge.localStorageUsage());
  };
  useEffect(() => {
    read().catch(() => {});
  }, []);
  return [usage, read];
}

function useDiscardCleanupPending(): boolean {
  const [pending, setPending] = useState(false);
  useEffect(() => {
    if (!isDesktop()) return;
    let mounted = true;
    bridge
      .pendingDiscardTombstones(1)
      .then((tombstones) => mounted && setPending(tombstones.length > 0))
      .catch(() => {});
    return () => {
      mounted = false;
    };
  }, []);
  return pending;
}

interface DeleteLocalAudioDialogProps {
  open: boolean;
  deleting: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

/** The confirmation before every local recording is deleted. */
export function DeleteLocalAudioDialog({ open, deleting, onConfirm, onCancel }: DeleteLocalAudioDialogProps) {
  return (
    <ConfirmDialog
      open={open}
      destructive
      title={texts.deleteNowTitle}
      body={texts.deleteNowConfirm}
      confirmLabel={texts.deleteNowAction}
      loading={deleting}
      onConfirm={onConfirm}
      onCancel={onCancel}
    />
  );
}

export function PrivacyCard({ report }: { report: SettingsReport }) {
  const [usage, readUsage] = useStorageUsage();
  const cleanupPending = useDiscardCleanupPending();
  const [confirming, setConfirming] = useState(false);
  const [deleting, setDeleting] = useState(false);

  const deleteAll = async () => {
    if (deleting) return;
    setDeleting(true);
    try {
      const { skipped } = await bridge.deleteAllLocalAudio();
      setConfirming(false);
      await readUsage().catch(() => {});
      report(skipped > 0 ? formatText(texts.deleteSkipped, { count: skipped }) : uiStrings.common.saved);
    } catch {
      setConfirming(false);
      report(texts.deleteFailed, 'error');
    } finally {
      setDeleting(false);
    }
  };

  return (
    <Card className="settings-card">
      <h2 className="settings-card-title">{uiStrings.settings.sections.privacy}</h2>
      {cleanupPending && <Alert tone="warning" body={uiStrings.recording.discardCleanupPending} />}
      <p className="settings-row-label">
        {texts.usedSpace}: <LtrNumber>{usage === null ? '-' : formatBytes(usage)}</LtrNumber>
      </p>
      <p className="settings-hint">{texts.keepLocalAudioHint}</p>
      <p className="settings-muted">{texts.cloudRetention}</p>
      {localAudioDeletionOffered() && (
        <div className="settings-actions">
          <Button variant="destructive" label={texts.deleteNow} onClick={() => setConfirming(true)} />
        </div>
      )}
      <DeleteLocalAudioDialog open={confirming} deleting={deleting} onConfirm={() => void deleteAll()} onCancel={() => setConfirming(false)} />
    </Card>
  );
}
