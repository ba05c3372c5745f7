// Request plumbing shared by every surface of the double: routing, bodies, replies and errors.
import type { IncomingMessage, ServerResponse } from "node:http";

/** The wire family a route belongs to; it decides how errors and injected faults are written. */
export type Surface = "processing" | "auth" | "rest" | "functions" | "storage" | "control" | "downloads";

export type JsonValue = unknown;

export interface Reply {
  status: number;
  body?: JsonValue | Buffer;
  headers?: Record<string, string>;
}

/** A refusal that already knows its status and wire body. */
export class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly body: JsonValue,
    readonly headers: Record<string, string> = {},
  ) {
    super(`http ${status}`);
  }
}

export interface RequestContext {
  req: IncomingMessage;
  res: ServerResponse;
  url: URL;
  method: string;
  params: Record<string, string>;
  rawBody: Buffer;
  /** The body parsed as JSON; undefined when empty. Throws the surface's "bad JSON" error otherwise. */
  json(): JsonValue;
  header(name: string): string | undefined;
  bearerToken(): string | undefined;
}

export type Handler = (ctx: RequestContext) => Promise<Reply> | Reply;

export interface Route {
  method: string;
  surface: Surface;
  pattern: RegExp;
  keys: string[];
  handler: Handler;
}

export class Router {
  readonly routes: Route[] = [];

  add(method: string, path: string, surface: Surface, handler: Handler): void {
    const keys: string[] = [];
    const source = path
      .split("/")
      .map((part) => {
        if (part.startsWith(":")) {
          keys.push(part.slice(1));
          return "([^/]+)";
        }
        if (part === "*") {
          keys.push("rest");
          return "(.+)";
        }
        return part.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
      })
      .join("/");
    this.routes.push({ method, surface, pattern: new RegExp(`^${source}$`), keys, handler });
  }

  match(method: string, path: string): { route: Route; params: Record<string, string> } | "method" | undefined {
    let pathMatched = false;
    for (const route of this.routes) {
      const found = route.pattern.exec(path);
      if (!found) continue;
      pathMatched = true;
      if (route.method !== method && !(route.method === "GET" && method === "HEAD")) continue;
      const params: Record<string, string> = {};
      route.keys.forEach((key, index) => {
        params[key] = decodeURIComponent(found[index + 1] ?? "");
      });
      return { route, params };
    }
    return pathMatched ? "method" : undefined;
  }
}

/** The surface a path belongs to even when no route matches, so that 404s speak the right dialect. */
export function surfaceOfPath(path: string): Surface {
  if (path.startsWith("/auth/v1")) return "auth";
  if (path.startsWith("/rest/v1")) return "rest";
  if (path.startsWith("/functions/v1")) return "functions";
  if (path.startsWith("/storage/")) return "storage";
  if (path.startsWith("/__control")) return "control";
  if (path.startsWith("/downloads/")) return "downloads";
  return "processing";
}

export function readBody(req: IncomingMessage, limitBytes: number): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const parts: Buffer[] = [];
    let size = 0;
    req.on("data", (part: Buffer) => {
      size += part.length;
      if (size > limitBytes) {
        reject(new Error("body_too_large"));
        req.destroy();
        return;
      }
      parts.push(part);
    });
    req.on("end", () => resolve(Buffer.concat(parts)));
    req.on("error", reject);
  });
}

export function writeReply(res: ServerResponse, reply: Reply, headOnly: boolean): void {
  const headers: Record<string, string> = { ...reply.headers };
  let payload: Buffer | undefined;
  if (reply.body instanceof Buffer) {
    payload = reply.body;
  } else if (reply.body !== undefined) {
    payload = Buffer.from(JSON.stringify(reply.body));
    headers["Content-Type"] ??= "application/json; charset=utf-8";
  }
  if (payload) headers["Content-Length"] = String(payload.length);
  res.writeHead(reply.status, headers);
  res.end(headOnly ? undefined : payload);
}

export function json(status: number, body: JsonValue, headers?: Record<string, string>): Reply {
  return { status, body, headers };
}

export const noContent: Reply = { status: 204 };

/** Answers the browser's preflight: the page may run on any local origin during development. */
export const corsHeaders: Record<string, string> = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Methods": "GET, POST, PUT, PATCH, DELETE, HEAD, OPTIONS",
  "Access-Control-Allow-Headers":
    "authorization, apikey, content-type, prefer, range, accept, accept-profile, content-profile, x-client-info, x-supabase-api-version, x-upsert, cache-control",
  "Access-Control-Expose-Headers": "content-range, retry-after, x-supabase-api-version, date",
};
