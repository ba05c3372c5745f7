// The processing service's REST interface: meetings, chunk uploads, finalisation and processing,
// imports, exports, questions, word fixes, the account's files and the operator's figures.
import { requireUser } from "./auth.js";
import { answerQuestion, transcriptLines } from "./content.js";
import { newId, type Row } from "./db.js";
import { apiError, validationError } from "./errors.js";
import { AUDIO_CHANNELS, EXPORT_FORMATS, OUTPUT_TYPES, PDF_SCOPES, type ExportFormat } from "../../../ui/base/api/record-lists.js";
import { CONTENT_TYPES, exportFile } from "./export-files.js";
import { json, noContent, type Handler, type RequestContext, type Router } from "./http.js";
import { createMeeting, FieldCheck, GONE_STATUSES, meetingRecord, requireLiveMeeting, requireMeeting } from "./meetings.js";
import type { Pipeline } from "./pipeline.js";
import type { DoubleState, ExportFile } from "./state.js";
import { confirmChunks, sha256Hex, signChunks, signedDestination } from "./uploads.js";

/** Meetings longer than this are refused at finalisation. */
export const MAX_MEETING_SECONDS = 5 * 60 * 60;
const LOGO_MAX_BYTES = 512 * 1024;
const TEMPLATE_LIMITS = { min_chars: 20, max_chars: 4000 };
const DOWNLOAD_LIFETIME_MS = 60 * 60_000;

/** Runs `act` once per idempotency key and answers the first result to every repeat. */
function once<T>(state: DoubleState, scope: string, act: () => T, repeat: (first: T) => T = (first) => first): T {
  if (state.idempotent.has(scope)) return repeat(state.idempotent.get(scope) as T);
  const result = act();
  state.idempotent.set(scope, result);
  return result;
}

export function finalizeMeeting(state: DoubleState, pipeline: Pipeline, userId: string, meetingId: string | undefined, body: unknown) {
  const check = FieldCheck.of(body);
  const key = check.text("idempotency_key", { min: 8, max: 200 });
  const endedAt = check.dateTime("ended_at");
  const duration = check.int("duration_seconds", { min: 0 });
  const recovered = check.bool("is_recovered");
  const expected = check.list("expected_chunks", 0, 100_000);
  const chunks: Array<{ channel: unknown; sequence: unknown; sha256: unknown }> = [];
  check.each("expected_chunks", expected, (item) => {
    chunks.push({ channel: item.oneOf("channel", AUDIO_CHANNELS), sequence: item.int("sequence", { min: 0 }), sha256: item.sha256("sha256") });
  });
  check.done();
  const meeting = requireMeeting(state, userId, meetingId);
  if (GONE_STATUSES.includes(String(meeting.status))) throw apiError(404, "not_found", "the meeting was discarded");
  return once(
    state,
    `finalize:${userId}:${String(meeting.id)}:${String(key)}`,
    () => {
      const job = pipeline.latestJob(meeting.id);
      if (job && meeting.status !== "failed") {
        return { meeting_id: meeting.id, status: meeting.status, job_id: job.id, already_finalized: true };
      }
      if ((duration ?? 0) > MAX_MEETING_SECONDS) {
        throw apiError(400, "meeting_too_long", "the meeting is longer than five hours", { retryable: false });
      }
      const missing = chunks.filter(
        (chunk) =>
          !state.db.find(
            "recording_uploads",
            (row) =>
              row.meeting_id === meeting.id &&
              row.channel === chunk.channel &&
              row.sequence === chunk.sequence &&
              row.sha256 === chunk.sha256 &&
              row.status === "verified",
          ),
      );
      if (missing.length) {
        throw apiError(409, "upload_incomplete", `${missing.length} expected chunks are not verified yet`, { retryable: true });
      }
      state.db.update("meetings", meeting, { ended_at: endedAt, duration_seconds: duration, is_recovered: recovered ?? false });
      const started = pipeline.start(meeting);
      return { meeting_id: meeting.id, status: meeting.status, job_id: started.id, already_finalized: false };
    },
    (first) => ({ ...first, already_finalized: true }),
  );
}

export function retryMeeting(state: DoubleState, pipeline: Pipeline, userId: string, meetingId: string | undefined) {
  const meeting = requireMeeting(state, userId, meetingId);
  if (pipeline.isRunning(meeting.id as string)) {
    return { meeting_id: meeting.id, status: meeting.status, job_id: pipeline.latestJob(meeting.id)?.id ?? null };
  }
  if (meeting.status !== "failed") throw apiError(409, "conflict", `a meeting in status ${String(meeting.status)} cannot be retried`);
  const job = pipeline.start(meeting);
  return { meeting_id: meeting.id, status: meeting.status, job_id: job.id };
}

export function registerProcessing(router: Router, state: DoubleState, pipeline: Pipeline): void {
  const route: RouteAdder = (method, path, handler) =>
    router.add(method, path, "processing", (ctx) => handler(ctx, requireUser(state, ctx, "processing").id));

  router.add("GET", "/health", "processing", () => json(200, { status: "ok" }));

  route("POST", "/v1/meetings", (ctx, userId) => {
    const { row, created } = createMeeting(state, userId, ctx.json());
    return json(created ? 201 : 200, meetingRecord(state, row));
  });

  route("POST", "/v1/meetings/:id/discard", (ctx, userId) => {
    const check = FieldCheck.of(ctx.json());
    const key = check.text("idempotency_key", { min: 1, max: 200 });
    const reason = check.text("reason", { min: 1, max: 200 });
    check.done();
    const result = once(state, `discard:${userId}:${ctx.params.id}:${String(key)}`, () => {
      const meeting = requireMeeting(state, userId, ctx.params.id);
      state.db.update("meetings", meeting, { status: "discarded", deleted_at: state.clock.iso(), error_message_user: null, error_code: null });
      return { meeting_id: meeting.id, status: "discarded", reason };
    });
    return json(200, result);
  });

  route("POST", "/v1/meetings/:id/finalize", (ctx, userId) => json(200, finalizeMeeting(state, pipeline, userId, ctx.params.id, ctx.json())));
  route("POST", "/v1/meetings/:id/retry", (ctx, userId) => json(200, retryMeeting(state, pipeline, userId, ctx.params.id)));
  route("POST", "/v1/meetings/:id/chunks/sign", (ctx, userId) =>
    json(200, signChunks(state, requireLiveMeeting(state, userId, ctx.params.id), ctx.json())),
  );
  route("POST", "/v1/meetings/:id/chunks/confirm", (ctx, userId) =>
    json(200, confirmChunks(state, requireLiveMeeting(state, userId, ctx.params.id), ctx.json())),
  );

  registerWordFixes(state, route);
  registerOutputs(state, route);
  registerQuestions(state, route);
  registerImports(state, pipeline, route);
  registerExports(router, state, route);
  registerAccountFiles(state, route);
  registerOperator(state, route);
  registerReports(router, state, route);
}

/** Adds a route of the signed-in user: the handler gets the caller's id, or the call is refused as "unauthorized". */
type RouteAdder = (method: string, path: string, handler: (ctx: RequestContext, userId: string) => ReturnType<Handler>) => void;

function readyMeeting(state: DoubleState, userId: string, meetingId: string | undefined): Row {
  const meeting = requireMeeting(state, userId, meetingId);
  if (meeting.status !== "ready") throw apiError(409, "meeting_not_ready", "the meeting has not finished processing");
  return meeting;
}

function rowsOf(state: DoubleState, table: string, meetingId: unknown): Row[] {
  return state.db.rows(table).filter((row) => row.meeting_id === meetingId);
}

// A word fix matches whole words only, each possibly behind up to three of the one-letter Hebrew
// prefixes that are written glued to it ("והתקציב" holds "התקציב"; "חלקית" does not hold "חלק").
const wordPattern = (find: string): RegExp =>
  new RegExp(`(?<![\\p{L}\\p{M}\\p{N}_])([והבכלמש]{0,3})${find.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}(?![\\p{L}\\p{M}\\p{N}_])`, "gu");
const occurrences = (text: unknown, find: string): number => String(text ?? "").match(wordPattern(find))?.length ?? 0;
const replaceWords = (text: unknown, find: string, replace: string): string =>
  String(text ?? "").replace(wordPattern(find), (_whole, prefix: string) => prefix + replace);

function registerWordFixes(state: DoubleState, route: RouteAdder): void {
  const parse = (body: unknown, applying: boolean) => {
    const check = FieldCheck.of(body);
    const find = check.text("find", { min: 1, max: 200, trim: true }) as string;
    const replace = check.text("replace", { min: 0, max: 200, trim: true }) as string;
    const remember = applying ? check.bool("remember") : undefined;
    const scope = applying ? check.oneOf("scope", ["meeting", "remember", "summaries"], true) : undefined;
    check.done();
    return { find, replace, remember: remember === true || scope === "remember", scope: scope ?? "meeting" };
  };
  const fixesOf = (userId: string) => state.wordFixes.get(userId) ?? [];
  const counts = (meeting: Row, find: string) => ({
    transcript: rowsOf(state, "transcript_segments", meeting.id).reduce((sum, row) => sum + occurrences(row.effective_text, find), 0),
    summaries: rowsOf(state, "meeting_outputs", meeting.id).reduce((sum, row) => sum + occurrences(row.content_markdown, find), 0),
  });

  route("POST", "/v1/meetings/:id/word-fix/check", (ctx, userId) => {
    const fix = parse(ctx.json(), false);
    const found = counts(requireMeeting(state, userId, ctx.params.id), fix.find);
    const remembered = fixesOf(userId).some((known) => known.find === fix.find);
    return json(200, { ...found, remembered, suggest_remember: !remembered && found.transcript >= 2 });
  });

  route("POST", "/v1/meetings/:id/word-fix", (ctx, userId) => {
    const fix = parse(ctx.json(), true);
    const meeting = requireMeeting(state, userId, ctx.params.id);
    const found = counts(meeting, fix.find);
    // "meeting" fixes the whole meeting, "summaries" only its summary outputs (a speaker's new name),
    // "remember" only keeps the fix for later meetings.
    const touchTranscript = fix.scope === "meeting";
    const touchSummaries = fix.scope !== "remember";
    if (touchTranscript) {
      for (const segment of rowsOf(state, "transcript_segments", meeting.id)) {
        if (occurrences(segment.effective_text, fix.find)) {
          state.db.update("transcript_segments", segment, { edited_text: replaceWords(segment.effective_text, fix.find, fix.replace) });
        }
      }
    }
    if (touchSummaries) {
      for (const output of rowsOf(state, "meeting_outputs", meeting.id)) {
        if (occurrences(output.content_markdown, fix.find)) {
          state.db.update("meeting_outputs", output, { content_markdown: replaceWords(output.content_markdown, fix.find, fix.replace) });
        }
      }
    }
    if (fix.remember) {
      const others = fixesOf(userId).filter((known) => known.find !== fix.find);
      state.wordFixes.set(userId, [...others, { find: fix.find, replace: fix.replace, updated_at: state.clock.iso() }]);
    }
    return json(200, { transcript: touchTranscript ? found.transcript : 0, summaries: touchSummaries ? found.summaries : 0, remembered: fix.remember });
  });

  route("GET", "/v1/account/word-fixes", (_ctx, userId) => json(200, { fixes: fixesOf(userId) }));

  route("POST", "/v1/account/word-fixes/forget", (ctx, userId) => {
    const check = FieldCheck.of(ctx.json());
    const find = check.text("find", { min: 1 });
    check.done();
    state.wordFixes.set(userId, fixesOf(userId).filter((known) => known.find !== find));
    return noContent;
  });
}

function registerOutputs(state: DoubleState, route: RouteAdder): void {
  const regenerate = (output: Row, variant: string) => {
    const content = String(output.content_markdown);
    const next =
      variant === "shorter" ? content.split("\n")[0] ?? content : variant === "longer" ? `${content}\n\nפירוט נוסף: הנושאים נדונו בהרחבה בפגישה.` : content;
    const version = Number(String(output.generation_version).replace(/\D/g, "") || "1") + 1;
    state.db.update("meeting_outputs", output, { content_markdown: next, status: "current", is_user_edited: false, generation_version: `double-${version}` });
  };

  route("POST", "/v1/meetings/:id/outputs/regenerate-all", (ctx, userId) => {
    const meeting = readyMeeting(state, userId, ctx.params.id);
    for (const output of rowsOf(state, "meeting_outputs", meeting.id)) regenerate(output, "same");
    return json(200, { meeting_id: meeting.id, status: "current" });
  });

  route("POST", "/v1/meetings/:id/outputs/follow_up_message/apply-template", (ctx, userId) => {
    const meeting = readyMeeting(state, userId, ctx.params.id);
    const template = state.summaryTemplates.get(userId);
    if (!template) throw apiError(409, "no_template", "there is no summary template to apply");
    const output = rowsOf(state, "meeting_outputs", meeting.id).find((row) => row.output_type === "follow_up_message");
    if (!output) throw apiError(404, "not_found", "the meeting has no follow-up message");
    state.db.update("meeting_outputs", output, { content_markdown: `${template.text}\n\n${String(output.content_markdown)}`, is_user_edited: false, status: "current" });
    return json(200, { meeting_id: meeting.id, status: "current" });
  });

  route("POST", "/v1/meetings/:id/outputs/:type/regenerate", (ctx, userId) => {
    const check = FieldCheck.of(ctx.json() ?? {});
    const variant = check.oneOf("variant", ["same", "shorter", "longer"], true) ?? "same";
    check.done();
    if (!(OUTPUT_TYPES as readonly string[]).includes(ctx.params.type ?? "")) throw validationError({ output_type: `one of ${OUTPUT_TYPES.join(", ")}` });
    const meeting = readyMeeting(state, userId, ctx.params.id);
    const output = rowsOf(state, "meeting_outputs", meeting.id).find((row) => row.output_type === ctx.params.type);
    if (!output) throw apiError(404, "not_found", "the meeting has no output of this type");
    regenerate(output, variant);
    return json(200, { meeting_id: meeting.id, output_id: output.id, status: "current" });
  });
}

function registerQuestions(state: DoubleState, route: RouteAdder): void {
  route("POST", "/v1/meetings/:id/questions", (ctx, userId) => {
    const check = FieldCheck.of(ctx.json());
    const question = check.text("question", { optional: true, min: 2, max: 500, trim: true });
    const suggestedId = check.uuid("suggested_question_id", { optional: true });
    const threadId = check.uuid("thread_id", { optional: true, nullable: true });
    const key = check.text("idempotency_key", { min: 8, max: 200 });
    if ((question === undefined) === (suggestedId === undefined)) check.problems.question = "exactly one of question and suggested_question_id";
    check.done();
    const meeting = readyMeeting(state, userId, ctx.params.id);
    return json(
      200,
      once(state, `question:${userId}:${String(key)}`, () => {
        const suggested = suggestedId ? state.db.find("meeting_suggested_questions", (row) => row.id === suggestedId && row.meeting_id === meeting.id) : undefined;
        if (suggestedId && !suggested) throw apiError(404, "not_found", "no such suggested question");
        const asked = question ?? String(suggested?.label);
        let thread = threadId ? state.db.find("chat_threads", (row) => row.id === threadId && row.meeting_id === meeting.id) : undefined;
        if (threadId && !thread) throw apiError(404, "not_found", "no such thread");
        thread ??= state.db.insert("chat_threads", { user_id: userId, meeting_id: meeting.id, title: meeting.title });
        state.db.insert("chat_messages", { user_id: userId, thread_id: thread.id, role: "user", content: asked });
        const answer = answerQuestion(state, meeting, asked);
        const message = state.db.insert("chat_messages", { user_id: userId, thread_id: thread.id, role: "assistant", content: answer.content });
        const sources = answer.segment
          ? [state.db.insert("chat_message_sources", { user_id: userId, message_id: message.id, transcript_segment_id: answer.segment.id, rank: 1, quote: answer.segment.effective_text })]
          : [];
        state.db.update("chat_threads", thread, {});
        return {
          thread_id: thread.id,
          message: {
            id: message.id,
            role: message.role,
            content: message.content,
            status: message.status,
            created_at: message.created_at,
            sources: sources.map((source) => ({
              transcript_segment_id: source.transcript_segment_id,
              meeting_id: meeting.id,
              meeting_title: meeting.title,
              start_ms: answer.segment?.start_ms ?? 0,
              end_ms: answer.segment?.end_ms ?? 0,
              speaker_name: null,
              quote: source.quote,
              rank: source.rank,
            })),
          },
        };
      }),
    );
  });
}

function registerImports(state: DoubleState, pipeline: Pipeline, route: RouteAdder): void {
  route("POST", "/v1/imports", (ctx, userId) => {
    const check = FieldCheck.of(ctx.json());
    const filename = check.text("filename", { min: 1, max: 255 }) as string;
    const size = check.int("size_bytes", { min: 1 }) as number;
    const mime = check.text("mime_type", { min: 1, max: 120 }) as string;
    const sha = check.sha256("sha256") as string;
    const duration = check.int("duration_seconds", { min: 1, optional: true, nullable: true });
    const title = check.text("title", { optional: true, max: 200, trim: true, nullable: true });
    const entityId = check.uuid("entity_id", { optional: true, nullable: true });
    check.done();
    const meeting = state.db.insert("meetings", {
      user_id: userId,
      client_meeting_id: newId(),
      title: title || filename.replace(/\.[^.]+$/, ""),
      source: "import",
      recording_mode: "imported",
      status: "draft",
      entity_id: entityId ?? null,
      started_at: state.clock.iso(),
      duration_seconds: duration ?? 0,
    });
    const importId = newId();
    const objectKey = `imports/${userId}/${importId}/${filename.replace(/[^\w.-]+/g, "_")}`;
    state.imports.set(importId, { import_id: importId, meeting_id: meeting.id as string, user_id: userId, object_key: objectKey, sha256: sha, size_bytes: size, mime_type: mime, status: "pending" });
    return json(201, { import_id: importId, meeting_id: meeting.id, object_key: objectKey, ...signedDestination(state, importId, mime) });
  });

  route("POST", "/v1/imports/:id/finalize", (ctx, userId) => {
    const check = FieldCheck.of(ctx.json());
    const duration = check.int("duration_seconds", { min: 1 }) as number;
    const key = check.text("idempotency_key", { min: 8, max: 200 });
    check.done();
    const imported = state.imports.get(ctx.params.id ?? "");
    if (!imported || imported.user_id !== userId) throw apiError(404, "not_found", "no such import");
    return json(
      200,
      once(state, `import:${userId}:${imported.import_id}:${String(key)}`, () => {
        const meeting = requireMeeting(state, userId, imported.meeting_id);
        const stored = state.objects.get(imported.object_key);
        if (!stored) throw apiError(409, "upload_incomplete", "the file has not been uploaded");
        if (stored.sha256 !== imported.sha256) throw apiError(409, "checksum_mismatch", "the uploaded file does not match its SHA-256");
        if (duration > MAX_MEETING_SECONDS) throw apiError(400, "meeting_too_long", "the file is longer than five hours");
        imported.status = "verified";
        const started = Date.parse(String(meeting.started_at));
        state.db.update("meetings", meeting, { duration_seconds: duration, ended_at: new Date(started + duration * 1000).toISOString() });
        const job = pipeline.start(meeting);
        return { import_id: imported.import_id, meeting_id: meeting.id, status: meeting.status, job_id: job.id };
      }),
    );
  });
}

function publishDownload(state: DoubleState, file: Omit<ExportFile, "id" | "expires_at" | "created_at" | "status">): ExportFile {
  const stored: ExportFile = {
    ...file,
    id: newId(),
    status: "ready",
    created_at: state.clock.iso(),
    expires_at: new Date(state.clock.now() + DOWNLOAD_LIFETIME_MS).toISOString(),
  };
  state.exports.set(stored.id, stored);
  return stored;
}

function downloadUrl(state: DoubleState, file: ExportFile): string {
  return `${state.publicUrl}/downloads/${file.id}/${encodeURIComponent(file.filename)}`;
}

function registerExports(router: Router, state: DoubleState, route: RouteAdder): void {
  route("POST", "/v1/meetings/:id/exports", (ctx, userId) => {
    const check = FieldCheck.of(ctx.json());
    const format = check.oneOf("format", EXPORT_FORMATS) as ExportFormat;
    check.oneOf("pdf_scope", PDF_SCOPES, true);
    check.bool("include_logo");
    check.done();
    const meeting = requireMeeting(state, userId, ctx.params.id);
    if (meeting.status !== "ready") throw apiError(422, "validation_error", "only a ready meeting can be exported");
    const file = publishDownload(state, {
      user_id: userId,
      format,
      filename: `meeting-${String(meeting.id).slice(0, 8)}.${format}`,
      content_type: CONTENT_TYPES[format],
      bytes: exportFile(format, String(meeting.title), transcriptLines(state, meeting.id)),
    });
    return json(201, { id: file.id, status: file.status, format, download_url: downloadUrl(state, file), filename: file.filename, expires_at: file.expires_at });
  });

  route("POST", "/v1/account/export", (_ctx, userId) => {
    const owned = (table: string) => state.db.rows(table).filter((row) => row[state.db.def(table).owner] === userId);
    const dump = Object.fromEntries([...state.db.defs.keys()].map((table) => [table, owned(table)]));
    const file = publishDownload(state, {
      user_id: userId,
      format: "json",
      filename: "account-export.json",
      content_type: "application/json",
      bytes: Buffer.from(JSON.stringify(dump, null, 2)),
    });
    return json(201, { id: file.id, status: file.status, download_url: downloadUrl(state, file), expires_at: file.expires_at, created_at: file.created_at });
  });

  // The address itself is the credential, as with the storage's signed links.
  router.add("GET", "/downloads/:id/:filename", "downloads", (ctx) => {
    const file = state.exports.get(ctx.params.id ?? "");
    if (!file || Date.parse(file.expires_at) <= state.clock.now()) {
      throw apiError(404, "not_found", "the download does not exist or has expired");
    }
    return { status: 200, body: file.bytes, headers: { "Content-Type": file.content_type, "Content-Disposition": `attachment; filename="${file.filename}"` } };
  });
}

function registerAccountFiles(state: DoubleState, route: RouteAdder): void {
  const logoState = (userId: string) => {
    const logo = state.logos.get(userId);
    return { has_logo: !!logo, allowed: true, image_data_url: logo?.image_data_url ?? null, size_bytes: logo?.size_bytes ?? null, max_bytes: LOGO_MAX_BYTES };
  };
  route("GET", "/v1/account/logo", (_ctx, userId) => json(200, logoState(userId)));
  route("PUT", "/v1/account/logo", (ctx, userId) => {
    const check = FieldCheck.of(ctx.json());
    const encoded = check.text("image_base64", { min: 1 }) as string;
    check.done();
    const bytes = Buffer.from(encoded, "base64");
    const kind = bytes.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))
      ? "image/png"
      : bytes[0] === 0xff && bytes[1] === 0xd8
        ? "image/jpeg"
        : undefined;
    if (!kind) throw validationError({ image_base64: "a PNG or JPEG image" });
    if (bytes.length > LOGO_MAX_BYTES) throw validationError({ image_base64: `at most ${LOGO_MAX_BYTES} bytes` });
    state.logos.set(userId, { image_data_url: `data:${kind};base64,${bytes.toString("base64")}`, size_bytes: bytes.length });
    return json(200, logoState(userId));
  });
  route("DELETE", "/v1/account/logo", (_ctx, userId) => {
    state.logos.delete(userId);
    return noContent;
  });

  const templateState = (userId: string) => {
    const template = state.summaryTemplates.get(userId);
    return {
      has_template: !!template,
      text: template?.text ?? null,
      fingerprint: template ? sha256Hex(Buffer.from(template.text)).slice(0, 16) : null,
      updated_at: template?.updated_at ?? null,
      ...TEMPLATE_LIMITS,
    };
  };
  route("GET", "/v1/account/summary-template", (_ctx, userId) => json(200, templateState(userId)));
  route("PUT", "/v1/account/summary-template", (ctx, userId) => {
    const check = FieldCheck.of(ctx.json());
    const text = check.text("text", { min: TEMPLATE_LIMITS.min_chars, max: TEMPLATE_LIMITS.max_chars, trim: true }) as string;
    check.done();
    state.summaryTemplates.set(userId, { text, updated_at: state.clock.iso() });
    return json(200, templateState(userId));
  });
  route("DELETE", "/v1/account/summary-template", (_ctx, userId) => {
    state.summaryTemplates.delete(userId);
    return noContent;
  });
  route("POST", "/v1/account/summary-template/read-file", (ctx) => {
    const check = FieldCheck.of(ctx.json());
    const encoded = check.text("file_base64", { min: 1 }) as string;
    check.done();
    const text = Buffer.from(encoded, "base64").toString("utf8");
    if (text.includes("\u0000") || text.includes("\ufffd")) throw validationError({ file_base64: "a UTF-8 text file" });
    return json(200, { text: text.trim() });
  });

  route("GET", "/v1/me", (_ctx, userId) => json(200, { profile: { meeting_ready_email: state.profileOf(userId)?.meeting_ready_email !== false } }));
  route("PATCH", "/v1/me", (ctx, userId) => {
    const check = FieldCheck.of(ctx.json());
    const enabled = check.bool("meeting_ready_email", false) as boolean;
    check.done();
    const profile = state.profileOf(userId);
    if (!profile) throw apiError(404, "not_found", "no profile");
    state.db.update("profiles", profile, { meeting_ready_email: enabled });
    return json(200, { meeting_ready_email: enabled });
  });
}

function registerOperator(state: DoubleState, route: RouteAdder): void {
  const requireOperator = (userId: string) => {
    if (state.profileOf(userId)?.is_operator !== true) throw apiError(403, "forbidden", "operators only");
  };
  const operatorUser = (profile: Row) => {
    const user = state.accounts.users.get(profile.id as string);
    const meetings = state.db.rows("meetings").filter((row) => row.user_id === profile.id && row.deleted_at === null);
    return {
      id: profile.id,
      email: user?.email ?? null,
      display_name: profile.display_name,
      signup_source: profile.signup_source,
      host_os: profile.host_os,
      meetings_total: meetings.length,
      meetings_ready: meetings.filter((row) => row.status === "ready").length,
      created_at: profile.created_at,
      last_sign_in_at: user?.last_sign_in_at ?? null,
    };
  };
  route("GET", "/v1/operator/stats", (_ctx, userId) => {
    requireOperator(userId);
    const profiles = state.db.rows("profiles");
    const users = profiles.map(operatorUser);
    const weekAgo = state.clock.now() - 7 * 24 * 3600_000;
    const byOs: Record<string, { users: number; users_with_ready_meeting: number }> = {};
    for (const user of users) {
      const os = String(user.host_os ?? "unknown");
      byOs[os] ??= { users: 0, users_with_ready_meeting: 0 };
      byOs[os].users += 1;
      if (user.meetings_ready > 0) byOs[os].users_with_ready_meeting += 1;
    }
    return json(200, {
      users_total: users.length,
      users_website: users.filter((user) => user.signup_source === "website").length,
      users_desktop: users.filter((user) => user.signup_source === "desktop").length,
      users_unknown_source: users.filter((user) => !user.signup_source).length,
      users_by_os: byOs,
      users_last_7_days: users.filter((user) => Date.parse(String(user.created_at)) >= weekAgo).length,
      meetings_ready: users.reduce((sum, user) => sum + user.meetings_ready, 0),
      downloads_total: 0,
      downloads_by_mode: {},
      generated_at: state.clock.iso(),
    });
  });
  route("GET", "/v1/operator/users", (_ctx, userId) => {
    requireOperator(userId);
    return json(200, { items: state.db.rows("profiles").map(operatorUser) });
  });
  route("GET", "/v1/operator/users/:userId", (ctx, userId) => {
    requireOperator(userId);
    const profile = state.profileOf(ctx.params.userId ?? "");
    if (!profile) throw apiError(404, "not_found", "no such user");
    return json(200, operatorUser(profile));
  });
}

function registerReports(router: Router, state: DoubleState, route: RouteAdder): void {
  const store = (list: unknown[], body: unknown, userId: string | null) => {
    list.push({ user_id: userId, at: state.clock.iso(), body });
    return { status: 202, body: { accepted: true } };
  };
  route("POST", "/v1/analytics/events", (ctx, userId) => {
    const check = FieldCheck.of(ctx.json());
    check.text("event", { min: 1, max: 100 });
    check.done();
    return store(state.reports.analytics, ctx.json(), userId);
  });
  route("POST", "/v1/ops/client-errors", (ctx, userId) => {
    const check = FieldCheck.of(ctx.json());
    check.text("event", { min: 1, max: 200 });
    check.done();
    return store(state.reports.clientErrors, ctx.json(), userId);
  });
  // The one call that needs no session: the install funnel is reported before anyone signs in.
  router.add("POST", "/v1/public/funnel-events", "processing", (ctx) => {
    const check = FieldCheck.of(ctx.json());
    check.oneOf("step", ["app_first_open", "app_open", "app_signin"]);
    check.text("install_id", { min: 1, max: 200 });
    check.done();
    return store(state.reports.funnel, ctx.json(), null);
  });
}
