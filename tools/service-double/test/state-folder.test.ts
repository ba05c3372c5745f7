import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, it } from "node:test";
import { DoubleControl } from "../src/control-client.js";
import { startServiceDouble, type RunningDouble } from "../src/server.js";
import type { Seed } from "../src/seed.js";
import { sha256Hex } from "../src/uploads.js";
import { ALICE, TWO_USERS, serviceCaller, signedInWithMeeting, uploadChunks } from "./support.js";

const folders: string[] = [];
after(() => {
  for (const folder of folders) rmSync(folder, { recursive: true, force: true });
});

function newFolder(): string {
  const folder = mkdtempSync(join(tmpdir(), "double-world-"));
  folders.push(folder);
  return folder;
}

/** A double that keeps its world in `folder`, as `make run` starts it, on a port of its own. */
function startKeeping(folder: string, seed: Seed): Promise<RunningDouble> {
  return startServiceDouble({ clock: "manual", seed, stateFolder: folder, onInternalError: (error) => { throw error; } });
}

/** Stops the double and starts another on the same folder, as a second `make run` does. */
async function restart(double: RunningDouble, folder: string, seed: Seed): Promise<RunningDouble> {
  await double.close();
  return startKeeping(folder, seed);
}

describe("a double that keeps its world in a folder", () => {
  it("still knows the session, the user, the meetings and the uploaded bytes after a restart", async () => {
    const folder = newFolder();
    let double = await startKeeping(folder, TWO_USERS);
    const { session, meetingId } = await signedInWithMeeting(double, ALICE);
    const { chunks, slots } = await uploadChunks(serviceCaller(double, session.access_token), meetingId, 1);

    double = await restart(double, folder, TWO_USERS);
    try {
      assert.equal(double.seeded, undefined, "a kept world is taken up instead of the seed");
      // The page's stored session: its token still passes, and its refresh token still refreshes.
      const user = await fetch(`${double.url}/auth/v1/user`, { headers: { apikey: double.anonKey, Authorization: `Bearer ${session.access_token}` } });
      assert.equal(user.status, 200);
      assert.equal(((await user.json()) as { id: string }).id, session.user.id);
      const refreshed = await fetch(`${double.url}/auth/v1/token?grant_type=refresh_token`, {
        method: "POST",
        headers: { apikey: double.anonKey, "Content-Type": "application/json" },
        body: JSON.stringify({ refresh_token: session.refresh_token }),
      });
      assert.equal(refreshed.status, 200);

      const listed = await fetch(`${double.url}/rest/v1/meetings?select=title`, {
        headers: { apikey: double.anonKey, Authorization: `Bearer ${session.access_token}` },
      });
      assert.deepEqual(await listed.json(), [{ title: "פגישה מוקלטת" }]);
      // The chunk was stored before the restart and is confirmed after it, against its kept bytes.
      const confirmed = await serviceCaller(double, session.access_token)("POST", `/v1/meetings/${meetingId}/chunks/confirm`, {
        chunks: [{ upload_id: slots[0]!.upload_id, sha256: sha256Hex(chunks[0]!) }],
      });
      assert.equal(confirmed.status, 200);
      assert.equal(confirmed.body.confirmed[0].status, "verified");
    } finally {
      await double.close();
    }
  });

  it("carries on processing a meeting that was in flight when it stopped", async () => {
    const folder = newFolder();
    const seed: Seed = { users: [{ email: ALICE }], meetings: [{ user: ALICE, title: "בדרך", status: "transcribing" }] };
    let double = await startKeeping(folder, seed);
    const meetingId = double.seeded!.meetings[0]!.id;
    double = await restart(double, folder, seed);
    try {
      const control = new DoubleControl(double.url);
      await control.advanceClock(10 * double.state.config.stageMs);
      assert.equal(double.state.db.byId("meetings", meetingId)?.status, "ready");
    } finally {
      await double.close();
    }
  });

  it("refuses to start on a world file it cannot read, and leaves the file as it was", async () => {
    const folder = newFolder();
    const file = join(folder, "world.json");
    writeFileSync(file, '{"format": 1, "jwt_secret": ');
    await assert.rejects(startKeeping(folder, TWO_USERS), new RegExp(`${file.replace(/[.]/g, "\\.")} cannot be read`));
    assert.equal(readFileSync(file, "utf8"), '{"format": 1, "jwt_secret": ');
  });
});
