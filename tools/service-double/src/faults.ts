// Faults that tests inject per route, and the log of every request the double answered.

export interface FaultRule {
  id: string;
  /** Upper-case method; absent matches any. */
  method?: string;
  /** A path, exact, or ending in "*" to match a prefix. */
  path: string;
  /** Answer this status instead of running the route. */
  status?: number;
  /** The error code written in the surface's error body (defaults by status). */
  code?: string;
  message?: string;
  retryable?: boolean;
  /** Seconds, sent as Retry-After (and `retry_after` for server functions). */
  retry_after?: number;
  /** Wait this long before answering (or before dropping). */
  delay_ms?: number;
  /** Close the connection without an answer. */
  drop?: boolean;
  /** How many requests the rule applies to; absent means until it is removed. */
  times?: number;
}

export interface LoggedRequest {
  seq: number;
  at: string;
  method: string;
  path: string;
  query: Record<string, string>;
  surface: string;
  status: number | "dropped";
  user_id: string | null;
  has_authorization: boolean;
  /** JSON bodies as sent; other bodies by size only. */
  body?: unknown;
  body_bytes: number;
  fault?: string;
}

export class Faults {
  private m_rules: FaultRule[] = [];
  private m_nextId = 1;

  add(rule: Omit<FaultRule, "id">): FaultRule {
    if (!rule.path) throw new Error("a fault needs a path");
    const stored = { ...rule, id: String(this.m_nextId++), method: rule.method?.toUpperCase() };
    this.m_rules.push(stored);
    return stored;
  }

  remove(id: string): void {
    this.m_rules = this.m_rules.filter((rule) => rule.id !== id);
  }

  clear(): void {
    this.m_rules = [];
  }

  list(): FaultRule[] {
    return [...this.m_rules];
  }

  /** The first rule for this request, counted as used. */
  take(method: string, path: string): FaultRule | undefined {
    const rule = this.m_rules.find(
      (candidate) => (!candidate.method || candidate.method === method) && pathMatches(candidate.path, path),
    );
    if (!rule) return undefined;
    if (rule.times !== undefined) {
      rule.times -= 1;
      if (rule.times <= 0) this.remove(rule.id);
    }
    return rule;
  }
}

function pathMatches(pattern: string, path: string): boolean {
  return pattern.endsWith("*") ? path.startsWith(pattern.slice(0, -1)) : pattern === path;
}

export class RequestLog {
  private m_entries: LoggedRequest[] = [];
  private m_seq = 0;

  /** Keeps the entry itself, so that its status can be filled in once the answer is known. */
  record(entry: Omit<LoggedRequest, "seq">): void {
    const logged = entry as LoggedRequest;
    logged.seq = ++this.m_seq;
    this.m_entries.push(logged);
  }

  since(seq: number): LoggedRequest[] {
    return this.m_entries.filter((entry) => entry.seq > seq);
  }

  clear(): void {
    this.m_entries = [];
  }
}

export const defaultFaultCode = (status: number): string => {
  if (status === 401) return "unauthorized";
  if (status === 403) return "forbidden";
  if (status === 404) return "not_found";
  if (status === 409) return "conflict";
  if (status === 429) return "rate_limited";
  if (status === 503) return "service_unavailable";
  if (status >= 500) return "internal_error";
  return "bad_request";
};
