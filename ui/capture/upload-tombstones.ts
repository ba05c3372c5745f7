// The uploader's tombstone pass: discards the service has not yet accepted are sent again, each
// with its own key, backing off on its own failures.
import { bridge } from '../base/bridge/bridge';
import { DISCARD_REASON } from './meeting-registration';
import { isOffline, passOnAccountChange } from './upload-failures';
import { BATCH_LIMIT, type UploadTick } from './upload-tick';

const TOMBSTONE_BASE_DELAY_S = 30;
const TOMBSTONE_MAX_DOUBLINGS = 6;
const TOMBSTONE_MAX_DELAY_S = 3600;

/** A failing tombstone waits 60 s after its first failure, doubling up to 1,920 s. */
export function tombstoneDelaySeconds(retries: number): number {
  return Math.min(TOMBSTONE_MAX_DELAY_S, TOMBSTONE_BASE_DELAY_S * 2 ** Math.min(TOMBSTONE_MAX_DOUBLINGS, retries + 1));
}

/** Answers whether any tombstone was due. */
export async function tombstonePass({ service, meetingCache, markOnline }: UploadTick): Promise<boolean> {
  const rows = await bridge.pendingDiscardTombstones(BATCH_LIMIT);
  for (const tombstone of rows) {
    try {
      await service.discardMeeting(tombstone.meeting_id, { idempotency_key: tombstone.idempotency_key, reason: DISCARD_REASON });
      markOnline();
      await bridge.clearDiscardTombstone(tombstone.meeting_id);
      meetingCache.changed(tombstone.meeting_id);
    } catch (error) {
      passOnAccountChange(error);
      await bridge.bumpDiscardTombstone(tombstone.meeting_id, tombstoneDelaySeconds(tombstone.retry_count));
      if (isOffline(error)) throw error;
    }
  }
  return rows.length > 0;
}
