// The meetings' calls that read and write the hosted back end's tables directly: entities,
// meetings, their transcripts and outputs, and the questions asked about them.
import type { SupabaseClient } from '@supabase/supabase-js';
import { ApiError, mapTableError } from '../base/api/api-error';
import { loadBackendClient } from '../base/api/lazy-backend-client';
import { MEETING_COLUMNS, toMeeting } from '../base/api/meeting-row';
import type {
  AnswerSource,
  ChatMessage,
  ChatThread,
  Entity,
  EntityType,
  Meeting,
  MeetingOutput,
  MeetingOutputs,
  MeetingPage,
  MeetingQuery,
  MeetingUpdate,
  ProcessingStatus,
  SegmentUpdate,
  SpeakerUpdate,
  Transcript,
} from '../base/api/records';
import { OUTPUT_TYPES } from '../base/api/records';
import { oneRow, requireUserId, type Row, rowsOf, rowsOrNone, table, UNIQUE_VIOLATION } from '../base/api/table-rows';

const ENTITY_COLUMNS = 'id,type,name,notes,created_at';
const SPEAKER_COLUMNS = 'id,role,diarization_label,display_name,entity_id,color_token,sort_order,sample_start_ms,sample_end_ms';
const SEGMENT_COLUMNS = 'id,speaker_id,start_ms,end_ms,original_text,edited_text,is_user_edited,confidence,effective_text';
const OUTPUT_COLUMNS = 'id,output_type,content_markdown,source_segment_ids,status,is_user_edited,generation_version,updated_at';
const QUESTION_COLUMNS = 'id,label,intent,sort_order,status,was_personalized,generation_version';
const THREAD_COLUMNS = 'id,meeting_id,title,created_at,updated_at';

const toEntity = (row: Row): Entity => ({ ...(row as Entity), meeting_count: 0, last_meeting_at: null });

// Entities.

export async function listEntities({ type, q }: { type?: EntityType; q?: string } = {}): Promise<Entity[]> {
  const userId = await requireUserId();
  let query = (await table('entities')).select(ENTITY_COLUMNS).is('deleted_at', null).eq('user_id', userId).order('name');
  if (type) query = query.eq('type', type);
  if (q?.trim()) query = query.ilike('name', `%${q.trim()}%`);
  const entities = rowsOf(await query);
  const meetings = rowsOrNone(
    await (await table('meetings')).select('entity_id,started_at').is('deleted_at', null).not('entity_id', 'is', null),
  );
  return entities.map((row) => {
    const own = meetings.filter((meeting) => meeting.entity_id === row.id);
    const last = own.reduce<string | null>((latest, meeting) => (latest === null || meeting.started_at > latest ? meeting.started_at : latest), null);
    return { ...(row as Entity), meeting_count: own.length, last_meeting_at: last };
  });
}

export async function createEntity({ type, name }: { type: EntityType; name: string }): Promise<Entity> {
  const userId = await requireUserId();
  const answer = await (await table('entities')).insert({ user_id: userId, type, name: name.trim() }).select(ENTITY_COLUMNS).maybeSingle();
  if ((answer.error as { code?: string } | null)?.code === UNIQUE_VIOLATION) {
    throw new ApiError('conflict', 409, false, { detail: 'כבר קיים אדם או חברה בשם הזה.' });
  }
  return toEntity(oneRow(answer, 'internal_error'));
}

export async function updateEntity(id: string, { name }: { name?: string }): Promise<Entity> {
  const changes = name === undefined ? {} : { name: name.trim() };
  const answer = await (await table('entities')).update(changes).eq('id', id).is('deleted_at', null).select(ENTITY_COLUMNS).maybeSingle();
  return toEntity(oneRow(answer, 'not_found'));
}

// Meetings.

const SORTS: Record<string, { column: string; ascending: boolean }> = {
  oldest: { column: 'started_at', ascending: true },
  longest: { column: 'duration_seconds', ascending: false },
  title: { column: 'title', ascending: true },
};
const NEWEST = { column: 'started_at', ascending: false };

/** The back end's refusal of a counted page that starts past the last row. */
const RANGE_NOT_SATISFIABLE = 'PGRST103';

function matchingMeetings(tables: SupabaseClient, meetingQuery: MeetingQuery, columns: string, head = false) {
  let query = tables.from('meetings').select(columns, { count: 'exact', head }).is('deleted_at', null);
  const search = meetingQuery.q?.trim();
  if (search) query = query.ilike('title', `%${search}%`);
  if (meetingQuery.source) query = query.eq('source', String(meetingQuery.source));
  if (meetingQuery.entity_id) query = query.eq('entity_id', String(meetingQuery.entity_id));
  if (meetingQuery.status) query = query.eq('status', String(meetingQuery.status));
  return query;
}

export async function listMeetings(meetingQuery: MeetingQuery = {}): Promise<MeetingPage> {
  const limit = meetingQuery.limit === undefined ? 50 : Number(meetingQuery.limit);
  const offset = meetingQuery.offset === undefined ? 0 : Number(meetingQuery.offset);
  const sort = SORTS[meetingQuery.sort ?? 'newest'] ?? NEWEST;
  const tables = await loadBackendClient();
  const answer = await matchingMeetings(tables, meetingQuery, MEETING_COLUMNS)
    .order(sort.column, { ascending: sort.ascending })
    .range(offset, offset + limit - 1);
  // The list shrank below the page asked for (its last rows were deleted): an empty page, with the
  // count that the refusal does not carry.
  if ((answer.error as { code?: string } | null)?.code === RANGE_NOT_SATISFIABLE) {
    const counted = await matchingMeetings(tables, meetingQuery, 'id', true);
    if (counted.error) throw mapTableError(counted.error);
    return { items: [], total: counted.count ?? 0, limit, offset };
  }
  return { items: rowsOf(answer).map(toMeeting), total: answer.count ?? 0, limit, offset };
}

export async function getMeeting(id: string): Promise<Meeting> {
  const answer = await (await table('meetings')).select(MEETING_COLUMNS).eq('id', id).is('deleted_at', null).maybeSingle();
  return toMeeting(oneRow(answer, 'not_found'));
}

export async function updateMeeting(id: string, changes: MeetingUpdate): Promise<Meeting> {
  const userId = await requireUserId();
  const patch: Row = {};
  if (changes.title !== undefined) patch.title = changes.title;
  if (changes.clear_entity === true) patch.entity_id = null;
  else if (changes.entity_id !== undefined) {
    patch.entity_id = changes.entity_id;
    if (changes.entity_id) {
      const entity = await (await table('entities'))
        .select('id')
        .eq('id', changes.entity_id)
        .eq('user_id', userId)
        .is('deleted_at', null)
        .maybeSingle();
      if (entity.error) throw mapTableError(entity.error);
      if (!entity.data) throw new ApiError('not_found', 404, false, { detail: 'entity not found' });
    }
  }
  const answer = await (await table('meetings'))
    .update(patch)
    .eq('id', id)
    .eq('user_id', userId)
    .is('deleted_at', null)
    .select(MEETING_COLUMNS)
    .maybeSingle();
  return toMeeting(oneRow(answer, 'not_found'));
}

export async function meetingStatus(id: string): Promise<ProcessingStatus> {
  const meeting = oneRow(
    await (await table('meetings')).select('status,error_code,error_message_user').eq('id', id).is('deleted_at', null).maybeSingle(),
    'not_found',
  ) as Row;
  const [job, verified, total] = await Promise.all([
    (await table('processing_jobs')).select('stage,attempt_count,created_at').eq('meeting_id', id).order('created_at', { ascending: false }).limit(1).maybeSingle(),
    (await table('recording_uploads')).select('id', { count: 'exact', head: true }).eq('meeting_id', id).eq('status', 'verified'),
    (await table('recording_uploads')).select('id', { count: 'exact', head: true }).eq('meeting_id', id),
  ]);
  return {
    status: meeting.status,
    stage: job.error ? null : ((job.data as Row | null)?.stage ?? null),
    error_code: meeting.error_code ?? null,
    error_message_user: meeting.error_message_user ?? null,
    uploads_verified: verified.error ? 0 : (verified.count ?? 0),
    uploads_total: total.error ? 0 : (total.count ?? 0),
  };
}

// Transcript and outputs.

export async function transcript(meetingId: string): Promise<Transcript> {
  const [speakers, segments] = await Promise.all([
    (await table('speakers')).select(SPEAKER_COLUMNS).eq('meeting_id', meetingId).order('sort_order', { ascending: true }),
    (await table('transcript_segments')).select(SEGMENT_COLUMNS).eq('meeting_id', meetingId).order('start_ms', { ascending: true }),
  ]);
  const speakerRows = rowsOf(speakers);
  const segmentRows = rowsOf(segments);
  return {
    meeting_id: meetingId,
    speakers: speakerRows.map((row: Row) => ({ ...row, color_token: row.color_token ?? '', sort_order: row.sort_order ?? 0 }) as Transcript['speakers'][number]),
    segments: segmentRows.map((row: Row) => ({
      id: row.id,
      speaker_id: row.speaker_id,
      start_ms: row.start_ms,
      end_ms: row.end_ms,
      text: row.effective_text ?? row.edited_text ?? row.original_text,
      original_text: row.original_text,
      is_user_edited: Boolean(row.is_user_edited),
      confidence: row.confidence,
    })),
  };
}

export async function updateSegment(meetingId: string, segmentId: string, changes: SegmentUpdate): Promise<void> {
  const patch: Row = {};
  if (changes.clear_edit === true) patch.edited_text = null;
  else if (changes.edited_text !== undefined) patch.edited_text = changes.edited_text;
  if (changes.speaker_id !== undefined) patch.speaker_id = changes.speaker_id;
  const { error } = await (await table('transcript_segments')).update(patch).eq('id', segmentId).eq('meeting_id', meetingId);
  if (error) throw mapTableError(error);
}

export async function updateSpeaker(meetingId: string, speakerId: string, changes: SpeakerUpdate): Promise<void> {
  const { error } = await (await table('speakers')).update(changes).eq('id', speakerId).eq('meeting_id', meetingId);
  if (error) throw mapTableError(error);
}

const outputRank = (type: string): number => {
  const rank = (OUTPUT_TYPES as readonly string[]).indexOf(type);
  return rank === -1 ? OUTPUT_TYPES.length : rank;
};

export async function outputs(meetingId: string): Promise<MeetingOutputs> {
  const [outputRows, uncertaintyRows, questionRows] = await Promise.all([
    (await table('meeting_outputs')).select(OUTPUT_COLUMNS).eq('meeting_id', meetingId).in('status', ['current', 'stale', 'regenerating']),
    (await table('meeting_uncertainties')).select('text,source_segment_ids').eq('meeting_id', meetingId),
    (await table('meeting_suggested_questions')).select(QUESTION_COLUMNS).eq('meeting_id', meetingId).order('sort_order', { ascending: true }),
  ]);
  const shown: MeetingOutput[] = rowsOrNone<Row>(outputRows)
    .map((row) => ({
      ...(row as MeetingOutput),
      content_markdown: row.content_markdown ?? '',
      source_segment_ids: row.source_segment_ids ?? [],
      is_user_edited: Boolean(row.is_user_edited),
      generation_version: row.generation_version ?? '',
    }))
    .filter((output) => output.content_markdown.trim() !== '');
  // A stable sort: equal ranks keep the order they came in.
  shown.sort((a, b) => outputRank(a.output_type) - outputRank(b.output_type));
  return {
    meeting_id: meetingId,
    outputs: shown,
    uncertainties: rowsOrNone<Row>(uncertaintyRows).map((row) => ({ text: row.text, source_segment_ids: row.source_segment_ids ?? [] })),
    suggested_questions: rowsOrNone<Row>(questionRows).map((row) => ({
      ...(row as MeetingOutputs['suggested_questions'][number]),
      sort_order: row.sort_order ?? 0,
      was_personalized: Boolean(row.was_personalized),
      generation_version: row.generation_version ?? '',
    })),
  };
}

export async function updateOutput(meetingId: string, outputId: string, markdown: string): Promise<void> {
  const { error } = await (await table('meeting_outputs'))
    .update({ content_markdown: markdown, is_user_edited: true })
    .eq('id', outputId)
    .eq('meeting_id', meetingId);
  if (error) throw mapTableError(error);
}

// Questions.

const toThreadHead = (row: Row): ChatThread => ({ ...(row as ChatThread), title: row.title ?? '' });

export async function listThreads(meetingId?: string): Promise<ChatThread[]> {
  let query = (await table('chat_threads')).select(THREAD_COLUMNS);
  if (meetingId) query = query.eq('meeting_id', meetingId);
  return rowsOf(await query.order('updated_at', { ascending: false }).limit(1)).map(toThreadHead);
}

export async function thread(threadId: string): Promise<ChatThread> {
  const head = toThreadHead(oneRow(await (await table('chat_threads')).select(THREAD_COLUMNS).eq('id', threadId).maybeSingle(), 'not_found'));
  const messages = rowsOf<Row>(
    await (await table('chat_messages')).select('id,role,content,status,created_at').eq('thread_id', threadId).order('created_at', { ascending: true }),
  );
  let sources: Row[] = [];
  let segments: Row[] = [];
  if (messages.length > 0) {
    sources = rowsOrNone(
      await (await table('chat_message_sources'))
        .select('message_id,transcript_segment_id,rank,quote')
        .in('message_id', messages.map((message) => message.id))
        .order('rank', { ascending: true }),
    );
    const segmentIds = [...new Set(sources.map((source) => source.transcript_segment_id))];
    if (segmentIds.length > 0) segments = rowsOrNone(await (await table('transcript_segments')).select('id,start_ms,end_ms').in('id', segmentIds));
  }
  const segmentById = new Map(segments.map((segment) => [segment.id, segment]));
  const toSource = (source: Row): AnswerSource => {
    const segment = segmentById.get(source.transcript_segment_id);
    return {
      transcript_segment_id: source.transcript_segment_id,
      meeting_id: head.meeting_id,
      meeting_title: head.title,
      start_ms: segment?.start_ms ?? 0,
      end_ms: segment?.end_ms ?? 0,
      speaker_name: null,
      quote: source.quote ?? '',
      rank: source.rank ?? 0,
    };
  };
  return {
    ...head,
    messages: messages.map(
      (message): ChatMessage => ({
        ...(message as ChatMessage),
        sources: sources.filter((source) => source.message_id === message.id).map(toSource),
      }),
    ),
  };
}
