import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, beforeEach, describe, it } from "node:test";
import { sha256Hex as sha256 } from "../src/uploads.js";
import { ALICE, BOB, TWO_USERS, chunkBytes, eventually, serviceCaller, signedInClient, signedInWithMeeting, signItem, startDouble, uploadChunks } from "./support.js";

const { double, control } = await startDouble();
const STAGE_MS = 2000;

const aliceWithMeeting = () => signedInWithMeeting(double, ALICE);

describe("the processing service", () => {
  beforeEach(() => control.reset(TWO_USERS));
  after(() => double.close());

  it("answers the health probe with status ok and a Date header", async () => {
    const health = await fetch(`${double.url}/health`);
    assert.equal(health.status, 200);
    assert.deepEqual(await health.json(), { status: "ok" });
    assert.ok(!Number.isNaN(Date.parse(health.headers.get("date") ?? "")));
  });

  it("creates a meeting once per client meeting id", async () => {
    const { call } = await aliceWithMeeting();
    const record = { client_meeting_id: randomUUID(), source: "zoom", recording_mode: "detected", started_at: new Date().toISOString() };
    const first = await call("POST", "/v1/meetings", record);
    const second = await call("POST", "/v1/meetings", record);
    assert.equal(first.status, 201);
    assert.equal(second.status, 200);
    assert.equal(second.body.id, first.body.id);
    assert.equal(first.body.status, "recording");
    assert.equal(first.body.language, "he");
    assert.equal(first.body.progress_stage, null);
  });

  it("refuses calls without a session and bad bodies with the service's error body", async () => {
    const anonymous = await serviceCaller(double, undefined)("POST", "/v1/meetings", {});
    assert.equal(anonymous.status, 401);
    assert.equal(anonymous.body.error.code, "unauthorized");
    const { call } = await aliceWithMeeting();
    const invalid = await call("POST", "/v1/meetings", { source: "fax" });
    assert.equal(invalid.status, 422);
    assert.equal(invalid.body.error.code, "validation_error");
    assert.equal(invalid.body.error.retryable, false);
    assert.ok(invalid.body.error.fields.source);
    assert.equal(typeof invalid.body.error.request_id, "string");
  });

  it("takes a signed chunk upload, keeps its bytes with their SHA-256 and confirms it", async () => {
    const { call, meetingId } = await aliceWithMeeting();
    const { chunks, slots } = await uploadChunks(call, meetingId, 2);
    const stored = await control.objects();
    assert.deepEqual(stored.map((object) => object.sha256).sort(), chunks.map(sha256).sort());
    const confirmed = await call("POST", `/v1/meetings/${meetingId}/chunks/confirm`, {
      chunks: slots.map((slot, index) => ({ upload_id: slot.upload_id, sha256: sha256(chunks[index]!) })),
    });
    assert.equal(confirmed.status, 200);
    assert.deepEqual(confirmed.body.confirmed.map((item: { status: string }) => item.status), ["verified", "verified"]);
  });

  it("answers confirm with checksum_mismatch or upload_incomplete and confirms nothing of that batch", async () => {
    const { call, meetingId } = await aliceWithMeeting();
    const { chunks, slots } = await uploadChunks(call, meetingId, 1);
    const other = chunkBytes(7);
    const mismatch = await call("POST", `/v1/meetings/${meetingId}/chunks/confirm`, { chunks: [{ upload_id: slots[0]!.upload_id, sha256: sha256(other) }] });
    assert.equal(mismatch.body.error.code, "checksum_mismatch");
    const unsent = await call("POST", `/v1/meetings/${meetingId}/chunks/sign`, { chunks: [signItem(1, other)] });
    const incomplete = await call("POST", `/v1/meetings/${meetingId}/chunks/confirm`, {
      chunks: [
        { upload_id: slots[0]!.upload_id, sha256: sha256(chunks[0]!) },
        { upload_id: unsent.body.chunks[0].upload_id, sha256: sha256(other) },
      ],
    });
    assert.equal(incomplete.body.error.code, "upload_incomplete");
    const rows = await control.table("recording_uploads");
    assert.ok(rows.every((row) => row.status !== "verified"), "a refused batch verifies nothing");
  });

  it("finalizes once under its key, then processes the meeting to ready on the test's clock with change events", async () => {
    const { client, session, call, meetingId } = await aliceWithMeeting();
    const { chunks, slots } = await uploadChunks(call, meetingId, 2);
    await call("POST", `/v1/meetings/${meetingId}/chunks/confirm`, { chunks: slots.map((slot, index) => ({ upload_id: slot.upload_id, sha256: sha256(chunks[index]!) })) });

    const statuses: string[] = [];
    let live = false;
    const channel = client
      .channel(`meetings:${session.user.id}`)
      .on("postgres_changes", { event: "*", schema: "public", table: "meetings", filter: `user_id=eq.${session.user.id}` }, (change) => {
        statuses.push(String((change.new as { status?: string }).status));
      })
      .subscribe((status) => {
        live = status === "SUBSCRIBED";
      });
    await eventually(() => live, "the channel to be SUBSCRIBED");

    const body = {
      idempotency_key: `finalize:${randomUUID()}`,
      ended_at: new Date().toISOString(),
      duration_seconds: 16,
      expected_chunks: chunks.map((bytes, sequence) => ({ channel: "microphone", sequence, sha256: sha256(bytes) })),
    };
    const first = await call("POST", `/v1/meetings/${meetingId}/finalize`, body);
    const repeat = await call("POST", `/v1/meetings/${meetingId}/finalize`, body);
    assert.equal(first.status, 200);
    assert.equal(first.body.already_finalized, false);
    assert.equal(repeat.body.already_finalized, true);
    assert.equal(repeat.body.job_id, first.body.job_id);
    assert.equal((await control.table("processing_jobs")).length, 1, "a repeated finalize starts no second job");

    await control.advanceClock(STAGE_MS * 3);
    const midway = await client.from("meetings").select("status").eq("id", meetingId).single();
    assert.equal(midway.data?.status, "transcribing");
    await control.advanceClock(STAGE_MS * 5);
    const ready = await client.from("meetings").select("status").eq("id", meetingId).single();
    assert.equal(ready.data?.status, "ready");
    const outputs = await client.from("meeting_outputs").select("output_type,content_markdown").eq("meeting_id", meetingId);
    assert.equal(outputs.data?.length, 4);
    assert.match(outputs.data![0]!.content_markdown, /[\u0590-\u05FF]/, "the sample outputs are Hebrew");

    await eventually(() => statuses.includes("ready"), "the ready change event");
    assert.deepEqual(statuses.filter((status, index) => status !== statuses[index - 1]).slice(-3), ["summarizing", "indexing", "ready"]);
    await client.removeChannel(channel);
    client.realtime.disconnect();
  });

  it("refuses to finalize before the expected chunks are verified, and a meeting over five hours", async () => {
    const { call, meetingId } = await aliceWithMeeting();
    const bytes = chunkBytes(0);
    const base = { idempotency_key: "finalize:one-key", ended_at: new Date().toISOString(), duration_seconds: 10 };
    const early = await call("POST", `/v1/meetings/${meetingId}/finalize`, { ...base, expected_chunks: [{ channel: "microphone", sequence: 0, sha256: sha256(bytes) }] });
    assert.equal(early.body.error.code, "upload_incomplete");
    assert.equal(early.body.error.retryable, true);
    const long = await call("POST", `/v1/meetings/${meetingId}/finalize`, { ...base, idempotency_key: "finalize:two-key", duration_seconds: 5 * 3600 + 1, expected_chunks: [] });
    assert.equal(long.status, 400);
    assert.equal(long.body.error.code, "meeting_too_long");
  });

  it("answers another user's meeting as not found, and signing for a discarded meeting as conflict", async () => {
    const { call, meetingId } = await aliceWithMeeting();
    const bob = await signedInClient(double, BOB);
    const asBob = serviceCaller(double, bob.session.access_token);
    const foreign = await asBob("POST", `/v1/meetings/${meetingId}/finalize`, { idempotency_key: "finalize:bob-key", ended_at: new Date().toISOString(), duration_seconds: 1, expected_chunks: [] });
    assert.equal(foreign.status, 404);
    assert.equal(foreign.body.error.code, "not_found");
    const discard = { idempotency_key: randomUUID(), reason: "user_discarded_active_recording" };
    assert.equal((await call("POST", `/v1/meetings/${meetingId}/discard`, discard)).status, 200);
    assert.equal((await call("POST", `/v1/meetings/${meetingId}/discard`, discard)).status, 200, "a repeated discard under its key succeeds");
    const signed = await call("POST", `/v1/meetings/${meetingId}/chunks/sign`, { chunks: [signItem(0, chunkBytes(0))] });
    assert.equal(signed.status, 409);
    assert.equal(signed.body.error.code, "conflict");
  });

  it("retries a failed meeting through the meeting-process function as a newer processing job", async () => {
    const { client, meetingId } = await aliceWithMeeting();
    await control.injectStatus(meetingId, { status: "failed", error_code: "transcription_failed", error_message_user: "נכשל" });
    for (const attempt of [1, 2]) {
      const { data, error } = await client.functions.invoke("meeting-process", { body: { action: "retry", meeting_id: meetingId } });
      assert.ifError(error);
      assert.equal(data.status, "finalizing");
      const newest = await client.from("processing_jobs").select("attempt_count").eq("meeting_id", meetingId).order("created_at", { ascending: false }).limit(1).single();
      assert.equal(newest.data?.attempt_count, attempt, "the newest job comes first even while the clock stands still");
      await control.injectStatus(meetingId, { status: "failed" });
    }
    const refused = await client.functions.invoke("meeting-process", { body: { action: "retry", meeting_id: randomUUID() } });
    assert.equal(refused.error?.context.status, 404);
    assert.equal((await refused.error?.context.json()).error.code, "not_found");
  });
});
