// The page side of the opener plug-in: https pages in the system browser.
import { invoke } from '../shell';

export async function openUrl(url: string): Promise<void> {
  await invoke('plugin:opener|open_url', { url });
}
