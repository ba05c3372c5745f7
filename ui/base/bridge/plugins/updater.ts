// The page side of the self-update plug-in; loaded on demand.
import { z } from 'zod';
import { invoke, listen } from '../shell';

export const UpdateInfo = z.looseObject({
  version: z.string(),
  currentVersion: z.string().optional(),
  date: z.string().nullable().optional(),
  body: z.string().nullable().optional(),
});
export type UpdateInfo = z.infer<typeof UpdateInfo>;

/** The event through which the plug-in reports a package download. */
export const DOWNLOAD_EVENT = 'updater://download';

/** A download's start with its size (null when the server gives none), each piece received, its end. */
export const DownloadEvent = z.discriminatedUnion('event', [
  z.object({ event: z.literal('Started'), data: z.object({ contentLength: z.number().nullable() }) }),
  z.object({ event: z.literal('Progress'), data: z.object({ chunkLength: z.number() }) }),
  z.object({ event: z.literal('Finished') }),
]);
export type DownloadEvent = z.infer<typeof DownloadEvent>;

/** The update that the signed manifest offers, or null when the application is current. */
export async function check(): Promise<UpdateInfo | null> {
  return UpdateInfo.nullable().parse(await invoke('plugin:updater|check'));
}

/** Downloads and verifies the offered package, then installs it; `onEvent` hears the download. */
export async function downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
  const unlisten = onEvent
    ? await listen(DOWNLOAD_EVENT, (payload) => {
        const event = DownloadEvent.safeParse(payload);
        if (event.success) onEvent(event.data);
      })
    : undefined;
  try {
    await invoke('plugin:updater|download_and_install');
  } finally {
    unlisten?.();
  }
}
