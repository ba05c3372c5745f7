// Self-update through the shell's updater plug-in: the check for a newer signed build, its download
// with progress, its install and the relaunch. One state per page, shared by every screen.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { LIVE_RECORDER_STATES } from '../capture';
import { bridge } from '../base/bridge/bridge';
import { bridgeErrorMessage } from '../base/bridge/errors';
import type { DownloadEvent, UpdateInfo } from '../base/bridge/plugins/updater';
import type { RecorderState } from '../base/bridge/records';
import { isDesktop } from '../base/bridge/shell';
import { logDebug } from '../base/diagnostics/debug-log';
import { type DownloadProgress, downloadReceived, downloadStarted } from './update-rules';

export interface OtaUpdateState {
  /** The version that the last check found. */
  availableVersion: string | null;
  installing: boolean;
  /** Whole percent of the download; none while its size is unknown and after it. */
  progress: number | null;
  lastError: string | null;
}

export type OtaInstallOutcome = 'busy' | 'none' | 'recording' | 'started';

/** What self-update needs of the shell and the core. */
export interface OtaPorts {
  desktop(): boolean;
  isStoreBuild(): Promise<boolean>;
  recorderState(): Promise<RecorderState>;
  check(): Promise<UpdateInfo | null>;
  downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void>;
  relaunch(): Promise<void>;
}

const shellPorts: OtaPorts = {
  desktop: isDesktop,
  isStoreBuild: () => bridge.isMsixPackaged(),
  recorderState: async () => (await bridge.snapshot()).state,
  check: async () => (await import('../base/bridge/plugins/updater')).check(),
  downloadAndInstall: async (onEvent) => (await import('../base/bridge/plugins/updater')).downloadAndInstall(onEvent),
  relaunch: async () => (await import('../base/bridge/plugins/process')).relaunch(),
};

export interface OtaUpdater {
  state: StoreApi<OtaUpdateState>;
  /** Looks for a newer build; unless told not to, installs what it finds. Answers its version. */
  check(options?: { install?: boolean }): Promise<string | null>;
  install(): Promise<OtaInstallOutcome>;
}

export function createOtaUpdater(ports: OtaPorts = shellPorts): OtaUpdater {
  const state = createStore<OtaUpdateState>(() => ({ availableVersion: null, installing: false, progress: null, lastError: null }));
  // Set when a check started an install by itself, so that later checks do not start another.
  let autoInstalling = false;

  const fail = (error: unknown): never => {
    const text = bridgeErrorMessage(error);
    logDebug(`ota_install_failed ${text}`);
    state.setState({ installing: false, progress: null, lastError: text });
    throw error;
  };

  const followDownload = () => {
    let download: DownloadProgress = downloadStarted(null);
    return (event: DownloadEvent) => {
      if (event.event === 'Started') {
        download = downloadStarted(event.data.contentLength);
        logDebug(`ota_download_started bytes=${download.total}`);
        if (download.percent !== null) state.setState({ progress: download.percent });
      } else if (event.event === 'Progress') {
        const before = download.percent;
        download = downloadReceived(download, event.data.chunkLength);
        if (download.percent !== before) state.setState({ progress: download.percent });
      } else {
        logDebug('ota_download_finished');
        state.setState({ progress: null });
      }
    };
  };

  const install = async (): Promise<OtaInstallOutcome> => {
    if (!ports.desktop() || state.getState().installing) return 'busy';
    state.setState({ installing: true, progress: null, lastError: null });
    try {
      if (await ports.isStoreBuild()) {
        state.setState({ installing: false });
        return 'none';
      }
      const recorder = await ports.recorderState().catch(() => null);
      if (recorder !== null && LIVE_RECORDER_STATES.has(recorder)) {
        logDebug('ota_install_deferred_recording');
        state.setState({ installing: false });
        return 'recording';
      }
      // The plug-in installs what its last check offered: the check is made afresh.
      const update = await ports.check();
      if (update === null) {
        state.setState({ availableVersion: null, installing: false });
        return 'none';
      }
      logDebug(`ota_installing version=${update.version}`);
      await ports.downloadAndInstall(followDownload());
      logDebug('ota_update_installed_relaunching');
      await ports.relaunch();
      return 'started';
    } catch (error) {
      return fail(error);
    }
  };

  const check = async ({ install: installFound = true } = {}): Promise<string | null> => {
    if (!ports.desktop()) return null;
    let found: UpdateInfo | null;
    try {
      // Store builds are updated by the store only.
      if (await ports.isStoreBuild()) return null;
      found = await ports.check();
    } catch (error) {
      const text = bridgeErrorMessage(error);
      logDebug(`ota_probe_skipped ${text}`);
      state.setState({ lastError: text });
      return null;
    }
    if (found === null) {
      logDebug('ota_up_to_date');
      state.setState({ availableVersion: null, lastError: null });
      return null;
    }
    logDebug(`ota_update_available version=${found.version}`);
    state.setState({ availableVersion: found.version, lastError: null });
    if (installFound && !autoInstalling && !state.getState().installing) {
      autoInstalling = true;
      install().then(
        (outcome) => {
          if (outcome === 'recording') autoInstalling = false;
        },
        () => {
          autoInstalling = false;
        },
      );
    }
    return found.version;
  };

  return { state, check, install };
}

/** The page's self-update. */
export const otaUpdater = createOtaUpdater();
export const otaUpdateState = otaUpdater.state;
export const checkOtaUpdate = otaUpdater.check;
export const installOtaUpdate = otaUpdater.install;
