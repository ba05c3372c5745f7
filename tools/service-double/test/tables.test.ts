import assert from "node:assert/strict";
import { after, beforeEach, describe, it } from "node:test";
import type { SeedResult } from "../src/seed.js";
import { ALICE, BOB, signedInClient, startDouble } from "./support.js";

const { double, control } = await startDouble();

const MEETING_COLUMNS =
  "id,title,source,status,recording_mode,started_at,ended_at,duration_seconds,language,is_recovered,audio_cloud_status,error_code,error_message_user,entity:entities(id,name,type)";

function day(n: number): string {
  return new Date(Date.UTC(2026, 10, n, 9)).toISOString();
}

describe("the table interface through the real client library", () => {
  let seeded: SeedResult;
  beforeEach(async () => {
    seeded = await control.reset({
      users: [{ email: ALICE }, { email: BOB }],
      entities: [
        { user: ALICE, type: "company", name: "אקמה" },
        { user: ALICE, type: "person", name: "דנה", notes: "לקוחה" },
        { user: BOB, type: "person", name: "רון" },
      ],
      meetings: [
        { user: ALICE, title: "סקירה רבעונית", started_at: day(3), duration_seconds: 3600, entity: "אקמה" },
        { user: ALICE, title: "שיחת מכירה", started_at: day(1), duration_seconds: 600, source: "zoom" },
        { user: ALICE, title: "תכנון ספרינט", started_at: day(2), duration_seconds: 1200, status: "failed" },
        { user: BOB, title: "הפגישה של בוב", started_at: day(4) },
      ],
    });
  });
  after(() => double.close());

  it("shows a user only their own meetings, with the embedded entity", async () => {
    const { client } = await signedInClient(double, ALICE);
    const { data, error } = await client.from("meetings").select(MEETING_COLUMNS).is("deleted_at", null).order("started_at", { ascending: false });
    assert.ifError(error);
    assert.deepEqual(data.map((row) => row.title), ["סקירה רבעונית", "תכנון ספרינט", "שיחת מכירה"]);
    assert.deepEqual(data[0]!.entity, { id: seeded.entities[0]!.id, name: "אקמה", type: "company" });
    assert.equal(data[1]!.entity, null);
    const bobsMeeting = seeded.meetings[3]!.id;
    const single = await client.from("meetings").select("id").eq("id", bobsMeeting).maybeSingle();
    assert.ifError(single.error);
    assert.equal(single.data, null, "another user's meeting is invisible");
  });

  it("pages with a range and an exact count, and filters with eq, ilike, in and is", async () => {
    const { client } = await signedInClient(double, ALICE);
    const page = await client.from("meetings").select("id,title", { count: "exact" }).order("duration_seconds", { ascending: false }).range(1, 1);
    assert.ifError(page.error);
    assert.equal(page.count, 3);
    assert.deepEqual(page.data.map((row) => row.title), ["תכנון ספרינט"]);

    const ranges = [
      { why: "the page right after the last row is empty", from: 3, status: 200, code: null },
      { why: "a page past the end is refused", from: 4, status: 416, code: "PGRST103" },
    ];
    for (const { why, from, status, code } of ranges) {
      const answer = await client.from("meetings").select("id", { count: "exact" }).range(from, from + 9);
      assert.equal(answer.status, status, why);
      assert.equal(answer.error?.code ?? null, code, why);
    }
    const uncounted = await client.from("meetings").select("id").range(10, 19);
    assert.deepEqual([uncounted.status, uncounted.data], [200, []], "an uncounted read past the end is only empty");

    const cases: Array<{ why: string; query: () => PromiseLike<{ data: Array<{ title: string }> | null }>; titles: string[] }> = [
      { why: "eq on a text column", query: () => client.from("meetings").select("title").eq("source", "zoom"), titles: ["שיחת מכירה"] },
      { why: "ilike contains", query: () => client.from("meetings").select("title").ilike("title", "%ספרינט%"), titles: ["תכנון ספרינט"] },
      { why: "in a list", query: () => client.from("meetings").select("title").in("status", ["failed", "draft"]), titles: ["תכנון ספרינט"] },
      { why: "is not null", query: () => client.from("meetings").select("title").not("entity_id", "is", null), titles: ["סקירה רבעונית"] },
      { why: "eq on a whole number", query: () => client.from("meetings").select("title").eq("duration_seconds", 600), titles: ["שיחת מכירה"] },
    ];
    for (const { why, query, titles } of cases) {
      const { data } = await query();
      assert.deepEqual(data?.map((row) => row.title), titles, why);
    }
  });

  it("answers single() with exactly one row and refuses it with PGRST116 otherwise", async () => {
    const { client } = await signedInClient(double, ALICE);
    const one = await client.from("meetings").select("title").eq("source", "zoom").single();
    assert.equal(one.data?.title, "שיחת מכירה");
    const none = await client.from("meetings").select("title").eq("source", "teams").single();
    assert.equal(none.error?.code, "PGRST116");
    const many = await client.from("meetings").select("title").maybeSingle();
    assert.equal(many.error?.code, "PGRST116");
  });

  it("answers a duplicate entity with 23505 and keeps names unique per user only", async () => {
    const { client, session } = await signedInClient(double, ALICE);
    const duplicate = await client.from("entities").insert({ user_id: session.user.id, type: "company", name: "אקמה" }).select("id").single();
    assert.equal(duplicate.error?.code, "23505");
    assert.equal(duplicate.status, 409);
    const bob = await signedInClient(double, BOB);
    const elsewhere = await bob.client.from("entities").insert({ user_id: bob.session.user.id, type: "company", name: "אקמה" }).select("id,name").single();
    assert.ifError(elsewhere.error);
    assert.equal(elsewhere.data.name, "אקמה");
  });

  it("inserts a list as one statement: a duplicate in it leaves none of its rows", async () => {
    const { client, session } = await signedInClient(double, ALICE);
    const user_id = session.user.id;
    const failed = await client.from("entities").insert([{ user_id, type: "person", name: "חדש" }, { user_id, type: "company", name: "אקמה", notes: "כפול" }]);
    assert.equal(failed.error?.code, "23505");
    const inserted = await client.from("entities").insert([{ user_id, type: "person", name: "חדש" }, { user_id, type: "person", name: "חדש נוסף", notes: "הערה" }]).select("name,notes");
    assert.deepEqual(inserted.data, [{ name: "חדש", notes: null }, { name: "חדש נוסף", notes: "הערה" }]);
  });

  it("refuses rows written for another user and changes to columns only the service sets", async () => {
    const { client, session } = await signedInClient(double, ALICE);
    const bobsId = seeded.users[1]!.id;
    const foreign = await client.from("entities").insert({ user_id: bobsId, type: "person", name: "מתחזה" });
    assert.equal(foreign.error?.code, "42501");
    const operator = await client.from("profiles").update({ is_operator: true }).eq("id", session.user.id);
    assert.equal(operator.error?.code, "42501");
    const bobsMeeting = seeded.meetings[3]!.id;
    const renamed = await client.from("meetings").update({ title: "נחטף" }).eq("id", bobsMeeting).select("id");
    assert.deepEqual(renamed.data, [], "an update of another user's row touches nothing");
  });

  it("updates and reads back the caller's rows, with the transcript's effective text", async () => {
    const { client } = await signedInClient(double, ALICE);
    const meetingId = seeded.meetings[0]!.id;
    const renamed = await client.from("meetings").update({ title: "כותרת חדשה" }).eq("id", meetingId).select("title").single();
    assert.equal(renamed.data?.title, "כותרת חדשה");
    const segments = await client.from("transcript_segments").select("id,original_text,edited_text,effective_text").eq("meeting_id", meetingId).order("start_ms");
    assert.ok(segments.data && segments.data.length > 0);
    const first = segments.data[0]!;
    await client.from("transcript_segments").update({ edited_text: "טקסט מתוקן" }).eq("id", first.id).eq("meeting_id", meetingId);
    const edited = await client.from("transcript_segments").select("effective_text,is_user_edited").eq("id", first.id).single();
    assert.deepEqual(edited.data, { effective_text: "טקסט מתוקן", is_user_edited: true });
  });

  it("counts rows without fetching them, as the processing status does", async () => {
    const { client } = await signedInClient(double, ALICE);
    const { count, data } = await client.from("meetings").select("id", { count: "exact", head: true }).eq("status", "ready");
    assert.equal(count, 2);
    assert.equal(data, null);
  });

  it("refuses table reads with an expired or forged token as PGRST301, which the client treats as transient", async () => {
    const forged = await fetch(`${double.url}/rest/v1/meetings?select=id`, { headers: { apikey: double.anonKey, Authorization: "Bearer a.b.c" } });
    assert.equal(forged.status, 401);
    assert.equal(((await forged.json()) as { code: string }).code, "PGRST301");
  });
});
