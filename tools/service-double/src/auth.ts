// The back end's authentication as its client library speaks it: PKCE sign-in, refresh, the user,
// one-time token links, mails and sign-out. The sign-in page ends with the application's deep link,
// standing in for the provider and the website's "/open-app/" page together.
import type { User } from "./accounts.js";
import { userJson } from "./accounts.js";
import { AUTH_API_VERSION, refuse } from "./errors.js";
import { HttpError, json, noContent, type RequestContext, type Router, type Surface } from "./http.js";
import type { DoubleState } from "./state.js";
import { accountToSignIn, finishWithLink, type LinkHandOff } from "./website.js";

export const APP_SCHEME = "mervalo";
const MAIL_INTERVAL_MS = 60_000;

/** The signed-in caller of a request, or the refusal in the surface's dialect. */
export function requireUser(state: DoubleState, ctx: RequestContext, surface: Surface): User {
  const token = ctx.bearerToken();
  if (!token || token === state.config.anonKey) {
    throw refuse(surface, { status: 401, code: surface === "rest" ? "42501" : "unauthorized", message: "a signed-in user is required" });
  }
  const checked = state.accounts.check(token);
  if (checked.ok) return checked.user;
  if (surface === "rest") {
    throw refuse("rest", { status: 401, code: "PGRST301", message: checked.reason === "expired" ? "JWT expired" : "JWT invalid" });
  }
  if (surface === "auth") {
    const code = checked.reason === "revoked" ? "session_not_found" : "bad_jwt";
    throw refuse("auth", { status: checked.reason === "revoked" ? 403 : 401, code, message: `invalid JWT: ${checked.reason}` });
  }
  throw refuse(surface, { status: 401, code: "unauthorized", message: `access token ${checked.reason}` });
}

/** The session id behind the caller's token; only meaningful after `requireUser`. */
function callerSessionId(state: DoubleState, ctx: RequestContext): string | undefined {
  const checked = state.accounts.check(ctx.bearerToken() ?? "");
  return checked.ok ? checked.sessionId : undefined;
}

const authError = (status: number, code: string, message: string): HttpError => refuse("auth", { status, code, message });

const reply = (body: unknown, status = 200) => json(status, body, { "x-supabase-api-version": AUTH_API_VERSION });

function bodyObject(ctx: RequestContext): Record<string, unknown> {
  const body = ctx.json();
  if (typeof body !== "object" || body === null) throw authError(400, "validation_failed", "a JSON object is required");
  return body as Record<string, unknown>;
}

function text(body: Record<string, unknown>, key: string): string {
  const value = body[key];
  if (typeof value !== "string" || value.trim() === "") throw authError(400, "validation_failed", `${key} is required`);
  return value;
}

export function registerAuth(router: Router, state: DoubleState, handOff?: LinkHandOff): void {
  const base = "/auth/v1";

  router.add("GET", `${base}/health`, "auth", () =>
    reply({ version: "service-double", name: "GoTrue", description: "local double of the hosted authentication" }),
  );

  router.add("GET", `${base}/settings`, "auth", () =>
    reply({ external: { google: true, email: true }, disable_signup: false, mailer_autoconfirm: false }),
  );

  router.add("GET", `${base}/authorize`, "auth", (ctx) => {
    const query = ctx.url.searchParams;
    if (query.get("provider") !== "google") throw authError(400, "validation_failed", "Unsupported provider: provider is not enabled");
    const challenge = query.get("code_challenge");
    const method = (query.get("code_challenge_method") ?? "").toLowerCase();
    if (!challenge || (method !== "s256" && method !== "plain")) {
      throw authError(400, "validation_failed", "PKCE flow requires code_challenge and code_challenge_method");
    }
    const user = accountToSignIn(state, query.get("login_hint"));
    if (!user) throw authError(400, "user_not_found", "no account to sign in: seed a user first");
    const code = state.accounts.grantCode(user, challenge, method);
    return finishWithLink(`${APP_SCHEME}://auth/callback?code=${encodeURIComponent(code)}`, handOff);
  });

  router.add("POST", `${base}/token`, "auth", (ctx) => {
    const grant = ctx.url.searchParams.get("grant_type");
    const body = bodyObject(ctx);
    if (grant === "pkce") {
      const outcome = state.accounts.exchangeCode(text(body, "auth_code"), text(body, "code_verifier"));
      if (typeof outcome === "string") {
        const messages = {
          flow_state_not_found: "invalid flow state, no valid flow state found",
          flow_state_expired: "invalid flow state, flow state has expired",
          bad_code_verifier: "code challenge does not match previously saved code verifier",
        };
        throw authError(outcome === "bad_code_verifier" ? 400 : 404, outcome, messages[outcome]);
      }
      return reply(outcome);
    }
    if (grant === "refresh_token") {
      const outcome = state.accounts.refresh(text(body, "refresh_token"));
      if (outcome === "not_found") throw authError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
      if (outcome === "already_used") throw authError(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
      return reply(outcome);
    }
    throw authError(400, "validation_failed", `unsupported grant_type: ${grant ?? ""}`);
  });

  router.add("GET", `${base}/user`, "auth", (ctx) => reply(userJson(requireUser(state, ctx, "auth"))));

  router.add("POST", `${base}/verify`, "auth", (ctx) => {
    const body = bodyObject(ctx);
    const session = state.accounts.verifyOneTimeToken(text(body, "token_hash"), text(body, "type"));
    if (!session) throw authError(403, "otp_expired", "Email link is invalid or has expired");
    return reply(session);
  });

  router.add("POST", `${base}/resend`, "auth", (ctx) => {
    const body = bodyObject(ctx);
    const type = text(body, "type");
    if (type !== "signup") throw authError(400, "validation_failed", `resend of type ${type} is not supported`);
    const email = text(body, "email").trim().toLowerCase();
    mailOneTimeLink(state, email, "signup", ctx.url.searchParams.get("redirect_to") ?? undefined);
    return reply({});
  });

  router.add("POST", `${base}/recover`, "auth", (ctx) => {
    const email = text(bodyObject(ctx), "email").trim().toLowerCase();
    mailOneTimeLink(state, email, "recovery", ctx.url.searchParams.get("redirect_to") ?? undefined);
    return reply({});
  });

  router.add("POST", `${base}/logout`, "auth", (ctx) => {
    const user = requireUser(state, ctx, "auth");
    const sessionId = callerSessionId(state, ctx);
    const scope = ctx.url.searchParams.get("scope") ?? "global";
    if (scope === "local") state.accounts.revokeSessions(user.id, { only: sessionId });
    else if (scope === "others") state.accounts.revokeSessions(user.id, { keep: sessionId });
    else if (scope === "global") state.accounts.revokeSessions(user.id, {});
    else throw authError(400, "validation_failed", `unknown scope ${scope}`);
    return noContent;
  });
}

/**
 * Records the mail the back end would send. Unknown addresses get nothing but the same answer,
 * so that the endpoint does not tell who has an account; a repeat within a minute is refused.
 */
function mailOneTimeLink(state: DoubleState, email: string, kind: "signup" | "recovery", redirectTo: string | undefined): void {
  const now = Date.now();
  const wait = state.accounts.mailWait(email, kind, now, MAIL_INTERVAL_MS);
  if (wait > 0) {
    throw authError(429, "over_email_send_rate_limit", `For security purposes, you can only request this after ${wait} seconds.`);
  }
  const user = state.accounts.byEmail(email);
  if (!user || (kind === "signup" && user.email_confirmed_at !== null)) return;
  const tokenHash = state.accounts.issueOneTimeToken(user, kind);
  const destination = kind === "signup" ? "auth/confirm" : "auth/reset";
  state.accounts.send(
    {
      to: email,
      kind,
      token_hash: tokenHash,
      link: `${APP_SCHEME}://${destination}?token_hash=${tokenHash}&type=${kind}`,
      redirect_to: redirectTo,
      at: new Date(now).toISOString(),
    },
    now,
  );
}
