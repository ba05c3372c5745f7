// The records the interface exchanges with the processing service and reads from the back end's
// tables. Replies are trusted as typed; the schemas state what the page itself builds and sends, and
// each is built on its first use rather than when the page loads.
import { z } from 'zod';
import { onFirstUse } from '../first-use.js';
import {
  AUDIO_CHANNELS,
  type AudioChannel,
  type AudioCloudStatus,
  type ChatRole,
  ENTITY_TYPES,
  type EntityType,
  type ExportFormat,
  type ExportStatus,
  HOST_SYSTEMS,
  type HostSystem,
  MEETING_SOURCES,
  type MeetingSource,
  type MeetingStatus,
  type OutputStatus,
  type OutputType,
  type PdfScope,
  type QuestionIntent,
  RECORDING_MODES,
  type RecordingMode,
  type SignupSource,
  type SpeakerRole,
  type UploadStatus,
} from './record-lists.js';

// With its extension: the service double type-checks this file under Node's rules, which want it.
export * from './record-lists.js';

/** Statuses of a meeting the service is still working on, in the order the work goes. */
export const inFlightStatuses = [
  'finalizing',
  'uploading',
  'queued',
  'transcribing',
  'diarizing',
  'summarizing',
  'indexing',
] as const satisfies readonly MeetingStatus[];

/** The body of any refusal of the processing service. */
export interface ServiceErrorBody {
  error: { code: string; message: string; request_id: string; retryable: boolean; fields?: Record<string, unknown> };
}

// Account.

export interface Profile {
  id: string;
  email: string | null;
  display_name: string | null;
  locale: string;
  timezone: string;
  onboarding_completed_at: string | null;
  analytics_enabled: boolean;
  signup_source?: SignupSource | null;
  host_os?: HostSystem | null;
  created_at: string;
}

export interface LegalVersions {
  terms_version: string;
  privacy_version: string;
  recording_notice_version: string;
  accepted_terms_version: string | null;
  accepted_privacy_version: string | null;
  accepted_recording_notice_version: string | null;
}

export interface AccountState {
  profile: Profile;
  legal: LegalVersions;
  is_operator: boolean;
}

const trimmed = (min: number, max: number) => z.string().trim().min(min).max(max);
const uuid = onFirstUse(() => z.uuid());
const dateTime = onFirstUse(() => z.iso.datetime({ offset: true }));
const sha256 = onFirstUse(() => z.string().regex(/^[0-9a-f]{64}$/));

export const ProfileUpdate = onFirstUse(() => z.object({
  display_name: trimmed(1, 120).optional(),
  analytics_enabled: z.boolean().optional(),
  onboarding_completed: z.boolean().optional(),
  timezone: z.string().max(64).optional(),
  host_os: z.enum(HOST_SYSTEMS).optional(),
}));
export type ProfileUpdate = z.input<ReturnType<typeof ProfileUpdate>>;

export const LegalAcceptance = onFirstUse(() => z.object({
  terms_version: z.string().min(1),
  privacy_version: z.string().min(1),
  recording_notice_version: z.string().min(1),
}));
export type LegalAcceptance = z.infer<ReturnType<typeof LegalAcceptance>>;

export interface AccountExport {
  id: string;
  status: ExportStatus;
  download_url: string | null;
  expires_at: string | null;
  created_at: string;
}

export interface AccountLogo {
  has_logo: boolean;
  allowed: boolean;
  image_data_url: string | null;
  size_bytes: number | null;
  max_bytes: number;
}

export interface SummaryTemplate {
  has_template: boolean;
  text: string | null;
  fingerprint: string | null;
  updated_at: string | null;
  min_chars: number;
  max_chars: number;
}

export interface WordFix {
  find: string;
  replace: string;
  updated_at: string;
}

export interface ManualUpdatePolicy {
  update_available: boolean;
  target_version: string;
  title: string;
  body: string;
  download_url: string;
  active?: boolean;
}

export interface ManualUpdatePolicyConfig {
  active: boolean;
  target_version: string;
  title_he: string;
  body_he: string;
  download_url_windows: string | null;
  download_url_macos: string | null;
  download_url_msix: string | null;
  download_url_fallback: string;
}

// Entities.

export interface Entity {
  id: string;
  type: EntityType;
  name: string;
  notes: string | null;
  meeting_count: number;
  last_meeting_at: string | null;
  created_at: string;
}

export const EntityCreate = onFirstUse(() => z.object({
  type: z.enum(ENTITY_TYPES),
  name: trimmed(1, 160),
  notes: z.string().max(2000).nullable().optional(),
}));
export type EntityCreate = z.input<ReturnType<typeof EntityCreate>>;

export const EntityChange = onFirstUse(() => z.object({
  name: trimmed(1, 160).optional(),
  notes: z.string().max(2000).nullable().optional(),
}));
export type EntityChange = z.input<ReturnType<typeof EntityChange>>;

export interface EntityMerge {
  source_id: string;
  target_id: string;
}

// Meetings.

export interface MeetingEntity {
  id: string;
  name: string;
  type: EntityType;
}

export interface Meeting {
  id: string;
  title: string;
  source: MeetingSource;
  status: MeetingStatus;
  recording_mode: RecordingMode;
  started_at: string;
  ended_at: string | null;
  duration_seconds: number;
  language: string;
  entity: MeetingEntity | null;
  is_recovered: boolean;
  audio_cloud_status: AudioCloudStatus;
  error_code: string | null;
  error_message_user: string | null;
  progress_stage: string | null;
}

export type MeetingSort = 'newest' | 'oldest' | 'longest' | 'title';

export interface MeetingQuery {
  q?: string;
  limit?: number | string;
  offset?: number | string;
  source?: MeetingSource;
  entity_id?: string;
  status?: MeetingStatus;
  sort?: MeetingSort;
}

export interface MeetingPage {
  items: Meeting[];
  total: number;
  limit: number;
  offset: number;
}

export const MeetingCreate = onFirstUse(() => z.object({
  client_meeting_id: uuid(),
  title: z.string().trim().max(200).optional(),
  source: z.enum(MEETING_SOURCES),
  recording_mode: z.enum(RECORDING_MODES),
  entity_id: uuid().nullable().optional(),
  started_at: dateTime(),
  language: z.string().max(8).optional(),
}));
export type MeetingCreate = z.input<ReturnType<typeof MeetingCreate>>;

export const MeetingUpdate = onFirstUse(() => z.object({
  title: trimmed(1, 200).optional(),
  entity_id: uuid().nullable().optional(),
  clear_entity: z.boolean().optional(),
}));
export type MeetingUpdate = z.input<ReturnType<typeof MeetingUpdate>>;

export interface DiscardBody {
  idempotency_key: string;
  reason: string;
}

export const ExpectedChunk = onFirstUse(() => z.object({
  channel: z.enum(AUDIO_CHANNELS),
  sequence: z.number().int().min(0),
  sha256: sha256(),
}));

export const FinalizeRequest = onFirstUse(() => z.object({
  idempotency_key: z.string().min(8).max(200),
  ended_at: dateTime(),
  duration_seconds: z.number().int().min(0),
  is_recovered: z.boolean().optional(),
  expected_chunks: z.array(ExpectedChunk()),
}));
export type FinalizeRequest = z.input<ReturnType<typeof FinalizeRequest>>;

export interface FinalizeResult {
  meeting_id: string;
  status: MeetingStatus;
  job_id: string;
  already_finalized: boolean;
}

export interface ProcessingStatus {
  status: MeetingStatus;
  stage: string | null;
  error_code: string | null;
  error_message_user: string | null;
  uploads_verified: number;
  uploads_total: number;
}

// Chunk uploads.

export const ChunkSignItem = onFirstUse(() => z.object({
  channel: z.enum(AUDIO_CHANNELS),
  sequence: z.number().int().min(0),
  start_ms: z.number().int().min(0),
  duration_ms: z.number().int().positive(),
  sample_rate: z.number().int().positive(),
  codec: z.string().max(32),
  sha256: sha256(),
  size_bytes: z.number().int().positive(),
}));
export type ChunkSignItem = z.infer<ReturnType<typeof ChunkSignItem>>;
export const ChunkSignRequest = onFirstUse(() => z.object({ chunks: z.array(ChunkSignItem()).min(1).max(50) }));

export interface SignedChunkUpload {
  upload_id: string;
  channel: AudioChannel;
  sequence: number;
  object_key: string;
  upload_url: string;
  method: 'PUT' | 'POST';
  headers: Record<string, string>;
  expires_at: string;
}

export const ChunkConfirmItem = onFirstUse(() => z.object({ upload_id: uuid(), sha256: sha256() }));
export type ChunkConfirmItem = z.infer<ReturnType<typeof ChunkConfirmItem>>;
export const ChunkConfirmRequest = onFirstUse(() => z.object({ chunks: z.array(ChunkConfirmItem()).min(1).max(50) }));

export interface ConfirmResult {
  confirmed: { upload_id: string; status: UploadStatus }[];
}

// Transcript, outputs and questions.

export interface Speaker {
  id: string;
  role: SpeakerRole;
  diarization_label: string;
  display_name: string;
  entity_id: string | null;
  color_token: string;
  sort_order: number;
  sample_start_ms: number | null;
  sample_end_ms: number | null;
}

export interface TranscriptSegment {
  id: string;
  speaker_id: string | null;
  start_ms: number;
  end_ms: number;
  text: string;
  original_text: string;
  is_user_edited: boolean;
  confidence: number | null;
}

export interface Transcript {
  meeting_id: string;
  speakers: Speaker[];
  segments: TranscriptSegment[];
}

export const SegmentUpdate = onFirstUse(() => z.object({
  edited_text: z.string().max(20_000).nullable().optional(),
  clear_edit: z.boolean().optional(),
  speaker_id: uuid().nullable().optional(),
}));
export type SegmentUpdate = z.input<ReturnType<typeof SegmentUpdate>>;

export const SpeakerUpdate = onFirstUse(() => z.object({
  display_name: trimmed(1, 120).optional(),
  entity_id: uuid().nullable().optional(),
}));
export type SpeakerUpdate = z.input<ReturnType<typeof SpeakerUpdate>>;

export interface MeetingOutput {
  id: string;
  output_type: OutputType;
  content_markdown: string;
  source_segment_ids: string[];
  status: OutputStatus;
  is_user_edited: boolean;
  generation_version: string;
  updated_at: string;
}

/** The longest summary text a user may save. */
export const MAX_EDITED_OUTPUT_CHARS = 50_000;

export interface SuggestedQuestion {
  id: string;
  label: string;
  intent: QuestionIntent;
  sort_order: number;
  status: 'current' | 'stale';
  was_personalized: boolean;
  generation_version: string;
}

export interface Uncertainty {
  text: string;
  source_segment_ids: string[];
}

export interface MeetingOutputs {
  meeting_id: string;
  outputs: MeetingOutput[];
  uncertainties: Uncertainty[];
  suggested_questions: SuggestedQuestion[];
}

export type RegenerateVariant = 'same' | 'shorter' | 'longer';

export interface WordFixRequest {
  find: string;
  replace: string;
  remember?: boolean;
  scope?: 'meeting' | 'remember' | 'summaries';
}

export interface WordFixCheck {
  transcript: number;
  summaries: number;
  remembered: boolean;
  suggest_remember: boolean;
}

export interface WordFixResult {
  transcript: number;
  summaries: number;
  remembered: boolean;
}

export interface AnswerSource {
  transcript_segment_id: string;
  meeting_id: string;
  meeting_title: string;
  start_ms: number;
  end_ms: number;
  speaker_name: string | null;
  quote: string;
  rank: number;
}

export interface ChatMessage {
  id: string;
  role: ChatRole;
  content: string;
  status: 'pending' | 'complete' | 'failed';
  created_at: string;
  sources: AnswerSource[];
}

export interface ChatThread {
  id: string;
  meeting_id: string;
  title: string;
  created_at: string;
  updated_at: string;
  messages?: ChatMessage[];
}

/** A question is either typed by the user or one of the suggested ones, never both. */
export const QuestionRequest = onFirstUse(() => z
  .object({
    question: trimmed(2, 500).optional(),
    suggested_question_id: uuid().optional(),
    thread_id: uuid().nullable().optional(),
    idempotency_key: z.string().min(8).max(200),
  })
  .refine((request) => (request.question === undefined) !== (request.suggested_question_id === undefined), {
    message: 'exactly one of question and suggested_question_id',
  }));
export type QuestionRequest = z.input<ReturnType<typeof QuestionRequest>>;

export interface AskReply {
  thread_id: string;
  message: ChatMessage;
}

// Imports and exports.

export const ImportRequest = onFirstUse(() => z.object({
  filename: z.string().min(1).max(255),
  size_bytes: z.number().int().positive(),
  mime_type: z.string().min(1).max(120),
  sha256: sha256(),
  duration_seconds: z.number().int().positive().nullable().optional(),
  title: z.string().trim().max(200).optional(),
  entity_id: uuid().nullable().optional(),
}));
export type ImportRequest = z.input<ReturnType<typeof ImportRequest>>;

export interface ImportTicket {
  import_id: string;
  meeting_id: string;
  upload_url: string;
  method: 'PUT' | 'POST';
  headers: Record<string, string>;
  object_key: string;
  expires_at: string;
}

export interface PdfOptions {
  scope: PdfScope;
  includeLogo: boolean;
}

export interface ExportResult {
  id: string;
  status: ExportStatus;
  format: ExportFormat;
  download_url: string | null;
  filename: string | null;
  expires_at: string | null;
}

// Operator area.

export interface OperatorStats {
  users_total: number;
  users_website: number;
  users_desktop: number;
  users_unknown_source: number;
  users_by_os?: Partial<Record<HostSystem, { users: number; users_with_ready_meeting: number }>>;
  users_last_7_days: number;
  meetings_ready: number;
  downloads_total: number;
  downloads_by_mode: Record<string, number>;
  generated_at: string;
}

export interface OperatorUser {
  id: string;
  email?: string | null;
  display_name: string | null;
  signup_source?: string | null;
  host_os?: HostSystem | null;
  meetings_total: number;
  meetings_ready: number;
  created_at: string;
  last_sign_in_at?: string | null;
}
