// The recording's calls to the service: the meeting registered for a recording or an import, its
// chunks signed and confirmed, its end sent for processing, and a discarded recording's meeting.
import { callMeetingProcess } from '../base/api/functions';
import { MEETING_COLUMNS, toMeeting } from '../base/api/meeting-row';
import type {
  ChunkConfirmItem,
  ChunkSignItem,
  ConfirmResult,
  DiscardBody,
  FinalizeRequest,
  FinalizeResult,
  ImportRequest,
  ImportTicket,
  Meeting,
  MeetingCreate,
  SignedChunkUpload,
} from '../base/api/records';
import { isLocalApi, meetingPath, post } from '../base/api/request';
import { oneRow, requireUserId, table, UNIQUE_VIOLATION } from '../base/api/table-rows';
import { isDesktop } from '../base/bridge/shell';

async function meetingByClientId(clientMeetingId: string): Promise<Meeting | null> {
  const answer = await (await table('meetings')).select(MEETING_COLUMNS).eq('client_meeting_id', clientMeetingId).maybeSingle();
  return answer.error || !answer.data ? null : toMeeting(answer.data);
}

/** The browser's road; the same `client_meeting_id` always yields the same meeting. */
async function createMeetingRow(record: MeetingCreate): Promise<Meeting> {
  const userId = await requireUserId();
  const existing = await meetingByClientId(record.client_meeting_id);
  if (existing) return existing;
  const answer = await (await table('meetings'))
    .insert({
      user_id: userId,
      client_meeting_id: record.client_meeting_id,
      title: record.title?.trim() ?? '',
      source: record.source,
      recording_mode: record.recording_mode,
      entity_id: record.entity_id ?? null,
      started_at: record.started_at,
      language: record.language ?? 'he',
      status: record.recording_mode === 'imported' ? 'draft' : 'recording',
      audio_cloud_status: 'none',
    })
    .select(MEETING_COLUMNS)
    .maybeSingle();
  if ((answer.error as { code?: string } | null)?.code === UNIQUE_VIOLATION) {
    const winner = await meetingByClientId(record.client_meeting_id);
    if (winner) return winner;
  }
  return toMeeting(oneRow(answer, 'conflict'));
}

async function createMeeting(record: MeetingCreate): Promise<Meeting> {
  if (isDesktop()) return post<Meeting>('/v1/meetings', record);
  return createMeetingRow(record);
}

export const captureApi = {
  createMeeting,
  discardMeeting: (id: string, body: DiscardBody) => post(meetingPath(id, '/discard'), body),
  signChunks: (meetingId: string, chunks: ChunkSignItem[]) =>
    post<{ chunks: SignedChunkUpload[] }>(meetingPath(meetingId, '/chunks/sign'), { chunks }),
  confirmChunks: (meetingId: string, chunks: ChunkConfirmItem[]) =>
    post<ConfirmResult>(meetingPath(meetingId, '/chunks/confirm'), { chunks }),
  finalizeMeeting: (id: string, body: FinalizeRequest) =>
    isLocalApi()
      ? post<FinalizeResult>(meetingPath(id, '/finalize'), body)
      : callMeetingProcess<FinalizeResult>('finalize', id, body),

  createImport: (ticket: ImportRequest) => post<ImportTicket>('/v1/imports', ticket),
  finalizeImport: (importId: string, durationSeconds: number, idempotencyKey: string) =>
    post(`/v1/imports/${encodeURIComponent(importId)}/finalize`, { duration_seconds: durationSeconds, idempotency_key: idempotencyKey }),
};
