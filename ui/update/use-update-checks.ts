// The main window's update work: the store watcher from the window's first screen on, and the
// self-update check, a module of its own, a little after a signed-in user's session has loaded.
import { useEffect, useState } from 'react';
import type { StoreUpdateStatus } from '../base/bridge/records';
import type { ManualUpdate } from './manual-update-policy';
import { storeUpdateWatcher } from './store-update';
import { shouldShowUpdateDialog } from './update-rules';

const OTA_CHECK_DELAY_MS = 4_000;

export function useUpdateChecks(userId: string | null, loading: boolean): void {
  // The watcher asks the core for the status it holds when it starts, so it misses nothing by
  // starting once the session has settled instead of while the first screen is being drawn.
  useEffect(() => (loading ? undefined : storeUpdateWatcher()), [loading]);
  useEffect(() => {
    if (userId === null || loading) return;
    const timer = setTimeout(() => void import('./ota-updater').then((module) => module.checkOtaUpdate()), OTA_CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [userId, loading]);
}

/**
 * Whether the manual-update dialog is open. Once shown it stays up while the store status moves
 * on, until the policy stops asking for it.
 */
export function useUpdateDialogOpen(manual: ManualUpdate, storeStatus: StoreUpdateStatus): boolean {
  const [shown, setShown] = useState(false);
  const open = shouldShowUpdateDialog({ dialogOpen: manual.dialogOpen, inPlace: manual.inPlace, status: storeStatus, alreadyShown: shown });
  useEffect(() => {
    if (open) setShown(true);
    else if (!manual.dialogOpen) setShown(false);
  }, [open, manual.dialogOpen]);
  return open;
}
