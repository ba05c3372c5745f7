// `api`: one method per server operation that the meetings, the recording and the sign-in make, and
// the events and client errors that every feature reports. Each reaches its target by one of three
// roads: the processing service's REST interface, a server function, or the back end's tables. The
// operator area, the updates, the account and the reports keep their own calls beside them.
import { isDesktop } from '../bridge/shell';
import { logDebug } from '../diagnostics/debug-log';
import { ApiError } from './api-error';
import { callAppAction, callMeetingProcess } from './functions';
import type {
  AskReply,
  ChunkConfirmItem,
  ChunkSignItem,
  ConfirmResult,
  DiscardBody,
  EntityMerge,
  ExportFormat,
  ExportResult,
  FinalizeRequest,
  FinalizeResult,
  ImportRequest,
  ImportTicket,
  Meeting,
  MeetingCreate,
  OutputType,
  PdfOptions,
  QuestionRequest,
  RegenerateVariant,
  SignedChunkUpload,
  WordFixCheck,
  WordFixRequest,
  WordFixResult,
} from './records';
import { isLocalApi, post } from './request';
import * as tables from './tables';

const meetingPath = (id: string, rest = '') => `/v1/meetings/${encodeURIComponent(id)}${rest}`;

/** Events the service counts; the others are only written to the debug log. */
const SENT_EVENTS = new Set(['app_signin', 'audio_check']);

const failureText = (error: unknown) => (error instanceof ApiError ? error.code : String(error));

async function trackEvent(name: string, properties: Record<string, unknown> = {}): Promise<void> {
  logDebug(`analytics ${name}`, properties);
  if (!SENT_EVENTS.has(name)) return;
  try {
    await post('/v1/analytics/events', { event: name, properties });
  } catch (error) {
    logDebug('analytics_send_failed', { event: name, detail: failureText(error) });
  }
}

export interface ClientErrorReport {
  event: string;
  [field: string]: unknown;
}

async function reportClientError(report: ClientErrorReport): Promise<void> {
  logDebug(`ops_client_error ${report.event}`, report);
  try {
    await post('/v1/ops/client-errors', report);
  } catch (error) {
    logDebug('ops_client_error_send_failed', { detail: error instanceof ApiError ? error.message : String(error) });
  }
}

async function createMeeting(record: MeetingCreate): Promise<Meeting> {
  if (isDesktop()) return post<Meeting>('/v1/meetings', record);
  return tables.createMeetingRow(record);
}

export const api = {
  // Account.
  me: tables.me,
  updateProfile: tables.updateProfile,
  syncHostOs: tables.syncHostOs,
  acceptLegal: tables.acceptLegal,

  // Entities.
  listEntities: tables.listEntities,
  createEntity: tables.createEntity,
  updateEntity: tables.updateEntity,
  deleteEntity: (id: string) => callAppAction<void>({ action: 'delete_entity', entity_id: id }),
  mergeEntities: ({ source_id, target_id }: EntityMerge) => callAppAction<void>({ action: 'merge_entities', source_id, target_id }),

  // Meetings.
  listMeetings: tables.listMeetings,
  getMeeting: tables.getMeeting,
  createMeeting,
  updateMeeting: tables.updateMeeting,
  deleteMeeting: (id: string) => callAppAction<void>({ action: 'delete_meeting', meeting_id: id }),
  discardMeeting: (id: string, body: DiscardBody) => post(meetingPath(id, '/discard'), body),
  meetingStatus: tables.meetingStatus,
  finalizeMeeting: (id: string, body: FinalizeRequest) =>
    isLocalApi()
      ? post<FinalizeResult>(meetingPath(id, '/finalize'), body)
      : callMeetingProcess<FinalizeResult>('finalize', id, body),
  retryMeeting: (id: string) => (isLocalApi() ? post(meetingPath(id, '/retry')) : callMeetingProcess<void>('retry', id)),

  // Reports.
  trackEvent,
  reportClientError,

  // Chunk uploads.
  signChunks: (meetingId: string, chunks: ChunkSignItem[]) =>
    post<{ chunks: SignedChunkUpload[] }>(meetingPath(meetingId, '/chunks/sign'), { chunks }),
  confirmChunks: (meetingId: string, chunks: ChunkConfirmItem[]) =>
    post<ConfirmResult>(meetingPath(meetingId, '/chunks/confirm'), { chunks }),

  // Transcript, word fixes and outputs.
  transcript: tables.transcript,
  updateSegment: tables.updateSegment,
  updateSpeaker: tables.updateSpeaker,
  checkWordFix: (meetingId: string, fix: WordFixRequest) => post<WordFixCheck>(meetingPath(meetingId, '/word-fix/check'), fix),
  applyWordFix: (meetingId: string, fix: WordFixRequest) => post<WordFixResult>(meetingPath(meetingId, '/word-fix'), fix),
  outputs: tables.outputs,
  updateOutput: tables.updateOutput,
  regenerateOutput: (meetingId: string, outputType: OutputType, variant: RegenerateVariant) =>
    post(meetingPath(meetingId, `/outputs/${encodeURIComponent(outputType)}/regenerate`), { variant }),
  regenerateAll: (meetingId: string) => post(meetingPath(meetingId, '/outputs/regenerate-all')),
  applySummaryTemplate: (meetingId: string) => post(meetingPath(meetingId, '/outputs/follow_up_message/apply-template')),

  // Questions.
  askMeeting: (meetingId: string, question: QuestionRequest) => post<AskReply>(meetingPath(meetingId, '/questions'), question),
  listThreads: tables.listThreads,
  thread: tables.thread,

  // Imports and exports.
  createImport: (ticket: ImportRequest) => post<ImportTicket>('/v1/imports', ticket),
  finalizeImport: (importId: string, durationSeconds: number, idempotencyKey: string) =>
    post(`/v1/imports/${encodeURIComponent(importId)}/finalize`, { duration_seconds: durationSeconds, idempotency_key: idempotencyKey }),
  createExport: (meetingId: string, format: ExportFormat, pdf?: PdfOptions) =>
    post<ExportResult>(
      meetingPath(meetingId, '/exports'),
      format === 'pdf' && pdf ? { format, pdf_scope: pdf.scope, include_logo: pdf.includeLogo } : { format },
    ),
};

export type Api = typeof api;
