import assert from "node:assert/strict";
import { after, beforeEach, describe, it } from "node:test";
import { ALICE, BOB, TWO_USERS, backendClient, signInWithPkce, signedInClient, startDouble } from "./support.js";

const { double, control } = await startDouble();

describe("authentication through the real client library", () => {
  beforeEach(() => control.reset(TWO_USERS));
  after(() => double.close());

  it("signs in with PKCE: the sign-in page ends in the app's deep link and the code is exchanged", async () => {
    const client = backendClient(double);
    const session = await signInWithPkce(client, BOB);
    assert.equal(session.user.email, BOB);
    assert.equal(session.token_type, "bearer");
    const payload = JSON.parse(Buffer.from(session.access_token.split(".")[1]!, "base64url").toString()) as Record<string, unknown>;
    assert.equal(payload.sub, session.user.id);
    assert.equal(typeof payload.iat, "number");
    const { data } = await client.auth.getUser();
    assert.equal(data.user?.email, BOB);
  });

  it("signs in the first seeded user, or the one chosen by the control interface, when no hint is given", async () => {
    assert.equal((await signInWithPkce(backendClient(double))).user.email, ALICE);
    await control.authorizeAs(BOB);
    assert.equal((await signInWithPkce(backendClient(double))).user.email, BOB);
  });

  it("refuses a code twice and a code with the wrong verifier", async () => {
    const client = backendClient(double);
    const { data } = await client.auth.signInWithOAuth({ provider: "google", options: { skipBrowserRedirect: true } });
    const code = new URL((await fetch(data.url!, { redirect: "manual" })).headers.get("location")!).searchParams.get("code")!;
    const tokenUrl = `${double.url}/auth/v1/token?grant_type=pkce`;
    const exchange = (verifier: string) =>
      fetch(tokenUrl, { method: "POST", headers: { apikey: double.anonKey, "Content-Type": "application/json" }, body: JSON.stringify({ auth_code: code, code_verifier: verifier }) });
    const wrong = await exchange("not-the-verifier-that-made-the-challenge");
    assert.equal(wrong.status, 400);
    assert.equal(((await wrong.json()) as { code: string }).code, "bad_code_verifier");
    assert.equal((await exchange("anything")).status, 404, "a code is spent by its first exchange, even a failed one");
  });

  it("refreshes a session into new tokens, and the old refresh token stops working after a newer one was used", async () => {
    const { client, session } = await signedInClient(double, ALICE);
    const refreshed = await client.auth.refreshSession();
    assert.ifError(refreshed.error);
    assert.notEqual(refreshed.data.session?.refresh_token, session.refresh_token);
    assert.equal(refreshed.data.session?.user.id, session.user.id);
    const again = await client.auth.refreshSession();
    assert.ifError(again.error);
    const stale = await backendClient(double).auth.refreshSession({ refresh_token: session.refresh_token });
    assert.equal(stale.error?.code, "refresh_token_already_used");
  });

  it("sets a session from a token pair, as a deep link with tokens does", async () => {
    const issued = await control.session(ALICE);
    const client = backendClient(double);
    const { data, error } = await client.auth.setSession({ access_token: issued.access_token, refresh_token: issued.refresh_token });
    assert.ifError(error);
    assert.equal(data.user?.email, ALICE);
  });

  it("signs out one device with scope local and every device with scope global", async () => {
    const first = await signedInClient(double, ALICE);
    const second = await signedInClient(double, ALICE);
    const third = await signedInClient(double, ALICE);
    assert.ifError((await first.client.auth.signOut({ scope: "local" })).error);
    assert.equal((await backendClient(double).auth.refreshSession({ refresh_token: first.session.refresh_token })).error?.code, "refresh_token_not_found");
    assert.ok((await second.client.auth.getUser()).data.user, "the other device stays signed in");
    assert.ifError((await second.client.auth.signOut({ scope: "global" })).error);
    const user = await third.client.auth.getUser(third.session.access_token);
    assert.equal(user.data.user, null, "a global sign-out ends the third device's session too");
  });

  it("resends a sign-up mail whose one-time token signs the user in, once", async () => {
    const pending = "new@example.test";
    await control.seed({ users: [{ email: pending, confirmed: false }] });
    const client = backendClient(double);
    assert.ifError((await client.auth.resend({ type: "signup", email: pending, options: { emailRedirectTo: "https://mervalo.example/open-app/" } })).error);
    const [mail] = await control.mail(pending);
    assert.ok(mail?.token_hash);
    assert.equal(mail.link, `mervalo://auth/confirm?token_hash=${mail.token_hash}&type=signup`);
    assert.equal(mail.redirect_to, "https://mervalo.example/open-app/");
    const verified = await client.auth.verifyOtp({ token_hash: mail.token_hash, type: "email" });
    assert.ifError(verified.error);
    assert.equal(verified.data.session?.user.email, pending);
    const replay = await backendClient(double).auth.verifyOtp({ token_hash: mail.token_hash, type: "email" });
    assert.equal(replay.error?.code, "otp_expired");
    const tooSoon = await client.auth.resend({ type: "signup", email: pending });
    assert.equal(tooSoon.error?.status, 429);
  });

  it("sends a password-reset mail with a link to the app's reset destination, and says nothing about unknown addresses", async () => {
    const client = backendClient(double);
    assert.ifError((await client.auth.resetPasswordForEmail(ALICE, { redirectTo: "https://mervalo.example/auth/reset-password/" })).error);
    assert.ifError((await client.auth.resetPasswordForEmail("nobody@example.test")).error);
    const mail = await control.mail();
    assert.equal(mail.length, 1);
    assert.match(mail[0]!.link ?? "", /^mervalo:\/\/auth\/reset\?token_hash=[0-9a-f]{64}&type=recovery$/);
  });

  it("answers the health probe with the client key and refuses calls without it", async () => {
    assert.equal((await fetch(`${double.url}/auth/v1/health`, { headers: { apikey: double.anonKey } })).status, 200);
    const refused = await fetch(`${double.url}/auth/v1/health`);
    assert.equal(refused.status, 401);
  });
});
