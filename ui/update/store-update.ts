// Updates delivered by an application store: the interface mirrors the core's store-update status,
// asks the core to install on its own when it may, and remembers a postponed mandatory update.
// Builds that no store packages (every Linux build) keep the status "unavailable", so all of this
// stays idle there.
import { createStore } from 'zustand/vanilla';
import { reportClientErrorOnce } from '../reports';
import { framePorts } from '../capture';
import { bridge } from '../base/bridge/bridge';
import { bridgeErrorMessage } from '../base/bridge/errors';
import { onStoreUpdateStatus } from '../base/bridge/events';
import type { StoreInstallOutcome, StoreUpdateStatus } from '../base/bridge/records';
import { isDesktop } from '../base/bridge/shell';
import { logDebug } from '../base/diagnostics/debug-log';
import { formatText } from '../base/strings/format';
import { uiStrings } from '../base/strings/ui-strings';
import { postponedUntil, UNAVAILABLE_STORE_STATUS } from './update-rules';

export interface StoreUpdateState {
  status: StoreUpdateStatus;
  /** Until when the mandatory dialog is put off; 0 for never. */
  postponedUntil: number;
}

export const storeUpdateStore = createStore<StoreUpdateState>(() => ({ status: UNAVAILABLE_STORE_STATUS, postponedUntil: 0 }));

/** What the interface adds to the core's outcomes: it opened the store's listing instead. */
export type UserStoreInstallOutcome = StoreInstallOutcome | 'opened_store';

const AUTO_INSTALL_INTERVAL_MS = 30_000;

export function applyStoreUpdateStatus(status: StoreUpdateStatus): void {
  const previous = storeUpdateStore.getState().status;
  if (status.phase !== previous.phase || status.reason !== previous.reason) {
    logDebug('store_update_status', {
      phase: status.phase,
      reason: status.reason,
      mandatory: status.mandatory,
      silentAllowed: status.silentAllowed,
      target: status.targetVersion,
    });
    if (status.phase === 'error' || status.reason === 'restart_loop') {
      reportClientErrorOnce(status.mandatory ? 'store_update_mandatory_failed' : 'store_update_failed', status.reason ?? 'unknown');
    }
  }
  // Subscribers hear every status, an unchanged one too.
  storeUpdateStore.setState({ status }, false);
}

let importsRunning = 0;

/** Counts one file import as running until the answered release is called (once). */
export function beginImportActivity(): () => void {
  importsRunning += 1;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    importsRunning = Math.max(0, importsRunning - 1);
  };
}

let watcherRunning = false;

/** Follows the core's store status and installs a downloaded update when the core allows it. */
export function storeUpdateWatcher(): () => void {
  if (!isDesktop() || watcherRunning) return () => {};
  watcherRunning = true;
  let stopped = false;
  let trying = false;

  const tryAutoInstall = async () => {
    if (stopped || trying || storeUpdateStore.getState().status.phase !== 'ready') return;
    trying = true;
    try {
      const outcome = await bridge.storeUpdateTryAutoInstall(framePorts.uploader.status().inFlight > 0, importsRunning > 0);
      if (outcome !== 'deferred') logDebug('store_update_auto_install', { outcome });
    } catch (error) {
      logDebug('store_update_auto_install_error', { message: bridgeErrorMessage(error) });
    } finally {
      trying = false;
    }
  };

  const listening = onStoreUpdateStatus((status) => {
    if (stopped) return;
    applyStoreUpdateStatus(status);
    if (status.phase === 'ready') void tryAutoInstall();
  }).catch(() => null);
  bridge.storeUpdateStatus().then(
    (status) => !stopped && applyStoreUpdateStatus(status),
    () => {},
  );
  const timer = setInterval(() => void tryAutoInstall(), AUTO_INSTALL_INTERVAL_MS);

  return () => {
    stopped = true;
    watcherRunning = false;
    clearInterval(timer);
    void listening.then((unlisten) => unlisten?.());
  };
}

export async function openStoreListing(): Promise<boolean> {
  return bridge.openStoreListing().catch(() => false);
}

/** The user's own install; with the fallback, a failed one opens the store's listing instead. */
export async function userInstallStoreUpdate({ openStoreOnFailure = false } = {}): Promise<UserStoreInstallOutcome> {
  const outcome = await bridge.installStoreUpdate().catch((): StoreInstallOutcome => 'failed');
  logDebug('store_update_user_install', { outcome });
  if (openStoreOnFailure && (outcome === 'failed' || outcome === 'unavailable' || outcome === 'busy') && (await openStoreListing())) {
    return 'opened_store';
  }
  return outcome;
}

export function postponeMandatoryUpdate(now: number): void {
  storeUpdateStore.setState({ postponedUntil: postponedUntil(now) });
}

const ERROR_TEXTS: Partial<Record<string, string>> = {
  canceled: uiStrings.update.storeCanceled,
  offline: uiStrings.update.storeOffline,
  low_battery: uiStrings.update.storeLowBattery,
  wifi_required: uiStrings.update.storeWifi,
};

/** The line that describes a store status, or none for a status with nothing to say. */
export function storeUpdateStatusText(status: StoreUpdateStatus): string | null {
  const { update, settings } = uiStrings;
  switch (status.phase) {
    case 'checking':
      return settings.about.checkingUpdates;
    case 'downloading':
      return status.progress !== null && status.progress > 0
        ? formatText(settings.about.downloadingUpdate, { percent: status.progress })
        : update.storeDownloading;
    case 'ready':
      return update.storeReady;
    case 'installing':
      return settings.about.installingUpdate;
    case 'installed':
      return update.storeInstalled;
    case 'needs_user':
      if (status.reason === 'silent_not_allowed') return update.storeNeedsClick;
      if (status.reason === 'canceled') return update.storeCanceled;
      return update.storeAvailable;
    case 'error':
      return ERROR_TEXTS[status.reason ?? ''] ?? update.storeFailed;
    default:
      return null;
  }
}
