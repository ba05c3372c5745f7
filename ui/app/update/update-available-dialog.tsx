// The manual-update policy's dialog: the operator's title and text for a newer version, with its
// download (or, on a store build, an install in place).
import { useState } from 'react';
import type { ManualUpdatePolicy } from '../../base/api/records';
import { Button } from '../../base/kit/button';
import { LtrNumber } from '../../base/kit/ltr-number';
import { Modal } from '../../base/kit/modal';
import { uiStrings } from '../../base/strings/ui-strings';
import { manualUpdateAction, type ManualUpdateOutcome } from '../../update/manual-update-policy';
import { UpdateMark } from './update-mark';
import './update.css';

export interface UpdateAvailableDialogProps {
  open: boolean;
  policy: ManualUpdatePolicy | null;
  /** A store build: the update installs in place. */
  inPlace: boolean;
  /** A recording is in progress: nothing installs until it ends. */
  recording: boolean;
  onDismiss(): void;
  /** What the primary button does; previews pass their own. */
  act?: (policy: ManualUpdatePolicy, inPlace: boolean) => Promise<ManualUpdateOutcome>;
}

export function UpdateAvailableDialog({ open, policy, inPlace, recording, onDismiss, act = manualUpdateAction }: UpdateAvailableDialogProps) {
  const [acting, setActing] = useState(false);
  if (!policy) return null;
  const texts = uiStrings.update;

  const press = async () => {
    if (acting || recording) return;
    setActing(true);
    try {
      const outcome = await act(policy, inPlace);
      // An install that went through restarts the application; the button stays busy until then.
      if (outcome !== 'installed') setActing(false);
      if (outcome === 'opened') onDismiss();
    } catch {
      setActing(false);
    }
  };

  let primaryLabel: string = texts.download;
  if (acting) primaryLabel = uiStrings.nav.installingUpdate;
  else if (inPlace) primaryLabel = texts.installNow;
  return (
    <Modal
      open={open}
      title={policy.title || texts.availableTitle}
      onClose={onDismiss}
      titleAbove={<UpdateMark />}
      body={
        <>
          <p className="update-dialog-body">{inPlace ? texts.storeInstallBody : policy.body || texts.availableBody}</p>
          {recording && (
            <p className="update-dialog-line" role="status">
              {uiStrings.settings.about.updateAfterRecording}
            </p>
          )}
          {policy.target_version && (
            <p className="update-dialog-line">
              {texts.versionLabel}: <LtrNumber>{policy.target_version}</LtrNumber>
            </p>
          )}
        </>
      }
      footer={
        <>
          <Button label={primaryLabel} loading={acting} disabled={recording} onClick={() => void press()} />
          <Button variant="secondary" label={texts.stayOnOld} onClick={onDismiss} />
        </>
      }
    />
  );
}
