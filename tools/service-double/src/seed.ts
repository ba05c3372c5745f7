// Users and data that tests and local runs start from.
import { writeMeetingContent } from "./content.js";
import { newId } from "./db.js";
import { STAGES, type Pipeline } from "./pipeline.js";
import type { DoubleState } from "./state.js";
import type { EntityType, HostSystem, SignupSource } from "../../../ui/base/api/record-lists.js";

export interface SeedUser {
  id?: string;
  email: string;
  display_name?: string | null;
  is_operator?: boolean;
  /** False leaves the e-mail unconfirmed, as after a sign-up whose mail was not opened yet. */
  confirmed?: boolean;
  /** False leaves out the profile row, as in the moment right after a sign-up. */
  profile?: boolean;
  host_os?: HostSystem | null;
  signup_source?: SignupSource | null;
  onboarding_completed?: boolean;
  analytics_enabled?: boolean;
}

export interface SeedEntity {
  id?: string;
  user: string;
  type: EntityType;
  name: string;
  notes?: string | null;
}

export interface SeedMeeting {
  id?: string;
  user: string;
  title: string;
  /** Any meeting status; "ready" meetings get the sample transcript and outputs. Default "ready". */
  status?: string;
  source?: string;
  recording_mode?: string;
  started_at?: string;
  duration_seconds?: number;
  entity?: string;
  error_code?: string | null;
  error_message_user?: string | null;
}

export interface Seed {
  users?: SeedUser[];
  entities?: SeedEntity[];
  meetings?: SeedMeeting[];
}

export interface SeedResult {
  users: Array<{ id: string; email: string }>;
  entities: Array<{ id: string; name: string }>;
  meetings: Array<{ id: string; title: string }>;
}

export const DEV_USER_EMAIL = "dev@mervalo.local";

/** The development seed: one user, who is also an operator, with a few meetings to look at. */
export const DEV_SEED: Seed = {
  users: [{ email: DEV_USER_EMAIL, display_name: "משתמש פיתוח", is_operator: true, signup_source: "desktop", onboarding_completed: true }],
  entities: [{ user: DEV_USER_EMAIL, type: "company", name: "חברת דוגמה" }],
  meetings: [
    { user: DEV_USER_EMAIL, title: "פגישת צוות שבועית", entity: "חברת דוגמה", duration_seconds: 1800 },
    { user: DEV_USER_EMAIL, title: "שיחה עם לקוח", source: "zoom", recording_mode: "detected", duration_seconds: 2400 },
    {
      user: DEV_USER_EMAIL,
      title: "הקלטה שנכשלה",
      status: "failed",
      duration_seconds: 600,
      error_code: "transcription_failed",
      error_message_user: "התמלול נכשל. אפשר לנסות שוב.",
    },
  ],
};

export function applySeed(state: DoubleState, pipeline: Pipeline, seed: Seed): SeedResult {
  const result: SeedResult = { users: [], entities: [], meetings: [] };
  const userId = (email: string): string => {
    const user = state.accounts.byEmail(email);
    if (!user) throw new Error(`seed names an unknown user ${email}`);
    return user.id;
  };
  for (const spec of seed.users ?? []) {
    const user = state.accounts.addUser({ id: spec.id, email: spec.email, confirmed: spec.confirmed, display_name: spec.display_name });
    if (spec.profile !== false) {
      state.db.insert("profiles", {
        id: user.id,
        display_name: spec.display_name ?? null,
        is_operator: spec.is_operator ?? false,
        host_os: spec.host_os ?? null,
        signup_source: spec.signup_source ?? null,
        analytics_enabled: spec.analytics_enabled ?? false,
        onboarding_completed_at: spec.onboarding_completed ? state.clock.iso() : null,
      });
    }
    result.users.push({ id: user.id, email: user.email });
  }
  for (const spec of seed.entities ?? []) {
    const row = state.db.insert("entities", { id: spec.id ?? newId(), user_id: userId(spec.user), type: spec.type, name: spec.name, notes: spec.notes ?? null });
    result.entities.push({ id: row.id as string, name: spec.name });
  }
  seed.meetings?.forEach((spec, index) => {
    const owner = userId(spec.user);
    const entity = spec.entity ? state.db.find("entities", (row) => row.user_id === owner && row.name === spec.entity) : undefined;
    if (spec.entity && !entity) throw new Error(`seed names an unknown entity ${spec.entity}`);
    const duration = spec.duration_seconds ?? 900;
    const started = spec.started_at ?? new Date(state.clock.now() - (index + 1) * 24 * 3600_000).toISOString();
    const status = spec.status ?? "ready";
    const row = state.db.insert("meetings", {
      id: spec.id ?? newId(),
      user_id: owner,
      client_meeting_id: newId(),
      title: spec.title,
      source: spec.source ?? "manual",
      recording_mode: spec.recording_mode ?? "manual",
      status,
      started_at: started,
      ended_at: new Date(Date.parse(started) + duration * 1000).toISOString(),
      duration_seconds: duration,
      entity_id: entity?.id ?? null,
      audio_cloud_status: status === "ready" ? "temporary" : "none",
      error_code: spec.error_code ?? null,
      error_message_user: spec.error_message_user ?? null,
    });
    if (status === "ready") writeMeetingContent(state, row);
    if (status === "ready" || status === "failed") {
      state.db.insert("processing_jobs", { user_id: owner, meeting_id: row.id, stage: status === "ready" ? "done" : "transcribing", status: status === "ready" ? "completed" : "failed" });
    } else if ((STAGES as readonly string[]).includes(status)) {
      pipeline.start(row);
      pipeline.inject(row, { status });
    }
    result.meetings.push({ id: row.id as string, title: spec.title });
  });
  return result;
}
