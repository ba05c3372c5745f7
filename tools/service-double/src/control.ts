// The control interface for tests: seed, reset, mint sessions, read mail, inject faults and statuses,
// move the clock, read the request log and the stored objects. Only on loopback, like the rest.
import type { ClockMode } from "./clock.js";
import { refuse } from "./errors.js";
import type { FaultRule } from "./faults.js";
import { json, noContent, type RequestContext, type Router } from "./http.js";
import type { Pipeline, StatusInjection } from "./pipeline.js";
import type { Realtime } from "./realtime.js";
import { applySeed, DEV_SEED, type Seed } from "./seed.js";
import type { DoubleConfig, DoubleState } from "./state.js";

const controlError = (status: number, code: string, message: string) => refuse("control", { status, code, message });

function objectBody(ctx: RequestContext): Record<string, unknown> {
  const body = ctx.json() ?? {};
  if (typeof body !== "object" || Array.isArray(body)) throw controlError(400, "invalid_body", "a JSON object is required");
  return body as Record<string, unknown>;
}

export function seedOf(value: unknown): Seed | undefined {
  if (value === undefined || value === null || value === "none") return undefined;
  if (value === "dev") return DEV_SEED;
  if (typeof value === "object") return value as Seed;
  throw controlError(400, "invalid_seed", 'a seed is "dev", "none" or an object of users, entities and meetings');
}

export function registerControl(router: Router, state: DoubleState, pipeline: Pipeline, realtime: Realtime): void {
  const base = "/__control";
  const seed = (value: unknown) => {
    const chosen = seedOf(value);
    if (!chosen) return { users: [], entities: [], meetings: [] };
    try {
      return applySeed(state, pipeline, chosen);
    } catch (error) {
      throw controlError(400, "invalid_seed", error instanceof Error ? error.message : String(error));
    }
  };

  router.add("GET", `${base}/health`, "control", () =>
    json(200, { ok: true, url: state.publicUrl, anon_key: state.config.anonKey, clock: { now: state.clock.iso(), mode: state.clock.mode } }),
  );

  router.add("POST", `${base}/reset`, "control", (ctx) => {
    const body = objectBody(ctx);
    state.reset();
    pipeline.clear();
    return json(200, seed(body.seed));
  });

  router.add("POST", `${base}/seed`, "control", (ctx) => json(200, seed(ctx.json())));

  router.add("POST", `${base}/sessions`, "control", (ctx) => {
    const email = objectBody(ctx).email;
    const user = typeof email === "string" ? state.accounts.byEmail(email) : undefined;
    if (!user) throw controlError(404, "unknown_user", "seed the user first");
    return json(200, state.accounts.issueSession(user));
  });

  router.add("POST", `${base}/authorize-as`, "control", (ctx) => {
    const email = objectBody(ctx).email;
    if (email !== null && (typeof email !== "string" || !state.accounts.byEmail(email))) {
      throw controlError(404, "unknown_user", "seed the user first");
    }
    state.authorizeAs = email ?? undefined;
    return noContent;
  });

  router.add("GET", `${base}/mail`, "control", (ctx) => {
    const to = ctx.url.searchParams.get("to")?.toLowerCase();
    return json(200, { mail: state.accounts.mail.filter((mail) => !to || mail.to === to) });
  });

  router.add("GET", `${base}/faults`, "control", () => json(200, { faults: state.faults.list() }));
  router.add("POST", `${base}/faults`, "control", (ctx) => {
    const body = objectBody(ctx) as Omit<FaultRule, "id">;
    if (typeof body.path !== "string" || !body.path.startsWith("/")) throw controlError(400, "invalid_fault", "a fault needs a path that begins with /");
    if (body.status === undefined && !body.drop && body.delay_ms === undefined) {
      throw controlError(400, "invalid_fault", "a fault needs a status, a delay or a drop");
    }
    return json(201, state.faults.add(body));
  });
  router.add("DELETE", `${base}/faults`, "control", () => {
    state.faults.clear();
    return noContent;
  });
  router.add("DELETE", `${base}/faults/:id`, "control", (ctx) => {
    state.faults.remove(ctx.params.id ?? "");
    return noContent;
  });

  router.add("GET", `${base}/requests`, "control", (ctx) => json(200, { requests: state.log.since(Number(ctx.url.searchParams.get("since") ?? 0)) }));
  router.add("DELETE", `${base}/requests`, "control", () => {
    state.log.clear();
    return noContent;
  });

  router.add("GET", `${base}/clock`, "control", () => json(200, { now: state.clock.iso(), mode: state.clock.mode, stage_ms: state.config.stageMs }));
  router.add("POST", `${base}/clock`, "control", (ctx) => {
    const body = objectBody(ctx);
    if (body.mode === "manual" || body.mode === "real") state.clock.setMode(body.mode as ClockMode);
    if (typeof body.advance_ms === "number" && body.advance_ms > 0) state.clock.advance(body.advance_ms);
    return json(200, { now: state.clock.iso(), mode: state.clock.mode });
  });

  router.add("PATCH", `${base}/config`, "control", (ctx) => {
    const body = objectBody(ctx);
    const numeric: Array<[string, keyof DoubleConfig]> = [
      ["access_token_seconds", "accessTokenSeconds"],
      ["stage_ms", "stageMs"],
      ["relay_chunk_size", "relayChunkSize"],
      ["upload_url_ms", "uploadUrlMs"],
    ];
    for (const [key, field] of numeric) {
      const value = body[key];
      if (value === undefined) continue;
      if (typeof value !== "number" || !Number.isInteger(value) || value <= 0) throw controlError(400, "invalid_config", `${key} must be a positive whole number`);
      (state.config[field] as number) = value;
    }
    const skew = body.client_clock_skew_ms;
    if (skew !== undefined) {
      if (typeof skew !== "number" || !Number.isInteger(skew)) throw controlError(400, "invalid_config", "client_clock_skew_ms must be a whole number");
      state.config.clientClockSkewMs = skew;
    }
    const inData = body.function_refusals_in_data;
    if (inData !== undefined) {
      if (typeof inData !== "boolean") throw controlError(400, "invalid_config", "function_refusals_in_data must be true or false");
      state.config.functionRefusalsInData = inData;
    }
    return json(200, state.config);
  });

  router.add("POST", `${base}/meetings/:id/status`, "control", (ctx) => {
    const meeting = state.db.byId("meetings", ctx.params.id);
    if (!meeting) throw controlError(404, "unknown_meeting", "no such meeting");
    const body = objectBody(ctx) as unknown as StatusInjection;
    if (typeof body.status !== "string") throw controlError(400, "invalid_status", "a status is required");
    pipeline.inject(meeting, body);
    return json(200, meeting);
  });

  router.add("GET", `${base}/tables/:table`, "control", (ctx) => {
    if (!state.db.defs.has(ctx.params.table ?? "")) throw controlError(404, "unknown_table", "no such table");
    return json(200, { rows: state.db.rows(ctx.params.table ?? "") });
  });

  router.add("GET", `${base}/objects`, "control", () =>
    json(200, {
      objects: [...state.objects.values()].map((object) => ({
        object_key: object.object_key,
        sha256: object.sha256,
        size: object.bytes.length,
        content_type: object.content_type,
        stored_at: object.stored_at,
      })),
    }),
  );

  router.add("GET", `${base}/reports`, "control", () => json(200, state.reports));

  router.add("GET", `${base}/manual-update-policy`, "control", () => json(200, state.manualUpdatePolicy));

  router.add("POST", `${base}/realtime/drop`, "control", () => json(200, { dropped: realtime.dropAll() }));
}
