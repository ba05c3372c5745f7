// The manual-update policy: the service says, per version and channel, whether a newer version
// is out, with the operator's title, text and download address. Asked while the signed-in layout
// is shown and every six hours after; a dialog dismissed for one target version stays closed for
// the rest of the page's life, until the service names another version.
import { useEffect, useState } from 'react';
import { createStore, type StoreApi } from 'zustand/vanilla';
import { useStore } from 'zustand';
import type { ManualUpdatePolicy } from '../base/api/records';
import { bridge } from '../base/bridge/bridge';
import type { StoreInstallOutcome } from '../base/bridge/records';
import { isDesktop } from '../base/bridge/shell';
import { hostOs } from '../base/diagnostics/host';
import { updateApi } from './update-api';

export const DISMISSED_TARGET_KEY = 'mervalo.manualUpdate.dismissedTarget';
const POLICY_INTERVAL_MS = 6 * 60 * 60_000;

/** The update channel that the service knows this build by: the store's, or the system's. */
export type UpdateChannel = 'msix' | 'macos' | 'windows' | 'linux';

export interface PolicyPorts {
  desktop(): boolean;
  appVersion(): Promise<string>;
  isStoreBuild(): Promise<boolean>;
  fetchPolicy(request: { current_version: string; channel: UpdateChannel }): Promise<ManualUpdatePolicy>;
  dismissedTarget(): string | null;
  rememberDismissed(target: string): void;
}

export async function updateChannel(isStoreBuild: () => Promise<boolean>, os = hostOs()): Promise<UpdateChannel> {
  if (await isStoreBuild().catch(() => false)) return 'msix';
  if (os === 'macos') return 'macos';
  if (os === 'linux') return 'linux';
  return 'windows';
}

const shellPorts: PolicyPorts = {
  desktop: isDesktop,
  appVersion: () => bridge.appVersion(),
  isStoreBuild: () => bridge.isMsixPackaged(),
  fetchPolicy: (request) => updateApi.manualUpdate(request),
  // The page's session storage lasts as long as the page; a failure counts as nothing dismissed.
  dismissedTarget: () => {
    try {
      return window.sessionStorage.getItem(DISMISSED_TARGET_KEY);
    } catch {
      return null;
    }
  },
  rememberDismissed: (target) => {
    try {
      window.sessionStorage.setItem(DISMISSED_TARGET_KEY, target);
    } catch {
      // Not remembered: the dialog may open again at the next answer.
    }
  },
};

export interface ManualUpdateState {
  /** The service's last answer and the channel it was asked for. */
  answer: ManualUpdatePolicy | null;
  channel: UpdateChannel | null;
  dialogOpen: boolean;
}

export interface ManualUpdatePolicyRun {
  state: StoreApi<ManualUpdateState>;
  /** Asks now and every six hours until the answered stop. */
  start(): () => void;
  dismissDialog(): void;
}

export function createManualUpdatePolicy(ports: PolicyPorts = shellPorts): ManualUpdatePolicyRun {
  const state = createStore<ManualUpdateState>(() => ({ answer: null, channel: null, dialogOpen: false }));

  const ask = async (running: () => boolean) => {
    try {
      const [version, channel] = await Promise.all([ports.appVersion(), updateChannel(ports.isStoreBuild)]);
      const answer = await ports.fetchPolicy({ current_version: version, channel });
      if (!running()) return;
      const offered = answer.update_available && ports.dismissedTarget() !== answer.target_version;
      state.setState((shown) => ({ answer, channel, dialogOpen: shown.dialogOpen || offered }));
    } catch {
      // The last answer stays; the dialog simply does not open.
    }
  };

  return {
    state,
    start: () => {
      if (!ports.desktop()) return () => {};
      let running = true;
      void ask(() => running);
      const timer = setInterval(() => void ask(() => running), POLICY_INTERVAL_MS);
      return () => {
        running = false;
        clearInterval(timer);
      };
    },
    dismissDialog: () => {
      const target = state.getState().answer?.target_version;
      if (target) ports.rememberDismissed(target);
      state.setState({ dialogOpen: false });
    },
  };
}

export interface ManualUpdate {
  /** The offered update, when the service says there is one. */
  update: ManualUpdatePolicy | null;
  /** A store build: the update installs in place through the store. */
  inPlace: boolean;
  dialogOpen: boolean;
  dismissDialog(): void;
}

/** The policy for as long as the calling layout is shown. */
export function useManualUpdatePolicy(ports?: PolicyPorts): ManualUpdate {
  const [run] = useState(() => createManualUpdatePolicy(ports));
  useEffect(() => run.start(), [run]);
  const { answer, channel, dialogOpen } = useStore(run.state);
  return {
    update: answer?.update_available ? answer : null,
    inPlace: channel === 'msix',
    dialogOpen,
    dismissDialog: run.dismissDialog,
  };
}

export type ManualUpdateOutcome = 'installed' | 'canceled' | 'opened' | 'none';

export interface ActionPorts {
  desktop(): boolean;
  installStoreUpdate(): Promise<StoreInstallOutcome>;
  openUrl(url: string): Promise<void>;
}

const actionPorts: ActionPorts = {
  desktop: isDesktop,
  installStoreUpdate: () => bridge.installStoreUpdate(),
  openUrl: async (url) => (await import('../base/bridge/plugins/opener')).openUrl(url),
};

/** Acts on the offered update: installs it through the store in place, else opens its download. */
export async function manualUpdateAction(policy: ManualUpdatePolicy, inPlace: boolean, ports: ActionPorts = actionPorts): Promise<ManualUpdateOutcome> {
  if (ports.desktop() && inPlace) {
    const outcome = await ports.installStoreUpdate().catch((): StoreInstallOutcome => 'failed');
    if (outcome === 'installed' || outcome === 'canceled') return outcome;
    if (outcome === 'recording') return 'none';
  }
  if (!policy.download_url) return 'none';
  await ports.openUrl(policy.download_url);
  return 'opened';
}
