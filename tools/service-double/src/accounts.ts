// Users, sessions and the one-time secrets of the back end's authentication.
import { createHash, randomBytes, randomInt } from "node:crypto";
import { newId } from "./db.js";
import { signJwt, verifyJwt } from "./jwt.js";

export interface User {
  id: string;
  email: string;
  created_at: string;
  email_confirmed_at: string | null;
  last_sign_in_at: string | null;
  provider: string;
  display_name: string | null;
}

interface SessionRecord {
  id: string;
  userId: string;
  refreshToken: string;
  /** The token this one replaced, still answered for a short while so that two racing refreshes both succeed. */
  previousToken: string | undefined;
  rotatedAt: number;
}

interface PkceGrant {
  userId: string;
  challenge: string;
  method: "s256" | "plain";
  expiresAt: number;
}

interface OneTimeToken {
  userId: string;
  type: string;
  expiresAt: number;
}

export interface Mail {
  id: string;
  to: string;
  kind: "signup" | "recovery" | "account_deletion" | "support";
  token_hash?: string;
  code?: string;
  /** The application link the website would open for this mail, when it has one. */
  link?: string;
  redirect_to?: string;
  body?: unknown;
  at: string;
}

export interface IssuedSession {
  access_token: string;
  token_type: "bearer";
  expires_in: number;
  expires_at: number;
  refresh_token: string;
  user: ReturnType<typeof userJson>;
}

/** Everything the accounts remember, as plain JSON, for a double that keeps its world between runs. */
export interface AccountsSnapshot {
  users: User[];
  mail: Mail[];
  sessions: SessionRecord[];
  /** Every refresh token handed out, spent ones included, by the session it belongs to. */
  refresh_tokens: Record<string, string>;
  grants: Record<string, PkceGrant>;
  one_time: Record<string, OneTimeToken>;
  last_mail_at: Record<string, number>;
}

export type TokenCheck =
  | { ok: true; user: User; sessionId: string }
  | { ok: false; reason: "invalid" | "expired" | "revoked" };

const REFRESH_REUSE_MS = 10_000;
const GRANT_LIFETIME_MS = 5 * 60_000;
const ONE_TIME_LIFETIME_MS = 60 * 60_000;

const token = (bytes: number): string => randomBytes(bytes).toString("base64url");

export function userJson(user: User) {
  return {
    id: user.id,
    aud: "authenticated",
    role: "authenticated",
    email: user.email,
    email_confirmed_at: user.email_confirmed_at,
    confirmed_at: user.email_confirmed_at,
    phone: "",
    last_sign_in_at: user.last_sign_in_at,
    app_metadata: { provider: user.provider, providers: [user.provider] },
    user_metadata: user.display_name ? { full_name: user.display_name } : {},
    identities: [],
    created_at: user.created_at,
    updated_at: user.last_sign_in_at ?? user.created_at,
    is_anonymous: false,
  };
}

function pkceChallenge(verifier: string, method: "s256" | "plain"): string {
  return method === "plain" ? verifier : createHash("sha256").update(verifier).digest("base64url");
}

export class Accounts {
  readonly users = new Map<string, User>();
  readonly mail: Mail[] = [];
  private readonly m_sessions = new Map<string, SessionRecord>();
  private readonly m_refresh = new Map<string, string>();
  private readonly m_grants = new Map<string, PkceGrant>();
  private readonly m_oneTime = new Map<string, OneTimeToken>();
  private readonly m_lastMailAt = new Map<string, number>();

  constructor(
    private readonly m_secret: string,
    private readonly m_settings: () => { accessTokenSeconds: number; clientClockSkewMs: number },
  ) {}

  /** Token times follow the clock the double tells clients, which the client library checks expiry against. */
  private tokenSeconds(): number {
    return Math.floor((Date.now() + this.m_settings().clientClockSkewMs) / 1000);
  }

  clear(): void {
    this.users.clear();
    this.mail.length = 0;
    this.m_sessions.clear();
    this.m_refresh.clear();
    this.m_grants.clear();
    this.m_oneTime.clear();
    this.m_lastMailAt.clear();
  }

  snapshot(): AccountsSnapshot {
    return {
      users: [...this.users.values()],
      mail: this.mail,
      sessions: [...this.m_sessions.values()],
      refresh_tokens: Object.fromEntries(this.m_refresh),
      grants: Object.fromEntries(this.m_grants),
      one_time: Object.fromEntries(this.m_oneTime),
      last_mail_at: Object.fromEntries(this.m_lastMailAt),
    };
  }

  restore(saved: AccountsSnapshot): void {
    this.clear();
    for (const user of saved.users) this.users.set(user.id, user);
    this.mail.push(...saved.mail);
    for (const record of saved.sessions) this.m_sessions.set(record.id, record);
    for (const [refreshToken, sessionId] of Object.entries(saved.refresh_tokens)) this.m_refresh.set(refreshToken, sessionId);
    for (const [code, grant] of Object.entries(saved.grants)) this.m_grants.set(code, grant);
    for (const [hash, entry] of Object.entries(saved.one_time)) this.m_oneTime.set(hash, entry);
    for (const [key, at] of Object.entries(saved.last_mail_at)) this.m_lastMailAt.set(key, at);
  }

  byEmail(email: string): User | undefined {
    const wanted = email.trim().toLowerCase();
    return [...this.users.values()].find((user) => user.email === wanted);
  }

  addUser(fields: { id?: string; email: string; confirmed?: boolean; provider?: string; display_name?: string | null }): User {
    const created = new Date().toISOString();
    const user: User = {
      id: fields.id ?? newId(),
      email: fields.email.trim().toLowerCase(),
      created_at: created,
      email_confirmed_at: fields.confirmed === false ? null : created,
      last_sign_in_at: null,
      provider: fields.provider ?? "google",
      display_name: fields.display_name ?? null,
    };
    this.users.set(user.id, user);
    return user;
  }

  removeUser(userId: string): void {
    this.users.delete(userId);
    this.revokeSessions(userId, { keep: undefined });
  }

  issueSession(user: User): IssuedSession {
    const record: SessionRecord = { id: newId(), userId: user.id, refreshToken: token(24), previousToken: undefined, rotatedAt: Date.now() };
    this.m_sessions.set(record.id, record);
    this.m_refresh.set(record.refreshToken, record.id);
    user.last_sign_in_at = new Date().toISOString();
    return this.sessionReply(user, record);
  }

  refresh(refreshToken: string): IssuedSession | "not_found" | "already_used" {
    const sessionId = this.m_refresh.get(refreshToken);
    const record = sessionId ? this.m_sessions.get(sessionId) : undefined;
    const user = record ? this.users.get(record.userId) : undefined;
    if (!record || !user) return "not_found";
    if (record.refreshToken !== refreshToken) {
      if (record.previousToken === refreshToken && Date.now() - record.rotatedAt < REFRESH_REUSE_MS) {
        return this.sessionReply(user, record);
      }
      return "already_used";
    }
    record.previousToken = record.refreshToken;
    record.refreshToken = token(24);
    record.rotatedAt = Date.now();
    this.m_refresh.set(record.refreshToken, record.id);
    return this.sessionReply(user, record);
  }

  check(accessToken: string): TokenCheck {
    const claims = verifyJwt(accessToken, this.m_secret);
    if (!claims) return { ok: false, reason: "invalid" };
    if (claims.exp <= this.tokenSeconds()) return { ok: false, reason: "expired" };
    const user = this.users.get(claims.sub);
    if (!user || !this.m_sessions.has(claims.session_id)) return { ok: false, reason: "revoked" };
    return { ok: true, user, sessionId: claims.session_id };
  }

  /** Ends sessions of a user: all of them, or all but `keep`, or only `only`. */
  revokeSessions(userId: string, which: { keep?: string; only?: string }): void {
    for (const [id, record] of this.m_sessions) {
      if (record.userId !== userId) continue;
      if (which.only !== undefined && id !== which.only) continue;
      if (which.keep !== undefined && id === which.keep) continue;
      this.m_sessions.delete(id);
      this.m_refresh.delete(record.refreshToken);
      if (record.previousToken) this.m_refresh.delete(record.previousToken);
    }
  }

  grantCode(user: User, challenge: string, method: "s256" | "plain"): string {
    const code = newId();
    this.m_grants.set(code, { userId: user.id, challenge, method, expiresAt: Date.now() + GRANT_LIFETIME_MS });
    return code;
  }

  exchangeCode(code: string, verifier: string): IssuedSession | "flow_state_not_found" | "flow_state_expired" | "bad_code_verifier" {
    const grant = this.m_grants.get(code);
    if (!grant) return "flow_state_not_found";
    this.m_grants.delete(code);
    if (grant.expiresAt < Date.now()) return "flow_state_expired";
    if (pkceChallenge(verifier, grant.method) !== grant.challenge) return "bad_code_verifier";
    const user = this.users.get(grant.userId);
    return user ? this.issueSession(user) : "flow_state_not_found";
  }

  issueOneTimeToken(user: User, type: string): string {
    const hash = createHash("sha256").update(token(32)).digest("hex");
    this.m_oneTime.set(hash, { userId: user.id, type, expiresAt: Date.now() + ONE_TIME_LIFETIME_MS });
    return hash;
  }

  verifyOneTimeToken(hash: string, type: string): IssuedSession | undefined {
    const entry = this.m_oneTime.get(hash);
    if (!entry || entry.expiresAt < Date.now() || !sameOtpType(entry.type, type)) return undefined;
    this.m_oneTime.delete(hash);
    const user = this.users.get(entry.userId);
    if (!user) return undefined;
    user.email_confirmed_at ??= new Date().toISOString();
    return this.issueSession(user);
  }

  /** Seconds to wait before another mail of this kind may go to this address, 0 when it may go now. */
  mailWait(to: string, kind: Mail["kind"], nowMs: number, intervalMs: number): number {
    const last = this.m_lastMailAt.get(`${kind}:${to}`);
    if (last === undefined || nowMs - last >= intervalMs) return 0;
    return Math.ceil((intervalMs - (nowMs - last)) / 1000);
  }

  send(mail: Omit<Mail, "id">, nowMs: number): Mail {
    const sent = { id: newId(), ...mail };
    this.mail.push(sent);
    this.m_lastMailAt.set(`${mail.kind}:${mail.to}`, nowMs);
    return sent;
  }

  sixDigitCode(): string {
    return String(randomInt(0, 1_000_000)).padStart(6, "0");
  }

  private sessionReply(user: User, record: SessionRecord): IssuedSession {
    const iat = this.tokenSeconds();
    const expiresIn = this.m_settings().accessTokenSeconds;
    const accessToken = signJwt(
      { sub: user.id, email: user.email, session_id: record.id, iat, exp: iat + expiresIn, aud: "authenticated", role: "authenticated" },
      this.m_secret,
    );
    return {
      access_token: accessToken,
      token_type: "bearer",
      expires_in: expiresIn,
      expires_at: iat + expiresIn,
      refresh_token: record.refreshToken,
      user: userJson(user),
    };
  }
}

/** "email" verifies the links of sign-up and magic-link mails alike, as the back end does. */
function sameOtpType(issued: string, asked: string): boolean {
  if (issued === asked) return true;
  return asked === "email" && (issued === "signup" || issued === "magiclink");
}
