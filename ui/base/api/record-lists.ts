// The values the records' fields take, and the types they make. This module imports nothing, so
// that the service double, which answers the same records, runs on these very lists.
export const MEETING_SOURCES = ['zoom', 'google_meet', 'teams', 'manual', 'import', 'other'] as const;
export const MEETING_STATUSES = [
  'draft',
  'recording',
  'finalizing',
  'uploading',
  'queued',
  'transcribing',
  'diarizing',
  'summarizing',
  'indexing',
  'ready',
  'failed',
  'deleting',
  'deleted',
  'discarding',
  'discard_pending_remote_cleanup',
  'discarded',
] as const;
export const RECORDING_MODES = ['detected', 'automatic', 'manual', 'imported'] as const;
export const AUDIO_CLOUD_STATUSES = ['none', 'uploading', 'temporary', 'deleted'] as const;
export const AUDIO_CHANNELS = ['microphone', 'system', 'mixed'] as const;
export const UPLOAD_STATUSES = ['pending', 'uploaded', 'verified', 'failed', 'deleted'] as const;
export const SPEAKER_ROLES = ['local', 'remote'] as const;
/** Output types, also their display order. */
export const OUTPUT_TYPES = ['short_summary', 'key_points', 'next_steps', 'follow_up_message'] as const;
export const OUTPUT_STATUSES = ['current', 'stale', 'regenerating', 'failed'] as const;
export const ENTITY_TYPES = ['person', 'company'] as const;
export const CHAT_ROLES = ['user', 'assistant'] as const;
export const EXPORT_FORMATS = ['txt', 'docx', 'srt', 'pdf'] as const;
export const PDF_SCOPES = ['full', 'tasks'] as const;
export const EXPORT_STATUSES = ['pending', 'running', 'ready', 'failed', 'expired'] as const;
export const HOST_SYSTEMS = ['windows', 'macos', 'other'] as const;
export const SIGNUP_SOURCES = ['website', 'desktop'] as const;
export const QUESTION_INTENTS = [
  'decisions_status',
  'objections_risks',
  'exact_details',
  'explicit_requests',
  'agreements_disagreements',
  'unanswered_questions',
  'options_tradeoffs',
  'participant_position',
  'assumptions_gaps',
  'contradictions',
  'next_meeting_context',
  'sensitive_points',
] as const;

export type MeetingSource = (typeof MEETING_SOURCES)[number];
export type MeetingStatus = (typeof MEETING_STATUSES)[number];
export type RecordingMode = (typeof RECORDING_MODES)[number];
export type AudioCloudStatus = (typeof AUDIO_CLOUD_STATUSES)[number];
export type AudioChannel = (typeof AUDIO_CHANNELS)[number];
export type UploadStatus = (typeof UPLOAD_STATUSES)[number];
export type SpeakerRole = (typeof SPEAKER_ROLES)[number];
export type OutputType = (typeof OUTPUT_TYPES)[number];
export type OutputStatus = (typeof OUTPUT_STATUSES)[number];
export type EntityType = (typeof ENTITY_TYPES)[number];
export type ChatRole = (typeof CHAT_ROLES)[number];
export type ExportFormat = (typeof EXPORT_FORMATS)[number];
export type PdfScope = (typeof PDF_SCOPES)[number];
export type ExportStatus = (typeof EXPORT_STATUSES)[number];
export type HostSystem = (typeof HOST_SYSTEMS)[number];
export type SignupSource = (typeof SIGNUP_SOURCES)[number];
export type QuestionIntent = (typeof QUESTION_INTENTS)[number];
