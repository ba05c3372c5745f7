import assert from "node:assert/strict";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, it } from "node:test";
import { startServiceDouble } from "../src/server.js";

describe("the self-update host", async () => {
  const folder = await mkdtemp(join(tmpdir(), "double-ota-"));
  await writeFile(join(folder, "latest.json"), '{"version":"9.1.52"}');
  await writeFile(join(folder, "mervalo"), "package bytes");
  await writeFile(join(tmpdir(), "outside-the-folder"), "secret");
  const serving = await startServiceDouble({ otaFolder: folder });
  const empty = await startServiceDouble({});
  after(async () => {
    await Promise.all([serving.close(), empty.close()]);
    await rm(folder, { recursive: true, force: true });
  });

  const cases = [
    { why: "the manifest of the folder", base: serving.url, path: "/ota/latest.json", status: 200, body: '{"version":"9.1.52"}' },
    { why: "a package of the folder", base: serving.url, path: "/ota/mervalo", status: 200, body: "package bytes" },
    { why: "no folder: no update on offer", base: empty.url, path: "/ota/latest.json", status: 204, body: "" },
    { why: "a file the folder lacks", base: serving.url, path: "/ota/missing", status: 404 },
    { why: "nothing outside the folder", base: serving.url, path: "/ota/..%2Foutside-the-folder", status: 404 },
  ];
  for (const { why, base, path, status, body } of cases) {
    it(why, async () => {
      const reply = await fetch(base + path);
      assert.equal(reply.status, status);
      if (body !== undefined) assert.equal(await reply.text(), body);
    });
  }
});
