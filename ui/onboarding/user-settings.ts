// Small per-computer and per-user memories of the onboarding prompts: plain settings of the core on
// the desktop, the page's storage in a browser. They only decide when to ask, so a failed read
// counts as not set and a failed write is let go.
import { bridge } from '../base/bridge/bridge';
import { isDesktop } from '../base/bridge/shell';

export const DISPLAY_NAME_PROMPT_DONE = 'display_name_prompt_done';
export const marketingSnoozeKey = (userId: string) => `marketing_prompt_snooze.${userId}`;
export const summaryViewedKey = (userId: string) => `marketing_summary_viewed.${userId}`;

export async function readPromptSetting(key: string): Promise<string | null> {
  try {
    return isDesktop() ? await bridge.getSetting(key) : localStorage.getItem(key);
  } catch {
    return null;
  }
}

export async function writePromptSetting(key: string, value: string): Promise<void> {
  try {
    if (isDesktop()) await bridge.setSetting(key, value);
    else localStorage.setItem(key, value);
  } catch {
    // The prompt may ask once more; nothing is lost.
  }
}
