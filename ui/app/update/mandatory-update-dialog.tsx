// The dialog of an update that the store marks mandatory: install now, open the store, or, once
// the install cannot finish now or takes long, be reminded in half an hour.
import { useEffect, useState } from 'react';
import { useStore } from 'zustand';
import { framePorts } from '../../capture/frame-ports';
import { bridge } from '../../base/bridge/bridge';
import type { StoreUpdateStatus } from '../../base/bridge/records';
import { onLinux } from '../../base/diagnostics/host';
import { Button } from '../../base/kit/button';
import { LtrNumber } from '../../base/kit/ltr-number';
import { Modal } from '../../base/kit/modal';
import { uiStrings } from '../../base/strings/ui-strings';
import {
  openStoreListing,
  postponeMandatoryUpdate,
  storeUpdateStatusText,
  storeUpdateStore,
  userInstallStoreUpdate,
  type UserStoreInstallOutcome,
} from '../../update/store-update';
import { type MandatoryUpdateMode, mandatoryUpdateMode, mandatoryUpdatePostponable, shortVersion } from '../../update/update-rules';
import { UpdateMark } from './update-mark';
import './update.css';

const LONG_INSTALL_MS = 60_000;
// The dialog looks again just after a postponement ends.
const POSTPONEMENT_SLACK_MS = 50;

export interface MandatoryUpdateDialogViewProps {
  mode: Exclude<MandatoryUpdateMode, 'hidden'>;
  status: StoreUpdateStatus;
  /** The outcome of the user's last install, said in words. */
  message: string | null;
  /** The user's own install runs. */
  userInstalling: boolean;
  postponable: boolean;
  onInstall(): void;
  onOpenStore(): void;
  onPostpone(): void;
  onRestart(): void;
}

/** The dialog as it looks in one mode; previews draw it from these values alone. */
export function MandatoryUpdateDialogView({
  mode,
  status,
  message,
  userInstalling,
  postponable,
  onInstall,
  onOpenStore,
  onPostpone,
  onRestart,
}: MandatoryUpdateDialogViewProps) {
  const texts = uiStrings.update;
  const postpone = () => postponable && onPostpone();
  let body: string = texts.requiredBody;
  if (mode === 'restart') body = texts.requiredRestartBody;
  else if (mode === 'installing') body = onLinux(texts.requiredInstalling, texts.requiredInstallingLinux);
  const line = message ?? (status.phase === 'error' ? storeUpdateStatusText(status) : null);
  const busy = mode === 'installing' || userInstalling;

  return (
    <Modal
      open
      title={texts.requiredTitle}
      onClose={postpone}
      closeOnEscape={postponable}
      closeDisabled={!postponable}
      titleAbove={<UpdateMark />}
      body={
        <>
          <p className="update-dialog-body">{body}</p>
          {mode !== 'installing' && line && (
            <p className="update-dialog-line" role="status">
              {line}
            </p>
          )}
          {status.targetVersion && (
            <p className="update-dialog-line">
              {texts.versionLabel}: <LtrNumber>{shortVersion(status.targetVersion)}</LtrNumber>
            </p>
          )}
        </>
      }
      footer={
        <>
          {mode === 'restart' ? (
            <Button label={texts.requiredRestartButton} onClick={onRestart} />
          ) : (
            <Button label={busy ? uiStrings.nav.installingUpdate : texts.installNow} loading={busy} onClick={onInstall} />
          )}
          <Button variant="secondary" label={texts.openStore} onClick={onOpenStore} />
          {postponable && (
            <div className="update-dialog-later">
              <Button variant="text" label={texts.requiredLater} onClick={onPostpone} />
            </div>
          )}
        </>
      }
    />
  );
}

function outcomeMessage(outcome: UserStoreInstallOutcome, status: StoreUpdateStatus): string {
  const texts = uiStrings.update;
  if (outcome === 'recording') return uiStrings.settings.about.updateAfterRecording;
  if (outcome === 'busy') return texts.storeBusy;
  if (outcome === 'canceled') return texts.storeCanceled;
  return storeUpdateStatusText(status) ?? texts.storeFailed;
}

/** Set a minute after an install began, while it still runs; cleared whenever one begins or ends. */
function useLongInstall(running: boolean): boolean {
  const [long, setLong] = useState(false);
  useEffect(() => {
    setLong(false);
    if (!running) return;
    const timer = setTimeout(() => setLong(true), LONG_INSTALL_MS);
    return () => clearTimeout(timer);
  }, [running]);
  return long;
}

/** The current time, looked at again just after the postponement ends. */
function useNowAfter(postponedUntil: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const wait = postponedUntil - Date.now();
    if (wait < 0) return;
    const timer = setTimeout(() => setNow(Date.now()), wait + POSTPONEMENT_SLACK_MS);
    return () => clearTimeout(timer);
  }, [postponedUntil]);
  return Math.max(now, Date.now());
}

/** Placed by the main frame in every state of the main window. */
export function MandatoryUpdateDialog() {
  const { status, postponedUntil } = useStore(storeUpdateStore);
  const recording = useStore(framePorts.recording, (state) => state.snapshot !== null || state.stopping);
  const now = useNowAfter(postponedUntil);
  const [userInstalling, setUserInstalling] = useState(false);
  const [failed, setFailed] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const longInstall = useLongInstall(userInstalling || status.phase === 'installing');

  const mode = mandatoryUpdateMode({ status, recording, now, postponedUntil });
  if (mode === 'hidden') return null;
  const postponable = mandatoryUpdatePostponable({ mode, status, userInstalling, longInstall, failed });

  const install = async () => {
    if (userInstalling) return;
    setUserInstalling(true);
    setMessage(null);
    const outcome = await userInstallStoreUpdate();
    // After an install the store restarts the application; the dialog waits for that.
    if (outcome === 'installed') return;
    setUserInstalling(false);
    if (outcome === 'none') return;
    setFailed(true);
    setMessage(outcomeMessage(outcome, storeUpdateStore.getState().status));
  };
  const postpone = () => {
    postponeMandatoryUpdate(Date.now());
    setFailed(false);
    setMessage(null);
  };

  return (
    <MandatoryUpdateDialogView
      mode={mode}
      status={status}
      message={message}
      userInstalling={userInstalling}
      postponable={postponable}
      onInstall={() => void install()}
      onOpenStore={() => void openStoreListing()}
      onPostpone={postpone}
      onRestart={() => void bridge.quitApp().catch(() => {})}
    />
  );
}
