// A typed client of the double's control interface, for tests in any package.
import type { IssuedSession, Mail } from "./accounts.js";
import type { Row } from "./db.js";
import type { FaultRule, LoggedRequest } from "./faults.js";
import type { StatusInjection } from "./pipeline.js";
import type { Seed, SeedResult } from "./seed.js";
import type { DoubleConfig, ManualUpdatePolicyConfig } from "./state.js";

type ConfigPatch = Partial<{ access_token_seconds: number; stage_ms: number; relay_chunk_size: number; upload_url_ms: number; client_clock_skew_ms: number; function_refusals_in_data: boolean }>;

export class DoubleControl {
  constructor(readonly baseUrl: string) {}

  reset(seed?: "dev" | Seed): Promise<SeedResult> {
    return this.call("POST", "/reset", { seed });
  }

  seed(seed: Seed): Promise<SeedResult> {
    return this.call("POST", "/seed", seed);
  }

  /** A session for a seeded user without the sign-in dance. */
  session(email: string): Promise<IssuedSession> {
    return this.call("POST", "/sessions", { email });
  }

  /** Whom the sign-in page signs in; null returns to the first seeded user. */
  authorizeAs(email: string | null): Promise<void> {
    return this.call("POST", "/authorize-as", { email });
  }

  async mail(to?: string): Promise<Mail[]> {
    const query = to ? `?to=${encodeURIComponent(to)}` : "";
    return (await this.call<{ mail: Mail[] }>("GET", `/mail${query}`)).mail;
  }

  addFault(rule: Omit<FaultRule, "id">): Promise<FaultRule> {
    return this.call("POST", "/faults", rule);
  }

  clearFaults(): Promise<void> {
    return this.call("DELETE", "/faults");
  }

  async requests(since = 0): Promise<LoggedRequest[]> {
    return (await this.call<{ requests: LoggedRequest[] }>("GET", `/requests?since=${since}`)).requests;
  }

  clearRequests(): Promise<void> {
    return this.call("DELETE", "/requests");
  }

  advanceClock(ms: number): Promise<{ now: string }> {
    return this.call("POST", "/clock", { advance_ms: ms });
  }

  setClockMode(mode: "manual" | "real"): Promise<{ now: string }> {
    return this.call("POST", "/clock", { mode });
  }

  configure(patch: ConfigPatch): Promise<DoubleConfig> {
    return this.call("PATCH", "/config", patch);
  }

  injectStatus(meetingId: string, injection: StatusInjection): Promise<Row> {
    return this.call("POST", `/meetings/${meetingId}/status`, injection);
  }

  async table(name: string): Promise<Row[]> {
    return (await this.call<{ rows: Row[] }>("GET", `/tables/${name}`)).rows;
  }

  async objects(): Promise<Array<{ object_key: string; sha256: string; size: number; content_type: string }>> {
    return (await this.call<{ objects: Array<{ object_key: string; sha256: string; size: number; content_type: string }> }>("GET", "/objects")).objects;
  }

  reports(): Promise<{ analytics: unknown[]; clientErrors: unknown[]; funnel: unknown[]; publicMeta: unknown[] }> {
    return this.call("GET", "/reports");
  }

  /** The update notice as operators last saved it. */
  manualUpdatePolicy(): Promise<ManualUpdatePolicyConfig> {
    return this.call("GET", "/manual-update-policy");
  }

  /** Closes every change-feed socket, as a dropped network would. */
  dropRealtime(): Promise<{ dropped: number }> {
    return this.call("POST", "/realtime/drop");
  }

  private async call<T>(method: string, path: string, body?: unknown): Promise<T> {
    const response = await fetch(`${this.baseUrl}/__control${path}`, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`control ${method} ${path} answered ${response.status}: ${text}`);
    return (text ? JSON.parse(text) : undefined) as T;
  }
}
