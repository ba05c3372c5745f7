// The pure rules of the three update paths: which of them handles an update, which dialog shows,
// and how a download's pieces become a percentage.
import type { StoreUpdateStatus } from '../base/bridge/records';

/** The store status before the core has answered: a build that the store does not handle. */
export const UNAVAILABLE_STORE_STATUS: StoreUpdateStatus = {
  phase: 'unavailable',
  available: false,
  mandatory: false,
  silentAllowed: null,
  reason: null,
  progress: null,
  targetVersion: null,
};

const STORE_BUSY_PHASES: ReadonlySet<StoreUpdateStatus['phase']> = new Set(['idle', 'checking', 'downloading', 'ready', 'installing', 'installed']);

/** The store is taking care of an update, so the manual-update dialog need not offer it. */
export function storeHandlesUpdate(status: StoreUpdateStatus): boolean {
  if (status.phase === 'unavailable') return false;
  if (status.mandatory && status.available) return true;
  return STORE_BUSY_PHASES.has(status.phase);
}

export interface UpdateDialogInput {
  /** The manual-update policy asks for its dialog. */
  dialogOpen: boolean;
  /** A store build: the policy's update installs in place through the store. */
  inPlace: boolean;
  status: StoreUpdateStatus;
  /** The dialog is already on screen. */
  alreadyShown: boolean;
}

export function shouldShowUpdateDialog({ dialogOpen, inPlace, status, alreadyShown }: UpdateDialogInput): boolean {
  if (!dialogOpen) return false;
  if (!inPlace) return true;
  // A mandatory store update has a dialog of its own, which takes over.
  if (status.mandatory && status.available) return false;
  return alreadyShown || !storeHandlesUpdate(status);
}

/** A store update that waits for the user or failed: the sidebar offers to install it. */
export function storeUpdateNeedsUser(status: StoreUpdateStatus): boolean {
  return status.available && !status.mandatory && (status.phase === 'needs_user' || status.phase === 'error');
}

export type MandatoryUpdateMode = 'hidden' | 'required' | 'installing' | 'restart';

export interface MandatoryModeInput {
  status: StoreUpdateStatus;
  /** A recording is active or stopping. */
  recording: boolean;
  now: number;
  /** The time until which the dialog is postponed (0 for none). */
  postponedUntil: number;
}

export function mandatoryUpdateMode({ status, recording, now, postponedUntil }: MandatoryModeInput): MandatoryUpdateMode {
  if (!status.mandatory || !status.available || recording || now < postponedUntil) return 'hidden';
  switch (status.phase) {
    case 'installing':
      return 'installing';
    case 'installed':
      return 'restart';
    case 'needs_user':
    case 'error':
      return 'required';
    default:
      return 'hidden';
  }
}

/** How long "remind me later" hides the mandatory dialog. */
export const MANDATORY_POSTPONE_MS = 30 * 60_000;

export const postponedUntil = (now: number) => now + MANDATORY_POSTPONE_MS;

export interface PostponeInput {
  mode: MandatoryUpdateMode;
  status: StoreUpdateStatus;
  /** The user's own install is running. */
  userInstalling: boolean;
  /** An install has run for a minute. */
  longInstall: boolean;
  /** The user's last install ended without installing. */
  failed: boolean;
}

/** The mandatory dialog may be put off once it cannot be finished now, or has taken too long. */
export function mandatoryUpdatePostponable({ mode, status, userInstalling, longInstall, failed }: PostponeInput): boolean {
  if (mode === 'restart' || longInstall) return true;
  return !userInstalling && (failed || status.phase === 'error' || status.reason === 'restart_loop');
}

/** A store version as the mandatory dialog shows it: one final ".0" dropped. */
export const shortVersion = (version: string) => version.replace(/\.0$/, '');

/** The running total of a download and its whole percentage; none while no size is known. */
export interface DownloadProgress {
  total: number;
  received: number;
  percent: number | null;
}

export const downloadStarted = (contentLength: number | null): DownloadProgress => {
  const total = contentLength ?? 0;
  return { total, received: 0, percent: total > 0 ? 0 : null };
};

export function downloadReceived(progress: DownloadProgress, pieceBytes: number): DownloadProgress {
  if (progress.total <= 0) return progress;
  const received = progress.received + pieceBytes;
  return { ...progress, received, percent: Math.min(100, Math.floor((received * 100) / progress.total)) };
}
