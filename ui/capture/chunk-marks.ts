// The outcome of each chunk of a batch, written to the core's queue as it is known; the batch
// remembers the code of the last chunk that failed for the uploader's status.
import { bridge } from '../base/bridge/bridge';
import type { PendingUpload } from '../base/bridge/records';
import { logDebug } from '../base/diagnostics/debug-log';

export class ChunkMarks {
  /** The code of the last chunk marked failed, or null while none has failed. */
  failure: string | null = null;

  async failed(row: PendingUpload, code: string): Promise<void> {
    this.failure = code;
    await bridge.markUploadResult(row.queue_id, false, row.attempt_count, code);
  }

  async verified(row: PendingUpload): Promise<void> {
    await bridge.markUploadResult(row.queue_id, true, row.attempt_count);
    logDebug('upload_mark_verified', { channel: row.channel, sequence: row.sequence, queue_id: row.queue_id });
  }
}
