// The hosted back end's server functions: app actions, meeting processing, updates, support mail,
// sign-up reports and the upload relay.
import { requireUser } from "./auth.js";
import { newId, UUID_PATTERN, type Row } from "./db.js";
import { refuse, type Refusal } from "./errors.js";
import { HttpError, json, type Handler, type RequestContext, type Router } from "./http.js";
import { requireMeeting } from "./meetings.js";
import type { Pipeline } from "./pipeline.js";
import { finalizeMeeting, retryMeeting } from "./processing.js";
import type { DoubleState, ManualUpdatePolicyConfig } from "./state.js";
import { storeUpload, uploadTarget } from "./uploads.js";

const DELETION_CODE_LIFETIME_MS = 15 * 60_000;
const DELETION_CODE_INTERVAL_MS = 60_000;
const DELETION_CODE_ATTEMPTS = 5;
const SUPPORT_MESSAGE_LIMIT = 4000;
const EMAIL_RULE = /^[^\s@]+@[^\s@]+\.[^\s@]{2,}$/;

const fail = (refusal: Refusal): HttpError => refuse("functions", refusal);

/** Service refusals reused here keep their code and flags but take the functions' body. */
function asFunctionError(error: unknown): unknown {
  if (!(error instanceof HttpError)) return error;
  const inner = (error.body as { error?: { code?: string; message?: string; retryable?: boolean; fields?: Record<string, unknown>; request_id?: string } }).error;
  // Only the service's own body carries a request id; the functions' refusals pass unchanged.
  if (!inner || typeof inner !== "object" || inner.request_id === undefined) return error;
  return fail({ status: error.status, code: inner.code ?? "internal_error", message: inner.message, retryable: inner.retryable, fields: inner.fields });
}

function bodyOf(ctx: RequestContext): Record<string, unknown> {
  const body = ctx.json();
  if (typeof body !== "object" || body === null || Array.isArray(body)) throw fail({ status: 400, code: "invalid_body", message: "a JSON object is required" });
  return body as Record<string, unknown>;
}

function compareVersions(left: string, right: string): number {
  const parts = (version: string) => version.split(/[.+-]/).slice(0, 3).map((part) => Number.parseInt(part, 10) || 0);
  const a = parts(left);
  const b = parts(right);
  for (let index = 0; index < 3; index += 1) {
    const difference = (a[index] ?? 0) - (b[index] ?? 0);
    if (difference !== 0) return difference;
  }
  return 0;
}

export function registerFunctions(router: Router, state: DoubleState, pipeline: Pipeline): void {
  const fn = (name: string, handler: Handler) =>
    router.add("POST", `/functions/v1/${name}`, "functions", async (ctx) => {
      try {
        return await handler(ctx);
      } catch (error) {
        const refusal = asFunctionError(error);
        // The hosted back end's other form of refusal: a success whose data holds the error.
        if (refusal instanceof HttpError && state.config.functionRefusalsInData) return json(200, refusal.body);
        throw refusal;
      }
    });

  fn("app-actions", (ctx) => {
    const user = requireUser(state, ctx, "functions");
    const body = bodyOf(ctx);
    return json(200, appAction(state, user.id, body));
  });

  fn("meeting-process", (ctx) => {
    const user = requireUser(state, ctx, "functions");
    const body = bodyOf(ctx);
    const meetingId = typeof body.meeting_id === "string" ? body.meeting_id : undefined;
    if (body.action === "finalize") {
      const { action: _action, meeting_id: _id, ...request } = body;
      return json(200, finalizeMeeting(state, pipeline, user.id, meetingId, request));
    }
    if (body.action === "retry") return json(200, retryMeeting(state, pipeline, user.id, meetingId));
    throw fail({ status: 400, code: "unknown_action", message: `unknown action ${String(body.action)}` });
  });

  fn("app-update", (ctx) => {
    requireUser(state, ctx, "functions");
    const body = bodyOf(ctx);
    const current = typeof body.current_version === "string" ? body.current_version : "0.0.0";
    const policy = state.manualUpdatePolicy;
    return json(200, {
      update_available: policy.active && compareVersions(policy.target_version, current) > 0,
      target_version: policy.target_version,
      title: policy.title_he,
      body: policy.body_he,
      download_url: policy.download_url_fallback,
      active: policy.active,
    });
  });

  // Support mail may come from someone who is not signed in.
  fn("send-support-message", (ctx) => {
    const body = bodyOf(ctx);
    const email = typeof body.email === "string" ? body.email.trim().toLowerCase() : "";
    const message = typeof body.message === "string" ? body.message.trim() : "";
    if (!EMAIL_RULE.test(email)) throw fail({ status: 400, code: "invalid_email", message: "a valid e-mail address is required" });
    if (message.length > SUPPORT_MESSAGE_LIMIT) throw fail({ status: 400, code: "message_too_long", message: "the message is too long" });
    if (!message && typeof body.meeting_id !== "string") throw fail({ status: 400, code: "message_required", message: "a message is required" });
    state.accounts.send({ to: email, kind: "support", body, at: state.clock.iso() }, state.clock.now());
    return json(200, { ok: true });
  });

  fn("public-meta", (ctx) => {
    state.reports.publicMeta.push({ at: state.clock.iso(), body: bodyOf(ctx) });
    return json(200, { ok: true });
  });

  router.add("POST", "/functions/v1/upload-relay", "functions", (ctx) => relay(state, ctx));
}

function appAction(state: DoubleState, userId: string, body: Record<string, unknown>): unknown {
  const text = (key: string): string => {
    const value = body[key];
    if (typeof value !== "string" || value === "") throw fail({ status: 400, code: "invalid_body", message: `${key} is required` });
    return value;
  };
  const requireOperator = () => {
    if (state.profileOf(userId)?.is_operator !== true) throw fail({ status: 403, code: "forbidden", message: "operators only" });
  };
  const ownEntity = (id: string): Row => {
    const entity = state.db.find("entities", (row) => row.id === id && row.user_id === userId && row.deleted_at === null);
    if (!entity) throw fail({ status: 404, code: "not_found", message: "no such entity" });
    return entity;
  };
  switch (body.action) {
    case "claim_attribution": {
      const aid = text("aid");
      if (!UUID_PATTERN.test(aid)) throw fail({ status: 400, code: "invalid_aid", message: "the attribution id is not a uuid" });
      const claimed = state.attributions.get(aid);
      if (claimed && claimed !== userId) throw fail({ status: 409, code: "already_claimed", message: "the attribution was claimed by another account" });
      state.attributions.set(aid, userId);
      return { ok: true };
    }
    case "request_account_deletion_code": {
      const now = state.clock.now();
      const previous = state.deletionCodes.get(userId);
      if (previous && now - previous.sent_at < DELETION_CODE_INTERVAL_MS) {
        const wait = Math.ceil((DELETION_CODE_INTERVAL_MS - (now - previous.sent_at)) / 1000);
        throw fail({ status: 429, code: "rate_limited", message: "a code was sent a moment ago", retryAfter: wait });
      }
      const code = state.accounts.sixDigitCode();
      state.deletionCodes.set(userId, { code, expires_at: now + DELETION_CODE_LIFETIME_MS, attempts: 0, sent_at: now });
      const email = state.accounts.users.get(userId)?.email ?? "";
      state.accounts.send({ to: email, kind: "account_deletion", code, at: state.clock.iso() }, now);
      return { expires_in: DELETION_CODE_LIFETIME_MS / 1000 };
    }
    case "delete_account": {
      const entry = state.deletionCodes.get(userId);
      if (!entry) throw fail({ status: 400, code: "invalid_code", message: "request a code first" });
      if (entry.attempts >= DELETION_CODE_ATTEMPTS) throw fail({ status: 429, code: "too_many_attempts", message: "too many wrong codes" });
      if (entry.expires_at <= state.clock.now()) throw fail({ status: 400, code: "code_expired", message: "the code has expired" });
      if (body.code !== entry.code) {
        entry.attempts += 1;
        throw fail({ status: 400, code: "invalid_code", message: "the code is not right" });
      }
      if (typeof body.confirmation !== "string" || body.confirmation.trim() === "") {
        throw fail({ status: 400, code: "confirmation_required", message: "the confirmation word is missing" });
      }
      deleteAccount(state, userId);
      return { ok: true };
    }
    case "logout_all":
      state.accounts.revokeSessions(userId, {});
      return { ok: true };
    case "delete_entity": {
      const entity = ownEntity(text("entity_id"));
      for (const meeting of state.db.rows("meetings").filter((row) => row.entity_id === entity.id)) {
        state.db.update("meetings", meeting, { entity_id: null });
      }
      state.db.update("entities", entity, { deleted_at: state.clock.iso() });
      return { ok: true };
    }
    case "merge_entities": {
      const source = ownEntity(text("source_id"));
      const target = ownEntity(text("target_id"));
      if (source === target) throw fail({ status: 400, code: "same_entity", message: "an entity cannot be merged into itself" });
      for (const meeting of state.db.rows("meetings").filter((row) => row.entity_id === source.id)) {
        state.db.update("meetings", meeting, { entity_id: target.id });
      }
      state.db.update("entities", source, { deleted_at: state.clock.iso() });
      return { ok: true };
    }
    case "delete_meeting": {
      const meeting = requireMeeting(state, userId, text("meeting_id"));
      state.db.update("meetings", meeting, { status: "deleted", deleted_at: state.clock.iso() });
      return { ok: true };
    }
    case "get_manual_update_policy":
      requireOperator();
      return state.manualUpdatePolicy;
    case "put_manual_update_policy": {
      requireOperator();
      const { action: _action, ...config } = body;
      state.manualUpdatePolicy = { ...state.manualUpdatePolicy, ...(config as Partial<ManualUpdatePolicyConfig>) };
      return { ok: true };
    }
    default:
      throw fail({ status: 400, code: "unknown_action", message: `unknown action ${String(body.action)}` });
  }
}

function deleteAccount(state: DoubleState, userId: string): void {
  for (const [table, def] of state.db.defs) {
    for (const row of state.db.rows(table).filter((candidate) => candidate[def.owner] === userId)) state.db.delete(table, row);
  }
  state.deletionCodes.delete(userId);
  state.accounts.removeUser(userId);
}

/** The relay's replies: plain JSON bodies with an `error` text, as the relay client reads them. */
function relay(state: DoubleState, ctx: RequestContext) {
  const user = requireUser(state, ctx, "functions");
  const query = ctx.url.searchParams;
  const relayError = (status: number, error: string, extra: Record<string, unknown> = {}) => json(status, { error, ...extra });
  const pendingTarget = (uploadId: string) => {
    const target = uploadTarget(state, uploadId);
    if (!target || target.user_id !== user.id) return { refusal: relayError(404, "upload_not_found") };
    const status = target.status();
    if (status === "uploaded" || status === "verified") return { refusal: relayError(409, "upload_not_pending", { status }) };
    return { target };
  };
  switch (query.get("action")) {
    case "put": {
      const { target, refusal } = pendingTarget(query.get("upload_id") ?? "");
      if (!target) return refusal;
      const object = storeUpload(state, target, ctx.rawBody, ctx.header("content-type") ?? "application/octet-stream");
      return json(200, { ok: true, status: target.status(), sha256: object.sha256, bytes_uploaded: object.bytes.length });
    }
    case "init": {
      const body = ctx.json() as { upload_id?: unknown; content_type?: unknown } | undefined;
      const uploadId = typeof body?.upload_id === "string" ? body.upload_id : "";
      const { target, refusal } = pendingTarget(uploadId);
      if (!target) return refusal;
      const sessionId = newId();
      state.relaySessions.set(sessionId, {
        upload_id: uploadId,
        user_id: user.id,
        content_type: typeof body?.content_type === "string" ? body.content_type : "application/octet-stream",
        received: [],
        offset: 0,
      });
      return json(200, { relay_session_id: sessionId, chunk_size: state.config.relayChunkSize });
    }
    case "chunk": {
      const session = state.relaySessions.get(query.get("session") ?? "");
      if (!session || session.user_id !== user.id) return relayError(404, "relay_session_not_found");
      const offset = Number(query.get("offset"));
      if (offset !== session.offset) return relayError(409, "offset_mismatch", { expected_offset: session.offset });
      session.received.push(Buffer.from(ctx.rawBody));
      session.offset += ctx.rawBody.length;
      const target = uploadTarget(state, session.upload_id);
      if (!target) return relayError(404, "upload_not_found");
      if (session.offset < target.size_bytes) return json(200, { done: false, bytes_uploaded: session.offset });
      state.relaySessions.delete(query.get("session") ?? "");
      const object = storeUpload(state, target, Buffer.concat(session.received), session.content_type);
      return json(200, { done: true, bytes_uploaded: session.offset, sha256: object.sha256 });
    }
    default:
      return relayError(400, "unknown_action");
  }
}
