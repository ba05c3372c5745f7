// Meetings as the processing service answers them, and the checks every meeting route shares.
import { MEETING_SOURCES, RECORDING_MODES } from "../../../ui/base/api/record-lists.js";
import type { Row } from "./db.js";
import { UUID_PATTERN } from "./db.js";
import { apiError, validationError } from "./errors.js";
import type { DoubleState } from "./state.js";

/** Statuses after which the meeting takes no more uploads or processing. */
export const GONE_STATUSES = ["deleting", "deleted", "discarding", "discard_pending_remote_cleanup", "discarded"];

const UPLOAD_STAGES = ["finalizing", "uploading", "queued"];
const WORK_STAGES = ["transcribing", "diarizing", "summarizing", "indexing"];

export function progressStage(status: unknown): string | null {
  if (typeof status !== "string") return null;
  if (UPLOAD_STAGES.includes(status)) return "uploading";
  return WORK_STAGES.includes(status) ? status : null;
}

export function meetingRecord(state: DoubleState, row: Row) {
  const entity = row.entity_id ? state.db.byId("entities", row.entity_id) : undefined;
  return {
    id: row.id,
    title: row.title ?? "",
    source: row.source,
    status: row.status ?? "",
    recording_mode: row.recording_mode,
    started_at: row.started_at,
    ended_at: row.ended_at ?? null,
    duration_seconds: row.duration_seconds ?? 0,
    language: row.language ?? "he",
    entity: entity ? { id: entity.id, name: entity.name, type: entity.type } : null,
    is_recovered: row.is_recovered === true,
    audio_cloud_status: row.audio_cloud_status ?? "none",
    error_code: row.error_code ?? null,
    error_message_user: row.error_message_user ?? null,
    progress_stage: progressStage(row.status),
  };
}

/** The caller's meeting, or "not_found" when it does not exist, belongs to someone else or was deleted. */
export function requireMeeting(state: DoubleState, userId: string, meetingId: string | undefined): Row {
  const meeting = meetingId ? state.meetingOf(userId, meetingId) : undefined;
  if (!meeting) throw apiError(404, "not_found", "meeting not found");
  return meeting;
}

/** A live meeting that still takes uploads; one that was discarded or deleted answers "conflict". */
export function requireLiveMeeting(state: DoubleState, userId: string, meetingId: string | undefined): Row {
  const meeting = meetingId ? state.db.find("meetings", (row) => row.id === meetingId && row.user_id === userId) : undefined;
  if (!meeting) throw apiError(404, "not_found", "meeting not found");
  if (meeting.deleted_at !== null || GONE_STATUSES.includes(String(meeting.status))) {
    throw apiError(409, "conflict", "the meeting was discarded or deleted");
  }
  return meeting;
}

/** Collects field problems of a request body and throws them together as "validation_error". */
export class FieldCheck {
  readonly problems: Record<string, string> = {};

  constructor(readonly body: Record<string, unknown>) {}

  static of(value: unknown): FieldCheck {
    if (typeof value !== "object" || value === null || Array.isArray(value)) throw validationError({ body: "a JSON object is required" });
    return new FieldCheck(value as Record<string, unknown>);
  }

  text(key: string, rule: { min?: number; max?: number; optional?: boolean; nullable?: boolean; trim?: boolean } = {}): string | null | undefined {
    const value = this.body[key];
    if (value === undefined) {
      if (!rule.optional) this.problems[key] = "required";
      return undefined;
    }
    if (value === null) {
      if (!rule.nullable) this.problems[key] = "must not be null";
      return null;
    }
    if (typeof value !== "string") {
      this.problems[key] = "must be text";
      return undefined;
    }
    const text = rule.trim ? value.trim() : value;
    if (rule.min !== undefined && text.length < rule.min) this.problems[key] = `at least ${rule.min} characters`;
    if (rule.max !== undefined && text.length > rule.max) this.problems[key] = `at most ${rule.max} characters`;
    return text;
  }

  oneOf(key: string, values: readonly string[], optional = false): string | undefined {
    const value = this.body[key];
    if (value === undefined && optional) return undefined;
    if (typeof value !== "string" || !values.includes(value)) {
      this.problems[key] = `one of ${values.join(", ")}`;
      return undefined;
    }
    return value;
  }

  int(key: string, rule: { min?: number; optional?: boolean; nullable?: boolean } = {}): number | null | undefined {
    const value = this.body[key];
    if (value === undefined && rule.optional) return undefined;
    if (value === null && rule.nullable) return null;
    if (typeof value !== "number" || !Number.isInteger(value) || (rule.min !== undefined && value < rule.min)) {
      this.problems[key] = rule.min !== undefined ? `a whole number of at least ${rule.min}` : "a whole number";
      return undefined;
    }
    return value;
  }

  uuid(key: string, rule: { optional?: boolean; nullable?: boolean } = {}): string | null | undefined {
    const value = this.body[key];
    if (value === undefined && rule.optional) return undefined;
    if (value === null && rule.nullable) return null;
    if (typeof value !== "string" || !UUID_PATTERN.test(value)) {
      this.problems[key] = "a uuid";
      return undefined;
    }
    return value.toLowerCase();
  }

  sha256(key: string): string | undefined {
    const value = this.body[key];
    if (typeof value !== "string" || !/^[0-9a-f]{64}$/.test(value)) {
      this.problems[key] = "64 lower-case hexadecimal digits";
      return undefined;
    }
    return value;
  }

  dateTime(key: string, optional = false): string | undefined {
    const value = this.body[key];
    if (value === undefined && optional) return undefined;
    if (typeof value !== "string" || Number.isNaN(Date.parse(value))) {
      this.problems[key] = "an ISO 8601 date-time";
      return undefined;
    }
    return new Date(value).toISOString();
  }

  bool(key: string, optional = true): boolean | undefined {
    const value = this.body[key];
    if (value === undefined && optional) return undefined;
    if (typeof value !== "boolean") {
      this.problems[key] = "true or false";
      return undefined;
    }
    return value;
  }

  list(key: string, min: number, max: number): unknown[] {
    const value = this.body[key];
    if (!Array.isArray(value) || value.length < min || value.length > max) {
      this.problems[key] = `a list of ${min} to ${max} items`;
      return [];
    }
    return value;
  }

  /** Checks each item of a list with its own check, naming problems "key[i].field". */
  each(key: string, items: unknown[], check: (item: FieldCheck) => void): void {
    items.forEach((item, index) => {
      const inner = typeof item === "object" && item !== null ? new FieldCheck(item as Record<string, unknown>) : undefined;
      if (!inner) {
        this.problems[`${key}[${index}]`] = "an object";
        return;
      }
      check(inner);
      for (const [field, problem] of Object.entries(inner.problems)) this.problems[`${key}[${index}].${field}`] = problem;
    });
  }

  done(): void {
    if (Object.keys(this.problems).length) throw validationError(this.problems);
  }
}

/** The meeting for a client meeting id, created once: the same id always yields the same meeting. */
export function createMeeting(state: DoubleState, userId: string, body: unknown): { row: Row; created: boolean } {
  const check = FieldCheck.of(body);
  const clientId = check.uuid("client_meeting_id");
  const title = check.text("title", { optional: true, max: 200, trim: true, nullable: true });
  const source = check.oneOf("source", MEETING_SOURCES);
  const mode = check.oneOf("recording_mode", RECORDING_MODES);
  const entityId = check.uuid("entity_id", { optional: true, nullable: true });
  const startedAt = check.dateTime("started_at");
  const language = check.text("language", { optional: true, max: 8 });
  check.done();
  const existing = state.db.find("meetings", (row) => row.user_id === userId && row.client_meeting_id === clientId);
  if (existing) return { row: existing, created: false };
  if (entityId && !state.db.find("entities", (row) => row.id === entityId && row.user_id === userId && row.deleted_at === null)) {
    throw validationError({ entity_id: "no such entity" });
  }
  const row = state.db.insert("meetings", {
    user_id: userId,
    client_meeting_id: clientId,
    title: title ?? "",
    source,
    recording_mode: mode,
    entity_id: entityId ?? null,
    started_at: startedAt,
    language: language ?? "he",
    status: mode === "imported" ? "draft" : "recording",
    audio_cloud_status: "none",
  });
  return { row, created: true };
}
