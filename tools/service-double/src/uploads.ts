// Signed upload destinations and the object store behind them. A destination takes the bytes with
// PUT and keeps them with their SHA-256; confirming compares that hash with the one the client names.
import { createHash, randomBytes } from "node:crypto";
import type { Row } from "./db.js";
import { apiError, refuse } from "./errors.js";
import { json, type RequestContext, type Router } from "./http.js";
import { AUDIO_CHANNELS } from "../../../ui/base/api/record-lists.js";
import { FieldCheck } from "./meetings.js";
import type { DoubleState, StoredObject, UploadTarget } from "./state.js";

export const CHUNK_CONTENT_TYPE = "audio/ogg";
const MAX_BATCH = 50;

export function sha256Hex(bytes: Buffer): string {
  return createHash("sha256").update(bytes).digest("hex");
}

/** A fresh destination for an upload; the token in its address is the only credential it needs. */
export function signedDestination(state: DoubleState, uploadId: string, contentType: string) {
  const token = randomBytes(24).toString("base64url");
  const expiresAt = state.clock.now() + state.config.uploadUrlMs;
  state.uploadTokens.set(token, { upload_id: uploadId, expires_at: expiresAt });
  return {
    upload_url: `${state.publicUrl}/storage/v1/upload/${token}`,
    method: "PUT" as const,
    headers: { "Content-Type": contentType },
    expires_at: new Date(expiresAt).toISOString(),
  };
}

/** The chunk upload or the import that an upload id names, whoever owns it. */
export function uploadTarget(state: DoubleState, uploadId: string): UploadTarget | undefined {
  const chunk = state.db.byId("recording_uploads", uploadId);
  if (chunk) {
    return {
      upload_id: uploadId,
      user_id: chunk.user_id as string,
      object_key: chunk.object_key as string,
      size_bytes: chunk.size_bytes as number,
      status: () => String(chunk.status),
      stored: (object) => {
        // A copy that differs from the hash signed for leaves the upload pending, so that the next
        // signature and the relay take the bytes again instead of keeping the bad copy.
        state.db.update("recording_uploads", chunk, { status: object.sha256 === chunk.sha256 ? "uploaded" : "pending" });
      },
    };
  }
  const imported = state.imports.get(uploadId);
  if (!imported) return undefined;
  return {
    upload_id: uploadId,
    user_id: imported.user_id,
    object_key: imported.object_key,
    size_bytes: imported.size_bytes,
    status: () => imported.status,
    stored: (object) => {
      imported.status = object.sha256 === imported.sha256 ? "uploaded" : "pending";
    },
  };
}

export function storeUpload(state: DoubleState, target: UploadTarget, bytes: Buffer, contentType: string): StoredObject {
  // A verified upload keeps the copy it was verified with: a later upload, good or bad, changes nothing the client relies on.
  const verified = target.status() === "verified" ? state.objects.get(target.object_key) : undefined;
  if (verified) return verified;
  const object: StoredObject = {
    object_key: target.object_key,
    bytes,
    sha256: sha256Hex(bytes),
    content_type: contentType,
    stored_at: state.clock.iso(),
  };
  state.objects.set(target.object_key, object);
  target.stored(object);
  return object;
}

export function signChunks(state: DoubleState, meeting: Row, body: unknown) {
  const check = FieldCheck.of(body);
  const items = check.list("chunks", 1, MAX_BATCH);
  const parsed: Array<Record<string, unknown>> = [];
  check.each("chunks", items, (item) => {
    parsed.push({
      channel: item.oneOf("channel", AUDIO_CHANNELS),
      sequence: item.int("sequence", { min: 0 }),
      start_ms: item.int("start_ms", { min: 0 }),
      duration_ms: item.int("duration_ms", { min: 1 }),
      sample_rate: item.int("sample_rate", { min: 1 }),
      codec: item.text("codec", { max: 32 }),
      sha256: item.sha256("sha256"),
      size_bytes: item.int("size_bytes", { min: 1 }),
    });
  });
  check.done();
  const chunks = parsed.map((item) => {
    let row = state.db.find(
      "recording_uploads",
      (upload) => upload.meeting_id === meeting.id && upload.channel === item.channel && upload.sequence === item.sequence,
    );
    const objectKey = `recordings/${String(meeting.user_id)}/${String(meeting.id)}/${String(item.channel)}/${String(item.sequence).padStart(6, "0")}.ogg`;
    if (!row) {
      row = state.db.insert("recording_uploads", { ...item, user_id: meeting.user_id, meeting_id: meeting.id, object_key: objectKey });
    } else if (row.sha256 !== item.sha256 || row.status === "failed") {
      // Signing again with other bytes starts the chunk over; the same bytes keep what was already confirmed.
      state.db.update("recording_uploads", row, { ...item, status: "pending" });
    }
    return {
      upload_id: row.id,
      channel: row.channel,
      sequence: row.sequence,
      object_key: row.object_key,
      ...signedDestination(state, row.id as string, CHUNK_CONTENT_TYPE),
    };
  });
  if (meeting.audio_cloud_status === "none") state.db.update("meetings", meeting, { audio_cloud_status: "uploading" });
  return { chunks };
}

/**
 * Confirms a batch as a whole: when any chunk is missing from storage or differs from the hash named,
 * nothing is confirmed and the answer names the first problem.
 */
export function confirmChunks(state: DoubleState, meeting: Row, body: unknown) {
  const check = FieldCheck.of(body);
  const items = check.list("chunks", 1, MAX_BATCH);
  const parsed: Array<{ upload_id: string; sha256: string }> = [];
  check.each("chunks", items, (item) => {
    parsed.push({ upload_id: item.uuid("upload_id") as string, sha256: item.sha256("sha256") as string });
  });
  check.done();
  const rows = parsed.map((item) => {
    const row = state.db.find("recording_uploads", (upload) => upload.id === item.upload_id && upload.meeting_id === meeting.id);
    if (!row) throw apiError(404, "not_found", `upload ${item.upload_id} is not part of this meeting`);
    const stored = state.objects.get(row.object_key as string);
    if (!stored) throw apiError(409, "upload_incomplete", `upload ${item.upload_id} has not been stored`);
    if (stored.sha256 !== item.sha256 || row.sha256 !== item.sha256) {
      throw apiError(409, "checksum_mismatch", `upload ${item.upload_id} does not match its SHA-256`);
    }
    return row;
  });
  for (const row of rows) state.db.update("recording_uploads", row, { status: "verified" });
  return { confirmed: rows.map((row) => ({ upload_id: row.id, status: "verified" })) };
}

export function registerStorage(router: Router, state: DoubleState): void {
  const put = (ctx: RequestContext) => {
    const grant = state.uploadTokens.get(ctx.params.token ?? "");
    if (!grant) throw refuse("storage", { status: 404, code: "not_found", message: "unknown upload destination" });
    if (grant.expires_at <= state.clock.now()) {
      throw refuse("storage", { status: 403, code: "expired", message: "the signed upload destination has expired" });
    }
    const target = uploadTarget(state, grant.upload_id);
    if (!target) throw refuse("storage", { status: 404, code: "not_found", message: "the upload no longer exists" });
    const object = storeUpload(state, target, ctx.rawBody, ctx.header("content-type") ?? "application/octet-stream");
    return json(200, { Key: object.object_key, sha256: object.sha256, size: object.bytes.length });
  };
  router.add("PUT", "/storage/v1/upload/:token", "storage", put);
  router.add("POST", "/storage/v1/upload/:token", "storage", put);
}
