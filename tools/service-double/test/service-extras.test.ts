import assert from "node:assert/strict";
import { createHash, randomUUID } from "node:crypto";
import { after, beforeEach, describe, it } from "node:test";
import type { SeedResult } from "../src/seed.js";
import { ALICE, BOB, eventually, serviceCaller, signedInClient, startDouble } from "./support.js";

const { double, control } = await startDouble();

const sha256 = (bytes: Buffer): string => createHash("sha256").update(bytes).digest("hex");

describe("the processing service beyond recordings", () => {
  let seeded: SeedResult;
  let call: ReturnType<typeof serviceCaller>;
  beforeEach(async () => {
    seeded = await control.reset({
      users: [{ email: ALICE }, { email: BOB, is_operator: true }],
      meetings: [{ user: ALICE, title: "פגישת תכנון" }, { user: ALICE, title: "עדיין בעבודה", status: "transcribing" }],
    });
    call = serviceCaller(double, (await signedInClient(double, ALICE)).session.access_token);
  });
  after(() => double.close());

  it("imports a file: ticket, upload, finalize under a key, then processing", async () => {
    const file = Buffer.from("ID3 fake audio file");
    const ticket = await call("POST", "/v1/imports", { filename: "ראיון.mp3", size_bytes: file.length, mime_type: "audio/mpeg", sha256: sha256(file), duration_seconds: 60 });
    assert.equal(ticket.status, 201);
    const early = await call("POST", `/v1/imports/${ticket.body.import_id}/finalize`, { duration_seconds: 60, idempotency_key: "import-key-1" });
    assert.equal(early.body.error.code, "upload_incomplete");
    assert.equal((await fetch(ticket.body.upload_url, { method: ticket.body.method, headers: ticket.body.headers, body: file })).status, 200);
    const finalized = await call("POST", `/v1/imports/${ticket.body.import_id}/finalize`, { duration_seconds: 60, idempotency_key: "import-key-2" });
    const repeated = await call("POST", `/v1/imports/${ticket.body.import_id}/finalize`, { duration_seconds: 60, idempotency_key: "import-key-2" });
    assert.equal(finalized.status, 200);
    assert.deepEqual(repeated.body, finalized.body);
    const meeting = (await control.table("meetings")).find((row) => row.id === ticket.body.meeting_id);
    assert.deepEqual([meeting?.title, meeting?.source, meeting?.status], ["ראיון", "import", "finalizing"]);
  });

  it("exports a ready meeting as a downloadable file and refuses one still in processing", async () => {
    const ready = seeded.meetings[0]!.id;
    const cases = [
      { format: "txt", check: (bytes: Buffer) => assert.match(bytes.toString("utf8"), /פגישת תכנון/) },
      { format: "srt", check: (bytes: Buffer) => assert.match(bytes.toString("utf8"), /^1\n00:00:00,000 --> 00:00:05,500\n/) },
      { format: "docx", check: (bytes: Buffer) => assert.equal(bytes.subarray(0, 4).toString("latin1"), "PK\u0003\u0004") },
      { format: "pdf", check: (bytes: Buffer) => assert.equal(bytes.subarray(0, 5).toString("latin1"), "%PDF-") },
    ];
    for (const { format, check } of cases) {
      const made = await call("POST", `/v1/meetings/${ready}/exports`, { format });
      assert.equal(made.body.status, "ready", format);
      const download = await fetch(made.body.download_url);
      assert.equal(download.status, 200, format);
      check(Buffer.from(await download.arrayBuffer()));
    }
    const busy = await call("POST", `/v1/meetings/${seeded.meetings[1]!.id}/exports`, { format: "txt" });
    assert.equal(busy.body.error.code, "validation_error");
  });

  it("answers a question once per idempotency key, quoting the transcript", async () => {
    const meetingId = seeded.meetings[0]!.id;
    const body = { question: "מה לגבי התקציב?", idempotency_key: randomUUID() };
    const first = await call("POST", `/v1/meetings/${meetingId}/questions`, body);
    const again = await call("POST", `/v1/meetings/${meetingId}/questions`, body);
    assert.equal(first.status, 200);
    assert.deepEqual(again.body, first.body);
    assert.equal(first.body.message.role, "assistant");
    assert.match(first.body.message.sources[0].quote, /התקציב/);
    assert.equal((await control.table("chat_messages")).length, 2);
    const both = await call("POST", `/v1/meetings/${meetingId}/questions`, { question: "שאלה", suggested_question_id: randomUUID(), idempotency_key: randomUUID() });
    assert.equal(both.status, 422);
  });

  it("checks and applies a word fix, and remembers it when asked", async () => {
    const meetingId = seeded.meetings[0]!.id;
    const fix = { find: "התקציב", replace: "התקציב השנתי" };
    const checked = await call("POST", `/v1/meetings/${meetingId}/word-fix/check`, fix);
    assert.deepEqual(checked.body, { transcript: 2, summaries: 3, remembered: false, suggest_remember: true });
    const applied = await call("POST", `/v1/meetings/${meetingId}/word-fix`, { ...fix, remember: true, scope: "meeting" });
    assert.deepEqual(applied.body, { transcript: 2, summaries: 3, remembered: true });
    const fixes = await call("GET", "/v1/account/word-fixes");
    assert.deepEqual(fixes.body.fixes.map((known: { find: string }) => known.find), ["התקציב"]);
    assert.equal((await call("POST", "/v1/account/word-fixes/forget", { find: "התקציב" })).status, 204);
    assert.deepEqual((await call("GET", "/v1/account/word-fixes")).body.fixes, []);
  });

  it("fixes whole words only, in the texts that the fix's scope names", async () => {
    const meetingId = seeded.meetings[0]!.id;
    const texts = async () => ({
      transcript: (await control.table("transcript_segments")).filter((row) => row.meeting_id === meetingId).map((row) => String(row.effective_text)).join("\n"),
      summaries: (await control.table("meeting_outputs")).filter((row) => row.meeting_id === meetingId).map((row) => String(row.content_markdown)).join("\n"),
    });
    // "חלק" stands only inside "חלקית"; "התקציב" also stands behind the prefix "ו" in the summary.
    const inner = await call("POST", `/v1/meetings/${meetingId}/word-fix/check`, { find: "חלק", replace: "נתח" });
    assert.deepEqual([inner.body.transcript, inner.body.summaries], [0, 0]);
    const cases = [
      { scope: "remember", find: "התקציב", replace: "הכסף", answer: { transcript: 0, summaries: 0 }, left: { transcript: 2, summaries: 3 } },
      { scope: "summaries", find: "התקציב", replace: "הכסף", answer: { transcript: 0, summaries: 3 }, left: { transcript: 2, summaries: 0 } },
      { scope: "meeting", find: "אושר", replace: "אושרה", answer: { transcript: 2, summaries: 2 }, left: { transcript: 0, summaries: 0 } },
    ];
    for (const { scope, find, replace, answer, left } of cases) {
      const before = await texts();
      const applied = await call("POST", `/v1/meetings/${meetingId}/word-fix`, { find, replace, remember: false, scope });
      assert.deepEqual([applied.body.transcript, applied.body.summaries], [answer.transcript, answer.summaries], scope);
      const after = await texts();
      const check = await call("POST", `/v1/meetings/${meetingId}/word-fix/check`, { find, replace });
      assert.deepEqual([check.body.transcript, check.body.summaries], [left.transcript, left.summaries], scope);
      if (answer.transcript === 0) assert.equal(after.transcript, before.transcript, scope);
      if (answer.summaries === 0) assert.equal(after.summaries, before.summaries, scope);
    }
    assert.match((await texts()).summaries, /והכסף אושרה חלקית/);
  });

  it("keeps the account's logo, summary template and meeting-ready mail switch", async () => {
    const png = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0]);
    const logo = await call("PUT", "/v1/account/logo", { image_base64: png.toString("base64") });
    assert.deepEqual([logo.body.has_logo, logo.body.size_bytes], [true, png.length]);
    assert.equal((await call("PUT", "/v1/account/logo", { image_base64: Buffer.from("GIF89a").toString("base64") })).status, 422);
    const template = await call("PUT", "/v1/account/summary-template", { text: "  שלום לכולם, הנה סיכום הפגישה שלנו.  " });
    assert.equal(template.body.text, "שלום לכולם, הנה סיכום הפגישה שלנו.");
    const applied = await call("POST", `/v1/meetings/${seeded.meetings[0]!.id}/outputs/follow_up_message/apply-template`);
    assert.equal(applied.status, 200);
    assert.deepEqual((await call("PATCH", "/v1/me", { meeting_ready_email: false })).body, { meeting_ready_email: false });
    assert.deepEqual((await call("GET", "/v1/me")).body, { profile: { meeting_ready_email: false } });
  });

  it("opens the operator figures to operators only", async () => {
    assert.equal((await call("GET", "/v1/operator/stats")).body.error.code, "forbidden");
    const operator = serviceCaller(double, (await signedInClient(double, BOB)).session.access_token);
    const stats = await operator("GET", "/v1/operator/stats");
    assert.equal(stats.body.users_total, 2);
    assert.equal(stats.body.meetings_ready, 1);
    const users = await operator("GET", "/v1/operator/users");
    assert.equal(users.body.items.length, 2);
    assert.equal((await operator("GET", `/v1/operator/users/${seeded.users[0]!.id}`)).body.email, ALICE);
  });

  it("takes funnel events without a session and analytics only with one", async () => {
    const anonymous = serviceCaller(double, undefined);
    assert.equal((await anonymous("POST", "/v1/public/funnel-events", { step: "app_open", install_id: "install-1", app_version: "1.0.0", os: "other" })).status, 202);
    assert.equal((await anonymous("POST", "/v1/analytics/events", { event: "app_signin" })).status, 401);
    assert.equal((await call("POST", "/v1/analytics/events", { event: "app_signin", properties: {} })).status, 202);
    const reports = await control.reports();
    assert.equal(reports.funnel.length, 1);
    assert.equal(reports.analytics.length, 1);
  });

  it("delivers a user's meeting changes only to that user's channel, and lets a dropped feed resubscribe", async () => {
    const alice = await signedInClient(double, ALICE);
    const bob = await signedInClient(double, BOB);
    const heard = { alice: [] as string[], bob: [] as string[] };
    const statuses: string[] = [];
    for (const [who, signedIn] of [["alice", alice], ["bob", bob]] as const) {
      const userId = signedIn.session.user.id;
      signedIn.client
        .channel(`meetings:${userId}`)
        .on("postgres_changes", { event: "*", schema: "public", table: "meetings", filter: `user_id=eq.${userId}` }, (change) => {
          heard[who].push(String((change.new as { title?: string }).title));
        })
        .subscribe((status) => {
          if (who === "alice") statuses.push(status);
        });
    }
    await eventually(() => statuses.includes("SUBSCRIBED"), "alice's channel");
    await alice.client.from("meetings").update({ title: "שם חדש" }).eq("id", seeded.meetings[0]!.id);
    await eventually(() => heard.alice.includes("שם חדש"), "alice's change");
    assert.deepEqual(heard.bob, []);

    await control.dropRealtime();
    await eventually(() => statuses.filter((status) => status === "SUBSCRIBED").length >= 2, "a new subscription after the drop", 15_000);
    await alice.client.from("meetings").update({ title: "שם שלישי" }).eq("id", seeded.meetings[0]!.id);
    await eventually(() => heard.alice.includes("שם שלישי"), "a change after the resubscription");
    await alice.client.removeAllChannels();
    await bob.client.removeAllChannels();
  });
});
