// Launch at login as the settings page drives it: the shell's plug-in holds the login item, the
// core's setting "general.autostart" holds the user's choice, and the core applies it at start.
import { bridge } from '../../base/bridge/bridge';
import { isDesktop } from '../../base/bridge/shell';

export const AUTOSTART_SETTING = 'general.autostart';
export const START_MINIMIZED_SETTING = 'general.startMinimized';

export interface LoginItem {
  enable(): Promise<void>;
  disable(): Promise<void>;
  isEnabled(): Promise<boolean>;
}

export const loadLoginItem = (): Promise<LoginItem> => import('../../base/bridge/plugins/autostart');

/** Store builds leave launch at login to the store; a failed question counts as not packaged. */
export async function isStorePackaged(): Promise<boolean> {
  if (!isDesktop()) return false;
  try {
    return await bridge.isMsixPackaged();
  } catch {
    return false;
  }
}

/** Brings the login item in line with the stored choice: enabled unless it reads "false". */
export async function alignLoginItem(stored: string | null, item: LoginItem): Promise<void> {
  if (stored === 'false') await item.disable();
  else await item.enable();
}

/**
 * Turns the login item on or off. Some desktops keep an entry that one removal missed, so an item
 * still reported enabled after turning it off is disabled once more. A failed question about the
 * item counts as the wanted state.
 */
export async function switchLoginItem(on: boolean, item: LoginItem): Promise<void> {
  if (on) await item.enable();
  else await item.disable();
  const enabled = await item.isEnabled().catch(() => on);
  if (!on && enabled) await item.disable();
}
