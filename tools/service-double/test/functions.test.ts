import assert from "node:assert/strict";
import { createHash, randomUUID } from "node:crypto";
import { after, beforeEach, describe, it } from "node:test";
import type { SeedResult } from "../src/seed.js";
import { startServiceDouble } from "../src/server.js";
import { ALICE, BOB, serviceCaller, signedInClient, startDouble } from "./support.js";

const { double, control } = await startDouble();

const sha256 = (bytes: Buffer): string => createHash("sha256").update(bytes).digest("hex");

describe("server functions", () => {
  let seeded: SeedResult;
  beforeEach(async () => {
    seeded = await control.reset({
      users: [{ email: ALICE, is_operator: true }, { email: BOB }],
      entities: [
        { user: ALICE, type: "company", name: "ישנה" },
        { user: ALICE, type: "company", name: "חדשה" },
      ],
      meetings: [{ user: ALICE, title: "פגישה עם ישנה", entity: "ישנה" }],
    });
  });
  after(() => double.close());

  it("refuses in a success's data when asked, as the hosted back end sometimes does", async () => {
    const { client } = await signedInClient(double, ALICE);
    await control.configure({ function_refusals_in_data: true });
    const refused = await client.functions.invoke("app-actions", { body: { action: "no_such_action" } });
    assert.ifError(refused.error);
    assert.equal(refused.data.error.code, "unknown_action");
    const missing = await client.functions.invoke("meeting-process", { body: { action: "finalize", meeting_id: randomUUID() } });
    assert.equal(missing.data.error.code, "validation_error");
  });

  it("merges one entity into another and moves its meetings", async () => {
    const { client } = await signedInClient(double, ALICE);
    const [source, target] = seeded.entities;
    const { error } = await client.functions.invoke("app-actions", { body: { action: "merge_entities", source_id: source!.id, target_id: target!.id } });
    assert.ifError(error);
    const meeting = await client.from("meetings").select("entity:entities(name)").single();
    assert.deepEqual(meeting.data?.entity, { name: "חדשה" });
    const listed = await client.from("entities").select("name").is("deleted_at", null);
    assert.deepEqual(listed.data, [{ name: "חדשה" }]);
  });

  it("deletes an account with the mailed code, refusing wrong codes and a second request within a minute", async () => {
    const { client, session } = await signedInClient(double, BOB);
    const requested = await client.functions.invoke("app-actions", { body: { action: "request_account_deletion_code" } });
    assert.deepEqual(requested.data, { expires_in: 900 });
    const again = await client.functions.invoke("app-actions", { body: { action: "request_account_deletion_code" } });
    assert.equal(again.error?.context.status, 429);
    assert.equal((await again.error?.context.json()).error.code, "rate_limited");
    assert.ok(Number(again.error?.context.headers.get("retry-after")) > 0);

    const [mail] = (await control.mail(BOB)).filter((sent) => sent.kind === "account_deletion");
    const wrong = await client.functions.invoke("app-actions", { body: { action: "delete_account", confirmation: "מחיקה", code: mail!.code === "000000" ? "111111" : "000000" } });
    assert.equal((await wrong.error?.context.json()).error.code, "invalid_code");
    const deleted = await client.functions.invoke("app-actions", { body: { action: "delete_account", confirmation: "מחיקה", code: mail!.code } });
    assert.ifError(deleted.error);
    assert.equal((await client.auth.getUser(session.access_token)).data.user, null);
    assert.deepEqual((await control.table("profiles")).map((row) => row.id), [seeded.users[0]!.id]);
  });

  it("keeps the manual update policy for operators and offers newer versions to everyone", async () => {
    const operator = await signedInClient(double, ALICE);
    const policy = { action: "put_manual_update_policy", active: true, target_version: "1.4.0", title_he: "עדכון", body_he: "גרסה חדשה", download_url_fallback: "https://mervalo.example/download" };
    assert.ifError((await operator.client.functions.invoke("app-actions", { body: policy })).error);
    const user = await signedInClient(double, BOB);
    const refused = await user.client.functions.invoke("app-actions", { body: { action: "get_manual_update_policy" } });
    assert.equal(refused.error?.context.status, 403);
    const cases = [
      { current: "1.3.9", available: true },
      { current: "1.4.0", available: false },
      { current: "1.10.0", available: false },
    ];
    for (const { current, available } of cases) {
      const { data } = await user.client.functions.invoke("app-update", { body: { current_version: current, channel: "stable" } });
      assert.equal(data.update_available, available, current);
    }
  });

  it("relays an upload in one put, and a larger one in chunks with an offset resync", async () => {
    const { session } = await signedInClient(double, ALICE);
    await control.configure({ relay_chunk_size: 1000 });
    const call = serviceCaller(double, session.access_token);
    const meetingId = seeded.meetings[0]!.id;
    const small = Buffer.alloc(700, 1);
    const large = Buffer.alloc(2500, 2);
    const items = [small, large].map((bytes, sequence) => ({ channel: "system", sequence, start_ms: 0, duration_ms: 8000, sample_rate: 16000, codec: "opus", sha256: sha256(bytes), size_bytes: bytes.length }));
    const signed = await call("POST", `/v1/meetings/${meetingId}/chunks/sign`, { chunks: items });
    const [smallSlot, largeSlot] = signed.body.chunks as Array<{ upload_id: string }>;
    const relay = async (query: string, body: Buffer | string, contentType: string) => {
      const response = await fetch(`${double.url}/functions/v1/upload-relay?${query}`, {
        method: "POST",
        headers: { Authorization: `Bearer ${session.access_token}`, apikey: double.anonKey, "Content-Type": contentType },
        body,
      });
      return { status: response.status, body: (await response.json()) as Record<string, unknown> };
    };

    assert.equal((await relay(`action=put&upload_id=${smallSlot!.upload_id}`, small, "audio/ogg")).status, 200);
    const repeated = await relay(`action=put&upload_id=${smallSlot!.upload_id}`, small, "audio/ogg");
    assert.deepEqual([repeated.status, repeated.body.error, repeated.body.status], [409, "upload_not_pending", "uploaded"]);

    const init = await relay("action=init", JSON.stringify({ upload_id: largeSlot!.upload_id, content_type: "audio/ogg" }), "application/json");
    assert.equal(init.body.chunk_size, 1000);
    const session_id = String(init.body.relay_session_id);
    const piece = (offset: number) => relay(`action=chunk&session=${session_id}&offset=${offset}`, large.subarray(offset, offset + 1000), "application/octet-stream");
    assert.deepEqual((await piece(0)).body, { done: false, bytes_uploaded: 1000 });
    const behind = await piece(0);
    assert.deepEqual([behind.status, behind.body.expected_offset], [409, 1000]);
    await piece(1000);
    const last = await piece(2000);
    assert.equal(last.body.done, true);

    const confirmed = await call("POST", `/v1/meetings/${meetingId}/chunks/confirm`, {
      chunks: [
        { upload_id: smallSlot!.upload_id, sha256: sha256(small) },
        { upload_id: largeSlot!.upload_id, sha256: sha256(large) },
      ],
    });
    assert.equal(confirmed.status, 200);
  });

  it("refuses a relay upload into another user's upload", async () => {
    const alice = await signedInClient(double, ALICE);
    const bytes = Buffer.alloc(10, 3);
    const signed = await serviceCaller(double, alice.session.access_token)("POST", `/v1/meetings/${seeded.meetings[0]!.id}/chunks/sign`, {
      chunks: [{ channel: "microphone", sequence: 0, start_ms: 0, duration_ms: 8000, sample_rate: 16000, codec: "opus", sha256: sha256(bytes), size_bytes: 10 }],
    });
    const bob = await signedInClient(double, BOB);
    const response = await fetch(`${double.url}/functions/v1/upload-relay?action=put&upload_id=${signed.body.chunks[0].upload_id}`, {
      method: "POST",
      headers: { Authorization: `Bearer ${bob.session.access_token}`, apikey: double.anonKey, "Content-Type": "audio/ogg" },
      body: bytes,
    });
    assert.equal(response.status, 404);
    assert.deepEqual(await control.objects(), []);
  });

  it("claims an attribution id once per account", async () => {
    const aid = randomUUID();
    const alice = await signedInClient(double, ALICE);
    assert.ifError((await alice.client.functions.invoke("app-actions", { body: { action: "claim_attribution", aid } })).error);
    const bob = await signedInClient(double, BOB);
    const taken = await bob.client.functions.invoke("app-actions", { body: { action: "claim_attribution", aid } });
    assert.equal(taken.error?.context.status, 409);
  });
});

describe("the hosted address", () => {
  it("answers at [::1] as at 127.0.0.1, with the same state", async () => {
    const both = await startServiceDouble({ clock: "manual", hostedAddress: true });
    try {
      assert.equal(both.hostedUrl, `http://[::1]:${both.port}`);
      const health = (await (await fetch(`${both.hostedUrl}/__control/health`)).json()) as { url: string };
      assert.equal(health.url, both.url);
    } finally {
      await both.close();
    }
  });
});
