// The page side of the process plug-in; loaded on demand.
import { invoke } from '../shell';

export async function relaunch(): Promise<void> {
  await invoke('plugin:process|restart');
}

export async function exit(code = 0): Promise<void> {
  await invoke('plugin:process|exit', { code });
}
