import { serviceEvents } from '../../base/api/service-events';
import { type HostOs, hostOs, serviceOs } from '../../base/diagnostics/host';
import type { AudioCheckStatus } from './audio-check-rules';

export type AudioCheckPlace = 'home' | 'settings';

/** Sends the usage event "audio_check"; its failures stay in the debug log. */
export function reportAudioCheck(status: AudioCheckStatus, os: HostOs = hostOs(), where: AudioCheckPlace = 'home'): void {
  void serviceEvents.trackEvent('audio_check', { status, os: serviceOs(os), where });
}
