// A meeting as the page reads it from its table row: the meetings read it so, and the recording
// reads the row it creates on the browser's road the same way.
import type { Meeting } from './records';
import type { Row } from './table-rows';

export const MEETING_COLUMNS =
  'id,title,source,status,recording_mode,started_at,ended_at,duration_seconds,language,is_recovered,audio_cloud_status,error_code,error_message_user,entity:entities(id,name,type)';

const textOr = (value: unknown, fallback: string): string => (value === null || value === undefined ? fallback : String(value));

function progressStage(status: string): string | null {
  switch (status) {
    case 'finalizing':
    case 'uploading':
    case 'queued':
      return 'uploading';
    case 'transcribing':
    case 'diarizing':
    case 'summarizing':
    case 'indexing':
      return status;
    default:
      return null;
  }
}

export function toMeeting(row: Row): Meeting {
  const entity = row.entity as Row | null | undefined;
  const status = textOr(row.status, '');
  return {
    id: String(row.id),
    title: textOr(row.title, ''),
    source: row.source,
    status: status as Meeting['status'],
    recording_mode: row.recording_mode,
    started_at: String(row.started_at),
    ended_at: row.ended_at == null ? null : String(row.ended_at),
    duration_seconds: Number(row.duration_seconds ?? 0),
    language: textOr(row.language, 'he'),
    entity: entity?.id ? { id: entity.id, name: entity.name, type: entity.type } : null,
    is_recovered: Boolean(row.is_recovered),
    audio_cloud_status: row.audio_cloud_status ?? 'none',
    error_code: row.error_code == null ? null : String(row.error_code),
    error_message_user: row.error_message_user == null ? null : String(row.error_message_user),
    progress_stage: progressStage(status),
  };
}
