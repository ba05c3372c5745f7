// The hosted back end's tables as the interface reads and writes them.
import { newId, type ColumnDef, type Row, type TableDef } from "./db.js";

const id: ColumnDef = { type: "uuid", default: newId };
const uuid: ColumnDef = { type: "uuid" };
const text: ColumnDef = { type: "text" };
const int: ColumnDef = { type: "int" };
const bool = (value: boolean): ColumnDef => ({ type: "bool", default: () => value });
const now: ColumnDef = { type: "timestamptz", default: (time) => time };
const time: ColumnDef = { type: "timestamptz" };
const textOf = (value: string): ColumnDef => ({ type: "text", default: () => value });
const intOf = (value: number): ColumnDef => ({ type: "int", default: () => value });
const uuids: ColumnDef = { type: "uuid[]", default: () => [] };

const notDeleted = (row: Row): boolean => row.deleted_at === null;

/** Every row carries its owner so that visibility is one comparison, also for child tables. */
const owned = { user_id: uuid };

const tables: TableDef[] = [
  {
    name: "profiles",
    owner: "id",
    columns: {
      id: uuid,
      display_name: text,
      locale: textOf("he"),
      timezone: textOf("Asia/Jerusalem"),
      onboarding_completed_at: time,
      analytics_enabled: bool(false),
      signup_source: text,
      host_os: text,
      meeting_ready_email: bool(true),
      is_operator: bool(false),
      created_at: now,
      updated_at: now,
    },
    protected: ["id", "is_operator", "created_at"],
  },
  {
    name: "legal_acceptances",
    owner: "user_id",
    columns: {
      id,
      ...owned,
      terms_version: text,
      privacy_version: text,
      recording_notice_version: text,
      accepted_at: now,
    },
    protected: ["id", "accepted_at"],
  },
  {
    name: "entities",
    owner: "user_id",
    columns: { id, ...owned, type: text, name: text, notes: text, created_at: now, updated_at: now, deleted_at: time },
    unique: [{ name: "entities_user_id_name_key", columns: ["user_id", "name"], where: notDeleted }],
    protected: ["id", "created_at"],
  },
  {
    name: "meetings",
    owner: "user_id",
    columns: {
      id,
      ...owned,
      client_meeting_id: uuid,
      title: textOf(""),
      source: text,
      status: textOf("recording"),
      recording_mode: text,
      started_at: now,
      ended_at: time,
      duration_seconds: intOf(0),
      language: textOf("he"),
      is_recovered: bool(false),
      audio_cloud_status: textOf("none"),
      error_code: text,
      error_message_user: text,
      entity_id: uuid,
      created_at: now,
      updated_at: now,
      deleted_at: time,
    },
    unique: [{ name: "meetings_user_id_client_meeting_id_key", columns: ["user_id", "client_meeting_id"] }],
    foreignKeys: [{ column: "entity_id", table: "entities" }],
    protected: ["id", "created_at", "status", "error_code", "error_message_user", "audio_cloud_status"],
  },
  {
    name: "processing_jobs",
    owner: "user_id",
    columns: { id, ...owned, meeting_id: uuid, stage: text, status: textOf("queued"), attempt_count: intOf(1), created_at: now, updated_at: now },
    foreignKeys: [{ column: "meeting_id", table: "meetings" }],
    protected: ["id", "meeting_id", "stage", "status", "attempt_count"],
  },
  {
    name: "recording_uploads",
    owner: "user_id",
    columns: {
      id,
      ...owned,
      meeting_id: uuid,
      channel: text,
      sequence: int,
      start_ms: int,
      duration_ms: int,
      sample_rate: int,
      codec: text,
      sha256: text,
      size_bytes: int,
      object_key: text,
      status: textOf("pending"),
      created_at: now,
      updated_at: now,
    },
    unique: [{ name: "recording_uploads_meeting_channel_sequence_key", columns: ["meeting_id", "channel", "sequence"] }],
    foreignKeys: [{ column: "meeting_id", table: "meetings" }],
    protected: ["id", "status", "sha256", "object_key"],
  },
  {
    name: "speakers",
    owner: "user_id",
    columns: {
      id,
      ...owned,
      meeting_id: uuid,
      role: text,
      diarization_label: text,
      display_name: text,
      entity_id: uuid,
      color_token: text,
      sort_order: intOf(0),
      sample_start_ms: int,
      sample_end_ms: int,
    },
    foreignKeys: [
      { column: "meeting_id", table: "meetings" },
      { column: "entity_id", table: "entities" },
    ],
    protected: ["id", "meeting_id"],
  },
  {
    name: "transcript_segments",
    owner: "user_id",
    columns: {
      id,
      ...owned,
      meeting_id: uuid,
      speaker_id: uuid,
      start_ms: int,
      end_ms: int,
      original_text: textOf(""),
      edited_text: text,
      is_user_edited: bool(false),
      confidence: { type: "numeric" },
      effective_text: text,
    },
    foreignKeys: [
      { column: "meeting_id", table: "meetings" },
      { column: "speaker_id", table: "speakers" },
    ],
    generated: {
      effective_text: (row) => row.edited_text ?? row.original_text,
      is_user_edited: (row) => row.edited_text !== null && row.edited_text !== undefined,
    },
    protected: ["id", "meeting_id", "original_text", "effective_text"],
  },
  {
    name: "meeting_outputs",
    owner: "user_id",
    columns: {
      id,
      ...owned,
      meeting_id: uuid,
      output_type: text,
      content_markdown: textOf(""),
      source_segment_ids: uuids,
      status: textOf("current"),
      is_user_edited: bool(false),
      generation_version: textOf("double-1"),
      updated_at: now,
    },
    foreignKeys: [{ column: "meeting_id", table: "meetings" }],
    protected: ["id", "meeting_id", "output_type"],
  },
  {
    name: "meeting_uncertainties",
    owner: "user_id",
    columns: { id, ...owned, meeting_id: uuid, text, source_segment_ids: uuids, created_at: now },
    foreignKeys: [{ column: "meeting_id", table: "meetings" }],
    protected: ["id", "meeting_id"],
  },
  {
    name: "meeting_suggested_questions",
    owner: "user_id",
    columns: {
      id,
      ...owned,
      meeting_id: uuid,
      label: text,
      intent: text,
      sort_order: intOf(0),
      status: textOf("current"),
      was_personalized: bool(false),
      generation_version: textOf("double-1"),
    },
    foreignKeys: [{ column: "meeting_id", table: "meetings" }],
    protected: ["id", "meeting_id"],
  },
  {
    name: "chat_threads",
    owner: "user_id",
    columns: { id, ...owned, meeting_id: uuid, title: text, created_at: now, updated_at: now },
    foreignKeys: [{ column: "meeting_id", table: "meetings" }],
    protected: ["id", "meeting_id"],
  },
  {
    name: "chat_messages",
    owner: "user_id",
    columns: { id, ...owned, thread_id: uuid, role: text, content: text, status: textOf("complete"), created_at: now },
    foreignKeys: [{ column: "thread_id", table: "chat_threads" }],
    protected: ["id", "thread_id"],
  },
  {
    name: "chat_message_sources",
    owner: "user_id",
    columns: { id, ...owned, message_id: uuid, transcript_segment_id: uuid, rank: intOf(0), quote: text },
    foreignKeys: [{ column: "message_id", table: "chat_messages" }],
    protected: ["id", "message_id"],
  },
  {
    name: "marketing_consents",
    owner: "user_id",
    columns: { id, ...owned, granted: { type: "bool" }, source: text, consent_text: text, created_at: now },
    protected: ["id", "created_at"],
  },
];

export const schema = new Map(tables.map((table) => [table.name, table]));
