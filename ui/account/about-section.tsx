// The About section: the installed version, looking for an update and installing it, and the legal
// documents. The update machinery is the shell's; this section starts it and words its outcome.
import { useEffect, useState } from 'react';
import { useStore } from 'zustand';
import { framePorts } from '../capture';
import { bridge } from '../base/bridge/bridge';
import { buildSettings } from '../base/bridge/build-settings';
import type { StoreUpdateStatus } from '../base/bridge/records';
import { isDesktop } from '../base/bridge/shell';
import { Button } from '../base/kit/button';
import { Card } from '../base/kit/card';
import { LtrNumber } from '../base/kit/ltr-number';
import { formatText } from '../base/strings/format';
import { uiStrings } from '../base/strings/ui-strings';
import { checkOtaUpdate, installOtaUpdate, otaUpdateState } from '../update';
import {
  openStoreListing,
  storeUpdateStatusText,
  storeUpdateStore,
  type UserStoreInstallOutcome,
  userInstallStoreUpdate,
} from '../update';
import { openExternal, websiteBase } from '../auth';
import './account.css';

const about = uiStrings.settings.about;
const update = uiStrings.update;

/** The legal documents, in the order the section lists them. */
export function legalLinks(): { label: string; url: string }[] {
  return [
    { label: about.terms, url: `${websiteBase()}/terms/` },
    { label: about.privacy, url: `${websiteBase()}/privacy/` },
    { label: about.recordingNotice, url: new URL('/recording-notice', buildSettings.API_BASE_URL).href },
  ];
}

function storeInstallText(outcome: UserStoreInstallOutcome): string | null {
  switch (outcome) {
    case 'installed':
      return null;
    case 'none':
      return about.upToDate;
    case 'recording':
      return about.updateAfterRecording;
    case 'busy':
      return update.storeBusy;
    case 'canceled':
      return update.storeCanceled;
    default:
      return update.storeFailed;
  }
}

/** A store build's check: the store's own answer, or the user's install when it has an update. */
async function checkStore(): Promise<string | null> {
  const status = await bridge.storeUpdateCheckNow();
  if (!status.available) return status.phase === 'up_to_date' ? about.upToDate : (storeUpdateStatusText(status) ?? about.updateFailed);
  return storeInstallText(await userInstallStoreUpdate());
}

/** Any other build's check: the self-update, installed at once when one is found. */
async function checkSelfUpdate(setStatus: (text: string | null) => void): Promise<string | null> {
  const version = await checkOtaUpdate({ install: false });
  if (version === null) return otaUpdateState.getState().lastError === null ? about.upToDate : about.updateFailed;
  setStatus(null);
  return (await installOtaUpdate()) === 'recording' ? about.updateAfterRecording : null;
}

function useStoreBuild(): boolean {
  const [storeBuild, setStoreBuild] = useState(false);
  useEffect(() => {
    if (!isDesktop()) return;
    let mounted = true;
    bridge
      .isMsixPackaged()
      .catch(() => false)
      .then((packaged) => mounted && setStoreBuild(packaged));
    return () => {
      mounted = false;
    };
  }, []);
  return storeBuild;
}

function useAppVersion(): string {
  const [version, setVersion] = useState('-');
  useEffect(() => {
    if (!isDesktop()) return;
    let mounted = true;
    bridge
      .appVersion()
      .then((answer) => mounted && setVersion(answer))
      .catch(() => {});
    return () => {
      mounted = false;
    };
  }, []);
  return version;
}

interface StatusLineInput {
  installing: boolean;
  progress: number | null;
  recordingBusy: boolean;
  status: string | null;
  storeBuild: boolean;
  checking: boolean;
  storeStatus: StoreUpdateStatus;
}

/** The line under the button: the first that applies. */
export function aboutStatusLine({ installing, progress, recordingBusy, status, storeBuild, checking, storeStatus }: StatusLineInput): string | null {
  if (installing) return progress === null ? about.installingUpdate : formatText(about.downloadingUpdate, { percent: progress });
  if (recordingBusy) return about.updateAfterRecording;
  if (status !== null) return status;
  if (storeBuild && !checking) return storeUpdateStatusText(storeStatus);
  return null;
}

function UpdateBlock() {
  const storeBuild = useStoreBuild();
  const { installing, progress } = useStore(otaUpdateState);
  const storeStatus = useStore(storeUpdateStore, (state) => state.status);
  const recordingBusy = useStore(framePorts.recording, (state) => state.snapshot !== null || state.stopping);
  const [checking, setChecking] = useState(false);
  const [status, setStatus] = useState<string | null>(null);

  const check = async () => {
    if (checking || installing || recordingBusy) return;
    setChecking(true);
    setStatus(about.checkingUpdates);
    try {
      setStatus(storeBuild ? await checkStore() : await checkSelfUpdate(setStatus));
    } catch {
      setStatus(storeBuild ? update.storeFailed : about.updateFailed);
    } finally {
      setChecking(false);
    }
  };

  const line = aboutStatusLine({ installing, progress, recordingBusy, status, storeBuild, checking, storeStatus });
  const offerStore =
    storeBuild && !checking && (storeStatus.phase === 'error' || storeStatus.phase === 'needs_user' || status === update.storeFailed);
  const label = installing ? uiStrings.nav.installingUpdate : checking ? about.checkingUpdates : about.checkForUpdates;

  return (
    <div className="settings-row">
      {storeBuild && <p className="settings-hint">{about.storeUpdates}</p>}
      <div className="settings-actions">
        <Button variant="secondary" label={label} loading={checking || installing} disabled={recordingBusy} onClick={() => void check()} />
      </div>
      <p className="settings-hint about-status" role="status">
        {line}
      </p>
      {offerStore && (
        <div>
          <Button variant="text" label={update.openStore} onClick={() => void openStoreListing()} />
        </div>
      )}
    </div>
  );
}

export function AboutSection() {
  const version = useAppVersion();
  return (
    <Card className="settings-card">
      <h2 className="settings-card-title">{uiStrings.settings.sections.about}</h2>
      <p className="settings-row-label">
        {about.version}: <LtrNumber>{version}</LtrNumber>
      </p>
      {isDesktop() && <UpdateBlock />}
      <ul className="about-links">
        {legalLinks().map(({ label, url }) => (
          <li key={url}>
            <a
              className="account-link"
              href={url}
              onClick={(event) => {
                event.preventDefault();
                void openExternal(url).catch(() => {});
              }}
            >
              {label}
            </a>
          </li>
        ))}
      </ul>
    </Card>
  );
}
