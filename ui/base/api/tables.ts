// The `api` methods that read and write the hosted back end's tables directly. The back end shows a
// user only their own rows; several queries rely on that and add no user filter. A query that must
// answer one row asks for at most one and reports an absent row with its step's own code, so the
// library's own "no rows" code never reaches a page.
import { currentSession } from './backend-client';
import { backendClient } from './backend-client';
import { ApiError, mapTableError, unauthorized } from './api-error';
import type {
  AccountState,
  AnswerSource,
  ChatMessage,
  ChatThread,
  Entity,
  EntityType,
  LegalAcceptance,
  Meeting,
  MeetingCreate,
  MeetingOutput,
  MeetingOutputs,
  MeetingPage,
  MeetingQuery,
  MeetingUpdate,
  ProcessingStatus,
  Profile,
  ProfileUpdate,
  SegmentUpdate,
  SpeakerUpdate,
  Transcript,
} from './records';
import { OUTPUT_TYPES } from './records';

type Row = Record<string, any>;
interface TableAnswer<T> {
  data: T | null;
  error: unknown;
  count?: number | null;
}

const PROFILE_COLUMNS =
  'id,display_name,locale,timezone,onboarding_completed_at,analytics_enabled,signup_source,host_os,created_at,is_operator';
export const MEETING_COLUMNS =
  'id,title,source,status,recording_mode,started_at,ended_at,duration_seconds,language,is_recovered,audio_cloud_status,error_code,error_message_user,entity:entities(id,name,type)';
const ENTITY_COLUMNS = 'id,type,name,notes,created_at';
const SPEAKER_COLUMNS = 'id,role,diarization_label,display_name,entity_id,color_token,sort_order,sample_start_ms,sample_end_ms';
const SEGMENT_COLUMNS = 'id,speaker_id,start_ms,end_ms,original_text,edited_text,is_user_edited,confidence,effective_text';
const OUTPUT_COLUMNS = 'id,output_type,content_markdown,source_segment_ids,status,is_user_edited,generation_version,updated_at';
const QUESTION_COLUMNS = 'id,label,intent,sort_order,status,was_personalized,generation_version';
const THREAD_COLUMNS = 'id,meeting_id,title,created_at,updated_at';

/** The legal documents this build presents. */
export const CURRENT_LEGAL_VERSIONS = {
  terms_version: '2026-10-20',
  privacy_version: '2026-10-20',
  recording_notice_version: '2026-01-01',
} as const;

const UNIQUE_VIOLATION = '23505';

const db = () => backendClient();

/** The signed-in user's id; "unauthorized" without a session. */
export async function requireUserId(): Promise<string> {
  const id = (await currentSession())?.user.id;
  if (!id) throw unauthorized();
  return id;
}

/** The rows of a query, or the failure as an `ApiError`. */
function rowsOf<T>({ data, error }: TableAnswer<T[]>, defaultCode?: string): T[] {
  if (error) throw mapTableError(error, defaultCode);
  return data ?? [];
}

/** The one row a step needs; a failure or an absent row throws the step's code. */
function oneRow<T>({ data, error }: TableAnswer<T>, defaultCode: string): T {
  if (error || data === null) throw mapTableError(error, defaultCode);
  return data;
}

/** The rows of a read whose failure counts as no rows. */
const rowsOrNone = <T>({ data, error }: TableAnswer<T[]>): T[] => (error ? [] : (data ?? []));

const textOr = (value: unknown, fallback: string): string => (value === null || value === undefined ? fallback : String(value));

export function progressStage(status: string): string | null {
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

function toProfile(row: Row, email: string | null, hostOsFallback: Profile['host_os'] = null): Profile {
  return {
    id: row.id,
    email,
    display_name: row.display_name ?? null,
    locale: row.locale,
    timezone: row.timezone,
    onboarding_completed_at: row.onboarding_completed_at ?? null,
    analytics_enabled: Boolean(row.analytics_enabled),
    signup_source: row.signup_source ?? null,
    host_os: row.host_os ?? hostOsFallback ?? null,
    created_at: row.created_at,
  };
}

const toEntity = (row: Row): Entity => ({ ...(row as Entity), meeting_count: 0, last_meeting_at: null });

async function profileRow(userId: string): Promise<Row | null> {
  const answer = await db().from('profiles').select(PROFILE_COLUMNS).eq('id', userId).maybeSingle();
  if (answer.error) throw mapTableError(answer.error);
  return answer.data;
}

// Account.

export async function me(): Promise<AccountState> {
  const session = await currentSession();
  if (!session?.user) throw unauthorized();
  const userId = session.user.id;
  const profile = await profileRow(userId);
  if (!profile) throw new ApiError('profile_pending', 404, true, { detail: 'profile row not visible yet after sign-in' });
  const accepted = await db()
    .from('legal_acceptances')
    .select('terms_version,privacy_version,recording_notice_version')
    .eq('user_id', userId)
    .order('accepted_at', { ascending: false })
    .limit(1)
    .maybeSingle();
  if (accepted.error) throw mapTableError(accepted.error);
  const latest = accepted.data as Row | null;
  return {
    profile: toProfile(profile, session.user.email ?? null),
    legal: {
      ...CURRENT_LEGAL_VERSIONS,
      accepted_terms_version: latest?.terms_version ?? null,
      accepted_privacy_version: latest?.privacy_version ?? null,
      accepted_recording_notice_version: latest?.recording_notice_version ?? null,
    },
    is_operator: profile.is_operator === true,
  };
}

export async function updateProfile(patch: ProfileUpdate): Promise<Profile> {
  const userId = await requireUserId();
  const changes: Row = {};
  if (patch.display_name !== undefined) changes.display_name = patch.display_name.trim() || null;
  if (patch.analytics_enabled !== undefined) changes.analytics_enabled = patch.analytics_enabled;
  if (patch.timezone !== undefined) changes.timezone = patch.timezone;
  if (patch.host_os !== undefined) changes.host_os = patch.host_os;
  if (patch.onboarding_completed === true) changes.onboarding_completed_at = new Date().toISOString();
  const email = (await currentSession())?.user.email ?? null;
  if (Object.keys(changes).length === 0) {
    const row = await profileRow(userId);
    if (!row) throw unauthorized();
    return toProfile(row, email);
  }
  const answer = await db().from('profiles').update(changes).eq('id', userId).select(PROFILE_COLUMNS).maybeSingle();
  return toProfile(oneRow(answer, 'profile_update_failed'), email, patch.host_os);
}

export async function syncHostOs(os: Profile['host_os'], current: Profile['host_os']): Promise<boolean> {
  if (os === current) return false;
  try {
    const userId = await requireUserId();
    const { error } = await db().from('profiles').update({ host_os: os }).eq('id', userId);
    if (error) throw mapTableError(error);
    return true;
  } catch (error) {
    console.error('host_os_sync_failed', error instanceof Error ? error.message : String(error));
    return false;
  }
}

export async function acceptLegal(versions: LegalAcceptance): Promise<void> {
  const userId = await requireUserId();
  const { error } = await db().from('legal_acceptances').insert({ user_id: userId, ...versions });
  if (error) throw mapTableError(error);
}

// Entities.

export async function listEntities({ type, q }: { type?: EntityType; q?: string } = {}): Promise<Entity[]> {
  const userId = await requireUserId();
  let query = db().from('entities').select(ENTITY_COLUMNS).is('deleted_at', null).eq('user_id', userId).order('name');
  if (type) query = query.eq('type', type);
  if (q?.trim()) query = query.ilike('name', `%${q.trim()}%`);
  const entities = rowsOf(await query);
  const meetings = rowsOrNone(
    await db().from('meetings').select('entity_id,started_at').is('deleted_at', null).not('entity_id', 'is', null),
  );
  return entities.map((row) => {
    const own = meetings.filter((meeting) => meeting.entity_id === row.id);
    const last = own.reduce<string | null>((latest, meeting) => (latest === null || meeting.started_at > latest ? meeting.started_at : latest), null);
    return { ...(row as Entity), meeting_count: own.length, last_meeting_at: last };
  });
}

export async function createEntity({ type, name }: { type: EntityType; name: string }): Promise<Entity> {
  const userId = await requireUserId();
  const answer = await db().from('entities').insert({ user_id: userId, type, name: name.trim() }).select(ENTITY_COLUMNS).maybeSingle();
  if ((answer.error as { code?: string } | null)?.code === UNIQUE_VIOLATION) {
    throw new ApiError('conflict', 409, false, { detail: 'כבר קיים אדם או חברה בשם הזה.' });
  }
  return toEntity(oneRow(answer, 'internal_error'));
}

export async function updateEntity(id: string, { name }: { name?: string }): Promise<Entity> {
  const changes = name === undefined ? {} : { name: name.trim() };
  const answer = await db().from('entities').update(changes).eq('id', id).is('deleted_at', null).select(ENTITY_COLUMNS).maybeSingle();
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

function matchingMeetings(meetingQuery: MeetingQuery, columns: string, head = false) {
  let query = db().from('meetings').select(columns, { count: 'exact', head }).is('deleted_at', null);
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
  const answer = await matchingMeetings(meetingQuery, MEETING_COLUMNS)
    .order(sort.column, { ascending: sort.ascending })
    .range(offset, offset + limit - 1);
  // The list shrank below the page asked for (its last rows were deleted): an empty page, with the
  // count that the refusal does not carry.
  if ((answer.error as { code?: string } | null)?.code === RANGE_NOT_SATISFIABLE) {
    const counted = await matchingMeetings(meetingQuery, 'id', true);
    if (counted.error) throw mapTableError(counted.error);
    return { items: [], total: counted.count ?? 0, limit, offset };
  }
  return { items: rowsOf(answer).map(toMeeting), total: answer.count ?? 0, limit, offset };
}

export async function getMeeting(id: string): Promise<Meeting> {
  const answer = await db().from('meetings').select(MEETING_COLUMNS).eq('id', id).is('deleted_at', null).maybeSingle();
  return toMeeting(oneRow(answer, 'not_found'));
}

async function meetingByClientId(clientMeetingId: string): Promise<Meeting | null> {
  const answer = await db().from('meetings').select(MEETING_COLUMNS).eq('client_meeting_id', clientMeetingId).maybeSingle();
  return answer.error || !answer.data ? null : toMeeting(answer.data);
}

/** The browser's road; the same `client_meeting_id` always yields the same meeting. */
export async function createMeetingRow(record: MeetingCreate): Promise<Meeting> {
  const userId = await requireUserId();
  const existing = await meetingByClientId(record.client_meeting_id);
  if (existing) return existing;
  const answer = await db()
    .from('meetings')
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

export async function updateMeeting(id: string, changes: MeetingUpdate): Promise<Meeting> {
  const userId = await requireUserId();
  const patch: Row = {};
  if (changes.title !== undefined) patch.title = changes.title;
  if (changes.clear_entity === true) patch.entity_id = null;
  else if (changes.entity_id !== undefined) {
    patch.entity_id = changes.entity_id;
    if (changes.entity_id) {
      const entity = await db()
        .from('entities')
        .select('id')
        .eq('id', changes.entity_id)
        .eq('user_id', userId)
        .is('deleted_at', null)
        .maybeSingle();
      if (entity.error) throw mapTableError(entity.error);
      if (!entity.data) throw new ApiError('not_found', 404, false, { detail: 'entity not found' });
    }
  }
  const answer = await db()
    .from('meetings')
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
    await db().from('meetings').select('status,error_code,error_message_user').eq('id', id).is('deleted_at', null).maybeSingle(),
    'not_found',
  ) as Row;
  const [job, verified, total] = await Promise.all([
    db().from('processing_jobs').select('stage,attempt_count,created_at').eq('meeting_id', id).order('created_at', { ascending: false }).limit(1).maybeSingle(),
    db().from('recording_uploads').select('id', { count: 'exact', head: true }).eq('meeting_id', id).eq('status', 'verified'),
    db().from('recording_uploads').select('id', { count: 'exact', head: true }).eq('meeting_id', id),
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
    db().from('speakers').select(SPEAKER_COLUMNS).eq('meeting_id', meetingId).order('sort_order', { ascending: true }),
    db().from('transcript_segments').select(SEGMENT_COLUMNS).eq('meeting_id', meetingId).order('start_ms', { ascending: true }),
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
  const { error } = await db().from('transcript_segments').update(patch).eq('id', segmentId).eq('meeting_id', meetingId);
  if (error) throw mapTableError(error);
}

export async function updateSpeaker(meetingId: string, speakerId: string, changes: SpeakerUpdate): Promise<void> {
  const { error } = await db().from('speakers').update(changes).eq('id', speakerId).eq('meeting_id', meetingId);
  if (error) throw mapTableError(error);
}

const outputRank = (type: string): number => {
  const rank = (OUTPUT_TYPES as readonly string[]).indexOf(type);
  return rank === -1 ? OUTPUT_TYPES.length : rank;
};

export async function outputs(meetingId: string): Promise<MeetingOutputs> {
  const [outputRows, uncertaintyRows, questionRows] = await Promise.all([
    db().from('meeting_outputs').select(OUTPUT_COLUMNS).eq('meeting_id', meetingId).in('status', ['current', 'stale', 'regenerating']),
    db().from('meeting_uncertainties').select('text,source_segment_ids').eq('meeting_id', meetingId),
    db().from('meeting_suggested_questions').select(QUESTION_COLUMNS).eq('meeting_id', meetingId).order('sort_order', { ascending: true }),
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
  const { error } = await db()
    .from('meeting_outputs')
    .update({ content_markdown: markdown, is_user_edited: true })
    .eq('id', outputId)
    .eq('meeting_id', meetingId);
  if (error) throw mapTableError(error);
}

// Questions.

const toThreadHead = (row: Row): ChatThread => ({ ...(row as ChatThread), title: row.title ?? '' });

export async function listThreads(meetingId?: string): Promise<ChatThread[]> {
  let query = db().from('chat_threads').select(THREAD_COLUMNS);
  if (meetingId) query = query.eq('meeting_id', meetingId);
  return rowsOf(await query.order('updated_at', { ascending: false }).limit(1)).map(toThreadHead);
}

export async function thread(threadId: string): Promise<ChatThread> {
  const head = toThreadHead(oneRow(await db().from('chat_threads').select(THREAD_COLUMNS).eq('id', threadId).maybeSingle(), 'not_found'));
  const messages = rowsOf<Row>(
    await db().from('chat_messages').select('id,role,content,status,created_at').eq('thread_id', threadId).order('created_at', { ascending: true }),
  );
  let sources: Row[] = [];
  let segments: Row[] = [];
  if (messages.length > 0) {
    sources = rowsOrNone(
      await db()
        .from('chat_message_sources')
        .select('message_id,transcript_segment_id,rank,quote')
        .in('message_id', messages.map((message) => message.id))
        .order('rank', { ascending: true }),
    );
    const segmentIds = [...new Set(sources.map((source) => source.transcript_segment_id))];
    if (segmentIds.length > 0) segments = rowsOrNone(await db().from('transcript_segments').select('id,start_ms,end_ms').in('id', segmentIds));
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
