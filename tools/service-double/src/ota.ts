// The self-update host as a test build of the application sees it: the files of one folder
// (`--ota-dir`), its manifest "latest.json" among them. Without a manifest there is no update on
// offer, which the host says with 204.
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { apiError } from "./errors.js";
import type { Router } from "./http.js";

const MANIFEST = "latest.json";
const FILE_NAME = /^[A-Za-z0-9][A-Za-z0-9._-]*$/;

export function registerOta(router: Router, folder: string | undefined): void {
  router.add("GET", "/ota/:name", "downloads", async (ctx) => {
    const name = ctx.params.name ?? "";
    const bytes = folder && FILE_NAME.test(name) ? await readFile(join(folder, name)).catch(() => undefined) : undefined;
    if (bytes) {
      const type = name === MANIFEST ? "application/json" : "application/octet-stream";
      return { status: 200, body: bytes, headers: { "Content-Type": type } };
    }
    if (name === MANIFEST) return { status: 204 };
    throw apiError(404, "not_found", "no such update file");
  });
}
