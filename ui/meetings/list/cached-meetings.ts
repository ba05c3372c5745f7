// The core keeps a copy of the home list for when the service cannot be reached. It holds fewer
// fields than a meeting, so a meeting read back from it fills the rest with neutral values.
import type { CachedMeeting } from '../../base/bridge/records';
import type { Meeting, MeetingStatus } from '../../base/api/records';

const EPOCH = '1970-01-01T00:00:00.000Z';

export function toCachedMeeting(meeting: Meeting): CachedMeeting {
  return {
    meeting_id: meeting.id,
    title: meeting.title,
    entity_name: meeting.entity?.name ?? null,
    status: meeting.status,
    started_at: meeting.started_at,
    duration_seconds: meeting.duration_seconds,
    cached_summary: null,
    audio_available: meeting.audio_cloud_status !== 'deleted',
    local_session_id: null,
  };
}

export function fromCachedMeeting(cached: CachedMeeting): Meeting {
  return {
    id: cached.meeting_id,
    title: cached.title,
    source: 'manual',
    status: cached.status as MeetingStatus,
    recording_mode: 'manual',
    started_at: cached.started_at ?? EPOCH,
    ended_at: null,
    duration_seconds: cached.duration_seconds,
    language: 'he',
    entity: null,
    is_recovered: false,
    audio_cloud_status: cached.audio_available ? 'temporary' : 'deleted',
    error_code: null,
    error_message_user: null,
    progress_stage: null,
  };
}
