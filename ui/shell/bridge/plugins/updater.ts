// The page side of the self-update plug-in; loaded on demand.
import { z } from 'zod';
import { invoke } from '../shell';

export const UpdateInfo = z.looseObject({
  version: z.string(),
  currentVersion: z.string().optional(),
  date: z.string().nullable().optional(),
  body: z.string().nullable().optional(),
});
export type UpdateInfo = z.infer<typeof UpdateInfo>;

/** The update that the signed manifest offers, or null when the application is current. */
export async function check(): Promise<UpdateInfo | null> {
  return UpdateInfo.nullable().parse(await invoke('plugin:updater|check'));
}

/** Downloads and verifies the offered package, then installs it. */
export async function downloadAndInstall(): Promise<void> {
  await invoke('plugin:updater|download_and_install');
}
