// The page side of the launch-at-login plug-in; loaded on demand.
import { z } from 'zod';
import { invoke } from '../shell';

export async function enable(): Promise<void> {
  await invoke('plugin:autostart|enable');
}

export async function disable(): Promise<void> {
  await invoke('plugin:autostart|disable');
}

export async function isEnabled(): Promise<boolean> {
  return z.boolean().parse(await invoke('plugin:autostart|is_enabled'));
}
