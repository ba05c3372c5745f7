// The page side of the dialog plug-in (the import's open-file dialog); loaded on demand.
import { z } from 'zod';
import { invoke } from '../shell';

export interface OpenFileOptions {
  title?: string;
  filters?: { name: string; extensions: string[] }[];
}

/** Asks the user for one file; resolves to its path, or null when the user cancels. */
export async function openFile(options: OpenFileOptions = {}): Promise<string | null> {
  const chosen = await invoke('plugin:dialog|open', { options: { ...options, multiple: false, directory: false } });
  return z.string().nullable().parse(chosen);
}
