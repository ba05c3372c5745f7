import assert from "node:assert/strict";
import { after, beforeEach, describe, it } from "node:test";
import { sha256Hex as sha256 } from "../src/uploads.js";
import { ALICE, TWO_USERS, chunkBytes, signItem, signedInWithMeeting, startDouble } from "./support.js";

const { double, control } = await startDouble();

/** The bytes with one byte flipped, as a damaged transfer delivers them. */
const flipped = (bytes: Buffer) => {
  const copy = Buffer.from(bytes);
  copy[copy.length - 1]! ^= 0xff;
  return copy;
};

describe("a stored copy that does not match its hash", () => {
  beforeEach(() => control.reset(TWO_USERS));
  after(() => double.close());

  const ways = {
    direct: (slot: { upload_url: string; method: string; headers: Record<string, string> }, _token: string, bytes: Buffer) =>
      fetch(slot.upload_url, { method: slot.method, headers: slot.headers, body: bytes }),
    relay: (slot: { upload_id: string }, token: string, bytes: Buffer) =>
      fetch(`${double.url}/functions/v1/upload-relay?action=put&upload_id=${slot.upload_id}`, {
        method: "POST",
        headers: { Authorization: `Bearer ${token}`, apikey: double.anonKey, "Content-Type": "audio/ogg" },
        body: bytes,
      }),
  };

  for (const [name, send] of Object.entries(ways)) {
    it(`is taken again by the ${name} way after the confirm found it, and then verifies`, async () => {
      const { call, meetingId, session } = await signedInWithMeeting(double, ALICE);
      const bytes = chunkBytes(0);
      const sign = async () => (await call("POST", `/v1/meetings/${meetingId}/chunks/sign`, { chunks: [signItem(0, bytes)] })).body.chunks[0];
      const confirm = (uploadId: string) => call("POST", `/v1/meetings/${meetingId}/chunks/confirm`, { chunks: [{ upload_id: uploadId, sha256: sha256(bytes) }] });

      const first = await sign();
      assert.equal((await ways.direct(first, session.access_token, flipped(bytes))).status, 200);
      assert.equal((await confirm(first.upload_id)).body.error.code, "checksum_mismatch");

      const again = await sign();
      const resent = await send(again, session.access_token, bytes);
      assert.equal(resent.status, 200, "the bad copy does not count as uploaded");
      const confirmed = await confirm(again.upload_id);
      assert.deepEqual(confirmed.body.confirmed, [{ upload_id: again.upload_id, status: "verified" }]);
      assert.deepEqual((await control.objects()).map((object) => object.sha256), [sha256(bytes)]);
    });
  }

  it("never replaces the copy a chunk was verified with", async () => {
    const { call, meetingId } = await signedInWithMeeting(double, ALICE);
    const bytes = chunkBytes(1);
    const slot = (await call("POST", `/v1/meetings/${meetingId}/chunks/sign`, { chunks: [signItem(1, bytes)] })).body.chunks[0];
    await ways.direct(slot, "", bytes);
    await call("POST", `/v1/meetings/${meetingId}/chunks/confirm`, { chunks: [{ upload_id: slot.upload_id, sha256: sha256(bytes) }] });
    const late = (await call("POST", `/v1/meetings/${meetingId}/chunks/sign`, { chunks: [signItem(1, bytes)] })).body.chunks[0];
    await ways.direct(late, "", flipped(bytes));
    assert.deepEqual((await control.objects()).map((object) => object.sha256), [sha256(bytes)]);
    assert.deepEqual((await control.table("recording_uploads")).map((row) => row.status), ["verified"]);
  });
});
