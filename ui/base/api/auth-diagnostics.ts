// Diagnostics of the sign-in road: always in the console and, on the desktop, in the core's log, so
// sign-in problems are on record also without a debug console. Callers never pass token values.
import { bridge } from '../bridge/bridge';
import { isDesktop } from '../bridge/shell';

export function logAuthDiagnostic(text: string): void {
  console.error(`[mervalo auth] ${text}`);
  if (isDesktop()) bridge.appendDebugLog(text).catch(() => {});
}
