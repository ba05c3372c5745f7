// The page side of the deep-link plug-in; loaded on demand.
import { z } from 'zod';
import { invoke, listen, type Unlisten } from '../shell';

/** The links the application was opened with, or null. */
export async function getCurrent(): Promise<string[] | null> {
  return z.array(z.string()).nullable().parse(await invoke('plugin:deep-link|get_current'));
}

/** Calls back with the links of every later opening. */
export function onOpenUrl(callback: (urls: string[]) => void): Promise<Unlisten> {
  return listen('deep-link://new-url', (payload) => {
    const urls = z.array(z.string()).safeParse(payload);
    if (urls.success) callback(urls.data);
  });
}
