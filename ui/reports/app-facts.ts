// What the reports say about this copy of the application: its version and how it was installed.
import { bridge } from '../base/bridge/bridge';
import { isDesktop } from '../base/bridge/shell';
import { type HostOs, hostOs } from '../base/diagnostics/host';

export type InstallChannel = 'dmg' | 'msix' | 'nsis';

let version: Promise<string | undefined> | undefined;

/** Asked of the core once per page; unknown when it fails or answers nothing. */
export function appVersion(): Promise<string | undefined> {
  version ??= isDesktop() ? bridge.appVersion().then((answer) => answer || undefined, () => undefined) : Promise.resolve(undefined);
  return version;
}

/** How this copy was installed; unknown on systems without a known installer or when the core cannot tell. */
export async function installChannel(os: HostOs = hostOs()): Promise<InstallChannel | undefined> {
  if (os === 'macos') return 'dmg';
  if (os !== 'windows') return undefined;
  return bridge.isMsixPackaged().then((packaged) => (packaged ? 'msix' : 'nsis'), () => undefined);
}
