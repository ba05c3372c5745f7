// One import from start to end: measure, hash, register with the service, upload, finalise, and
// keep a local copy; every step writes its debug line, so a failed import can be traced.
import { captureApi } from '../capture-api';
import { reportClientErrorOnce } from '../../reports';
import { ApiError, isLostAnswer } from '../../base/api/api-error';
import { bridgeErrorCode, bridgeErrorMessage } from '../../base/bridge/errors';
import { isDesktop } from '../../base/bridge/shell';
import { logDebug } from '../../base/diagnostics/debug-log';
import { directOrRelay, uploadRelay } from '../upload-relay';
import { findHeader } from '../audio-bytes';
import { keepsLocalCopy, MAX_IMPORT_SECONDS, registeredSeconds } from './import-rules';
import type { ImportSource } from './import-source';
import { storeLocalCopy } from './local-copy';
import { NoLocalCopy } from './media/mp4';
import { openMedia } from './media/open-media';
import { sha256OfSource } from './file-digest';
import { hostOf, uploadImportDirect } from './upload-import';

export type ImportStage = 'idle' | 'hashing' | 'uploading' | 'verifying' | 'saving';

export type ImportProgress = (stage: ImportStage, percent: number) => void;

export interface ImportChoice {
  source: ImportSource;
  title: string;
  entityId: string;
}

export type LocalCopy = 'kept' | 'none' | 'failed';

export interface ImportOutcome {
  meetingId: string;
  localCopy: LocalCopy;
}

/** The service's refusal of a meeting longer than five hours, checked here before anything is sent. */
export class MeetingTooLong extends Error {
  constructor() {
    super('meeting_too_long');
  }
}

class UnusableTicket extends Error {
  constructor() {
    super('import_response_unusable');
  }
}

type FailureStage = 'upload' | 'finalize' | null;

/** Reports a failure to the service's error log once per kind and code, masked; offline failures never. */
function reportFailure(error: unknown, stage: FailureStage): void {
  const offline = error instanceof ApiError && error.isOffline;
  const reportStage = error instanceof UnusableTicket ? 'upload' : offline ? null : (stage ?? (isLostAnswer(error) ? 'upload' : null));
  if (!reportStage) return;
  const code = error instanceof ApiError ? error.code : bridgeErrorCode(error);
  reportClientErrorOnce(`import_${reportStage}_failed`, code, error instanceof ApiError ? error.status : 0, reportText(error));
}

const HOST_NAMES = /\b(?:[a-z0-9-]+\.)+[a-z]{2,}\b(?::\d+)?|\b\d{1,3}(?:\.\d{1,3}){3}\b(?::\d+)?/gi;

/**
 * What a report may say of a failure: the service's detail without the reply body that follows its
 * first ": " and without host names; the report itself masks addresses and paths and cuts the text.
 */
function reportText(error: unknown): string {
  if (!(error instanceof ApiError)) return bridgeErrorMessage(error);
  const detail = error.detail ?? error.message;
  return detail.split(': ')[0]!.replace(HOST_NAMES, '<host>');
}

function logFailure(error: unknown): void {
  const apiError = error instanceof ApiError ? error : null;
  logDebug('import_failed', {
    code: apiError?.code ?? 'unknown',
    status: apiError?.status,
    detail: apiError?.detail ?? String(error),
    message: bridgeErrorMessage(error),
  });
}

/** Runs the import; a failure is logged, reported where it should be, and passed on. */
export async function runImport({ source, title, entityId }: ImportChoice, progress: ImportProgress): Promise<ImportOutcome> {
  let failureStage: FailureStage = null;
  let localCopy: LocalCopy = 'none';
  try {
    logDebug('import_start', { name: source.name, size: source.size, type: source.type, origin: window.location.origin });
    const media = await openMedia(source);
    const duration = media.durationSeconds;
    if (duration > MAX_IMPORT_SECONDS) throw new MeetingTooLong();

    progress('hashing', 0);
    const sha256 = await sha256OfSource(source, (share) => progress('hashing', Math.round(share * 15)));
    logDebug(`import_hashed sha256=${sha256.slice(0, 12)}… duration=${duration}s`);

    const trimmed = title.trim();
    const ticket = await captureApi.createImport({
      filename: source.name,
      size_bytes: source.size,
      mime_type: source.type,
      sha256,
      duration_seconds: registeredSeconds(duration),
      ...(trimmed ? { title: trimmed } : {}),
      ...(entityId ? { entity_id: entityId } : {}),
    });
    if (!ticket.upload_url) throw new UnusableTicket();
    logDebug('import_created', {
      import_id: ticket.import_id,
      meeting_id: ticket.meeting_id,
      upload_host: URL.canParse(ticket.upload_url) ? hostOf(ticket.upload_url) : 'invalid_url',
      method: ticket.method,
      headers: Object.keys(ticket.headers ?? {}),
    });

    progress('uploading', 15);
    failureStage = 'upload';
    const uploading = (share: number) => progress('uploading', 15 + Math.round(share * 55));
    const route = await directOrRelay(
      () => uploadImportDirect(ticket.upload_url, ticket.method, ticket.headers ?? {}, source, uploading),
      () =>
        uploadRelay(ticket.import_id, source.blob ?? source, findHeader(ticket.headers, 'Content-Type') ?? source.type, {
          onProgress: uploading,
        }),
      { kind: 'import', import_id: ticket.import_id },
    );
    logDebug(`import_upload_ok route=${route}`);

    progress('verifying', 72);
    failureStage = 'finalize';
    await captureApi.finalizeImport(ticket.import_id, registeredSeconds(duration), `import:${ticket.import_id}:${sha256.slice(0, 16)}`);
    logDebug('import_finalize_ok');

    if (isDesktop() && keepsLocalCopy(source.name)) {
      progress('saving', 78);
      try {
        await storeLocalCopy(media, { meetingId: ticket.meeting_id, title: trimmed || source.name }, (share) =>
          progress('saving', 78 + Math.round(share * 20)),
        );
        localCopy = 'kept';
      } catch (error) {
        localCopy = error instanceof NoLocalCopy ? 'none' : 'failed';
        logDebug(`import_local_copy_${localCopy}`, { code: bridgeErrorCode(error), message: bridgeErrorMessage(error) });
      }
    }
    progress('saving', 100);
    return { meetingId: ticket.meeting_id, localCopy };
  } catch (error) {
    logFailure(error);
    reportFailure(error, failureStage);
    throw error;
  }
}
