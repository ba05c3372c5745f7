// One live probe of a channel through the core, on the device the user chose in the settings.
import { bridge } from '../../base/bridge/bridge';
import type { CaptureChannel } from '../../base/bridge/records';
import { PASS_LEVEL } from './audio-check-rules';

export const DEVICE_SETTING: Record<CaptureChannel, string> = { microphone: 'audio.microphone', system: 'audio.output' };

/** The peak level heard within `seconds`; the core stops early once it passes the pass level. */
export async function probeChannel(channel: CaptureChannel, seconds: number): Promise<number> {
  const device = await bridge.getSetting(DEVICE_SETTING[channel]).catch(() => null);
  return bridge.probeAudioChannelLive(channel, seconds, PASS_LEVEL, device || undefined);
}
