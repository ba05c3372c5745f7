// The double's one HTTP server on loopback: the processing service, the hosted back end (auth, tables,
// functions, change feed), storage, downloads and the control interface, each under its own path.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { registerAuth } from "./auth.js";
import type { ClockMode } from "./clock.js";
import { registerControl, seedOf } from "./control.js";
import { refuse, refusalBody } from "./errors.js";
import { defaultFaultCode, type FaultRule, type LoggedRequest } from "./faults.js";
import { registerFunctions } from "./functions.js";
import { registerOta } from "./ota.js";
import { corsHeaders, HttpError, readBody, Router, surfaceOfPath, writeReply, type Reply, type RequestContext, type Surface } from "./http.js";
import { Pipeline } from "./pipeline.js";
import { registerProcessing } from "./processing.js";
import { registerRest } from "./postgrest.js";
import { Realtime } from "./realtime.js";
import { applySeed, type Seed, type SeedResult } from "./seed.js";
import { DoubleState, type DoubleConfig } from "./state.js";
import { StateFolder } from "./state-folder.js";
import { registerStorage } from "./uploads.js";
import { registerWebsite, type LinkHandOff } from "./website.js";

/** The double never listens anywhere but here (and, when asked, the IPv6 loopback). */
export const LOOPBACK = "127.0.0.1";
const IPV6_LOOPBACK = "::1";
/** Large enough for an imported recording of several hours sent in one PUT. */
const BODY_LIMIT_BYTES = 512 * 1024 * 1024;
const REAL_CLOCK_TICK_MS = 250;
/** Surfaces that, like the hosted gateway, want the public client key on every request. */
const KEYED_SURFACES: Surface[] = ["auth", "rest", "functions"];
/** Opened by the system browser, which knows no client key. */
const UNKEYED_PATHS = ["/auth/v1/authorize"];

export interface DoubleOptions {
  /** 0 picks a free port. */
  port?: number;
  clock?: ClockMode;
  seed?: "dev" | "none" | Seed;
  config?: Partial<DoubleConfig>;
  /** Called for failures of the double itself (not for refusals it answers on purpose). */
  onInternalError?: (error: unknown) => void;
  /**
   * Also answer on the IPv6 loopback at the same port. The interface takes a service whose address
   * names 127.0.0.1 or localhost for a local one; at [::1] it takes the hosted road instead
   * (finalize and retry through the meeting-process function).
   */
  hostedAddress?: boolean;
  /** The folder whose files the self-update host under /ota/ serves. */
  otaFolder?: string;
  /**
   * Keeps the double's world in this folder between runs: a folder that holds one is taken up
   * instead of the seed, and every change is written back to it.
   */
  stateFolder?: string;
  /** Gives the application the links that its sign-ins end with, instead of sending the browser to them. */
  openLinks?: LinkHandOff;
}

export interface RunningDouble {
  url: string;
  /** The same double at [::1], when `hostedAddress` was asked for. */
  hostedUrl: string | undefined;
  port: number;
  anonKey: string;
  state: DoubleState;
  /** What the seed added; undefined when there was no seed, or a kept world was taken up instead. */
  seeded: SeedResult | undefined;
  close(): Promise<void>;
}

export async function startServiceDouble(options: DoubleOptions = {}): Promise<RunningDouble> {
  const kept = options.stateFolder === undefined ? undefined : StateFolder.open(options.stateFolder);
  const state = new DoubleState(options.clock ?? "manual", options.config, kept?.saved?.jwt_secret);
  const pipeline = new Pipeline(state);
  const restored = kept?.restoreInto(state) ?? false;
  if (restored) pipeline.resumeInFlight();
  const realtime = new Realtime(state);
  const router = new Router();
  registerAuth(router, state, options.openLinks);
  registerWebsite(router, state, options.openLinks);
  registerRest(router, state);
  registerFunctions(router, state, pipeline);
  registerProcessing(router, state, pipeline);
  registerStorage(router, state);
  registerControl(router, state, pipeline, realtime);
  registerOta(router, options.otaFolder);

  const onInternalError = options.onInternalError ?? ((error: unknown) => console.error("service_double_internal_error", error));
  const answer = (req: IncomingMessage, res: ServerResponse) => {
    handle(state, router, req, res)
      .catch((error: unknown) => {
        onInternalError(error);
        if (!res.headersSent) writeReply(res, { status: 500, body: { error: "internal_error" } }, false);
        else res.destroy();
      })
      .finally(() => kept?.changed());
  };
  const server = createServer(answer);
  server.on("upgrade", (req, socket, head) => {
    if (!realtime.upgrade(req, socket, head)) socket.destroy();
  });
  await listen(server, options.port ?? 0, LOOPBACK);
  const port = (server.address() as AddressInfo).port;
  state.publicUrl = `http://${LOOPBACK}:${port}`;
  const hosted = options.hostedAddress ? createServer(answer) : undefined;
  if (hosted) await listen(hosted, port, IPV6_LOOPBACK);

  const chosenSeed = restored ? undefined : seedOf(options.seed);
  const seeded = chosenSeed ? applySeed(state, pipeline, chosenSeed) : undefined;
  kept?.keep(state);
  const ticker = setInterval(() => {
    if (state.clock.mode === "real") state.clock.changed();
  }, REAL_CLOCK_TICK_MS);
  ticker.unref();

  return {
    url: state.publicUrl,
    hostedUrl: hosted ? `http://[${IPV6_LOOPBACK}]:${port}` : undefined,
    port,
    anonKey: state.config.anonKey,
    state,
    seeded,
    close: () =>
      new Promise<void>((resolve) => {
        clearInterval(ticker);
        realtime.close();
        for (const listener of [server, hosted]) listener?.closeAllConnections();
        hosted?.close();
        server.close(() => {
          kept?.flush();
          resolve();
        });
      }),
  };
}

function listen(server: Server, port: number, host: string): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => resolve());
  });
}

async function handle(state: DoubleState, router: Router, req: IncomingMessage, res: ServerResponse): Promise<void> {
  const method = (req.method ?? "GET").toUpperCase();
  const url = new URL(req.url ?? "/", state.publicUrl);
  if (method === "OPTIONS") {
    // Whatever headers the page's client library adds are fine; the double guards nothing by origin.
    const asked = req.headers["access-control-request-headers"];
    respond(state, res, method, { status: 204, headers: asked ? { "Access-Control-Allow-Headers": String(asked) } : {} });
    return;
  }
  const matched = router.match(method, url.pathname);
  const surface = typeof matched === "object" ? matched.route.surface : surfaceOfPath(url.pathname);
  let rawBody: Buffer;
  try {
    rawBody = await readBody(req, BODY_LIMIT_BYTES);
  } catch {
    respond(state, res, method, refuse(surface, { status: 413, code: "payload_too_large", message: "the body is too large" }));
    return;
  }
  const ctx = context(req, res, url, method, rawBody, typeof matched === "object" ? matched.params : {});
  const token = ctx.bearerToken();
  const caller = token ? state.accounts.check(token) : undefined;
  // The log is of the application's traffic; the test's own control calls stay out of it.
  const logged: Omit<LoggedRequest, "seq"> = {
    at: state.clock.iso(),
    method,
    path: url.pathname,
    query: Object.fromEntries(url.searchParams),
    surface,
    status: 0,
    user_id: caller?.ok ? caller.user.id : null,
    has_authorization: token !== undefined,
    body: loggedBody(rawBody),
    body_bytes: rawBody.length,
  };
  if (surface !== "control") state.log.record(logged);

  const fault = surface === "control" ? undefined : state.faults.take(method, url.pathname);
  if (fault) logged.fault = fault.id;
  if (fault?.delay_ms) await new Promise((resolve) => setTimeout(resolve, fault.delay_ms));
  if (fault?.drop) {
    logged.status = "dropped";
    req.socket.destroy();
    return;
  }

  let reply: Reply | HttpError;
  if (fault?.status !== undefined) reply = injected(surface, fault);
  else if (KEYED_SURFACES.includes(surface) && !UNKEYED_PATHS.includes(url.pathname) && ctx.header("apikey") !== state.config.anonKey) {
    reply = refuse(surface, { status: 401, code: "invalid_api_key", message: "Invalid API key" });
  } else if (matched === undefined) {
    reply = refuse(surface, { status: 404, code: "not_found", message: `no route ${method} ${url.pathname}` });
  } else if (matched === "method") {
    reply = refuse(surface, { status: 405, code: "method_not_allowed", message: `${method} is not allowed on ${url.pathname}` });
  } else {
    try {
      reply = await matched.route.handler(ctx);
    } catch (error) {
      if (!(error instanceof HttpError)) throw error;
      reply = error;
    }
  }
  logged.status = reply.status;
  respond(state, res, method, reply);
}

function respond(state: DoubleState, res: ServerResponse, method: string, reply: Reply | HttpError): void {
  const asReply: Reply = reply instanceof HttpError ? { status: reply.status, body: reply.body, headers: reply.headers } : reply;
  const date = new Date(state.clientNow()).toUTCString();
  writeReply(res, { ...asReply, headers: { ...corsHeaders, Date: date, ...asReply.headers } }, method === "HEAD");
}

function injected(surface: Surface, fault: FaultRule): HttpError {
  const status = fault.status ?? 500;
  const { body, headers } = refusalBody(surface, {
    status,
    code: fault.code ?? defaultFaultCode(status),
    message: fault.message ?? "injected by the test",
    retryable: fault.retryable,
    retryAfter: fault.retry_after,
  });
  return new HttpError(status, body, headers);
}

function context(req: IncomingMessage, res: ServerResponse, url: URL, method: string, rawBody: Buffer, params: Record<string, string>): RequestContext {
  const surface = surfaceOfPath(url.pathname);
  return {
    req,
    res,
    url,
    method,
    params,
    rawBody,
    json() {
      if (rawBody.length === 0) return undefined;
      try {
        return JSON.parse(rawBody.toString("utf8")) as unknown;
      } catch {
        throw refuse(surface, { status: 400, code: surface === "rest" ? "PGRST102" : "invalid_json", message: "the body is not valid JSON" });
      }
    },
    header(name) {
      const value = req.headers[name.toLowerCase()];
      return Array.isArray(value) ? value[0] : value;
    },
    bearerToken() {
      const header = this.header("authorization");
      const match = header ? /^Bearer\s+(.+)$/i.exec(header) : null;
      return match?.[1]?.trim();
    },
  };
}

/** Credentials in bodies that the log keeps as "[redacted]", so that reading the log hands out no session. */
const SECRET_FIELDS = new Set(["refresh_token", "access_token", "code_verifier", "auth_code", "token_hash", "password", "code"]);

function loggedBody(body: Buffer): unknown {
  if (body.length === 0 || body.length > 256 * 1024) return undefined;
  try {
    const parsed = JSON.parse(body.toString("utf8")) as unknown;
    if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return parsed;
    return Object.fromEntries(Object.entries(parsed).map(([key, value]) => [key, SECRET_FIELDS.has(key) ? "[redacted]" : value]));
  } catch {
    return undefined;
  }
}
