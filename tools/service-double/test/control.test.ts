import assert from "node:assert/strict";
import { after, beforeEach, describe, it } from "node:test";
import { ALICE, TWO_USERS, serviceCaller, signedInClient, startDouble } from "./support.js";

const { double, control } = await startDouble();

describe("the control interface", () => {
  beforeEach(() => control.reset(TWO_USERS));
  after(() => double.close());

  it("injects a status per route in each surface's own error form", async () => {
    const { client, session } = await signedInClient(double, ALICE);
    await control.addFault({ path: "/v1/meetings/*", status: 503, times: 1 });
    const call = serviceCaller(double, session.access_token);
    const refused = await call("POST", "/v1/meetings/x/retry");
    assert.equal(refused.status, 503);
    assert.equal(refused.body.error.code, "service_unavailable");
    assert.equal(refused.body.error.retryable, true, "an injected 503 is retryable");
    assert.equal((await call("POST", "/v1/meetings/00000000-0000-4000-8000-000000000000/retry")).status, 404, "times: 1 lets the next call through");

    await control.addFault({ method: "POST", path: "/functions/v1/app-actions", status: 429, code: "rate_limited", retry_after: 12 });
    const limited = await client.functions.invoke("app-actions", { body: { action: "request_account_deletion_code" } });
    assert.equal(limited.error?.context.status, 429);
    assert.equal(limited.error?.context.headers.get("retry-after"), "12");
    const body = await limited.error?.context.json();
    assert.deepEqual(body.error, { code: "rate_limited", message: "injected by the test", retryable: false });
    assert.equal(body.retry_after, 12);

    await control.addFault({ path: "/rest/v1/meetings", status: 503, code: "PGRST301" });
    const table = await client.from("meetings").select("id");
    assert.equal(table.error?.code, "PGRST301");
  });

  it("drops the connection of a route, which the caller sees as a network failure", async () => {
    await control.addFault({ path: "/health", drop: true, times: 1 });
    await assert.rejects(fetch(`${double.url}/health`));
    assert.equal((await fetch(`${double.url}/health`)).status, 200);
    const log = await control.requests();
    assert.deepEqual(log.map((entry) => entry.status), ["dropped", 200]);
  });

  it("delays a route without changing its answer", async () => {
    await control.addFault({ path: "/health", delay_ms: 150 });
    const started = Date.now();
    assert.equal((await fetch(`${double.url}/health`)).status, 200);
    assert.ok(Date.now() - started >= 140);
  });

  it("logs requests with their caller and body, leaving credentials out", async () => {
    const { session } = await signedInClient(double, ALICE);
    await control.clearRequests();
    await serviceCaller(double, session.access_token)("POST", "/v1/analytics/events", { event: "app_signin", properties: {} });
    await fetch(`${double.url}/auth/v1/token?grant_type=refresh_token`, {
      method: "POST",
      headers: { apikey: double.anonKey, "Content-Type": "application/json" },
      body: JSON.stringify({ refresh_token: session.refresh_token }),
    });
    const [event, refresh] = await control.requests();
    assert.equal(event?.user_id, session.user.id);
    assert.deepEqual(event?.body, { event: "app_signin", properties: {} });
    assert.deepEqual(refresh?.body, { refresh_token: "[redacted]" });
  });

  it("tells clients a skewed clock in its Date header and token times, and tokens expire by that clock", async () => {
    const { session } = await signedInClient(double, ALICE);
    const hour = 3600_000;
    await control.configure({ client_clock_skew_ms: 2 * hour });
    const date = Date.parse((await fetch(`${double.url}/health`)).headers.get("date") ?? "");
    assert.ok(Math.abs(date - (Date.now() + 2 * hour)) < 60_000);
    const fresh = await control.session(ALICE);
    const iat = (JSON.parse(Buffer.from(fresh.access_token.split(".")[1]!, "base64url").toString()) as { iat: number }).iat;
    assert.ok(Math.abs(iat * 1000 - (Date.now() + 2 * hour)) < 60_000);
    const expired = await fetch(`${double.url}/rest/v1/meetings?select=id`, { headers: { apikey: double.anonKey, Authorization: `Bearer ${session.access_token}` } });
    assert.deepEqual([expired.status, ((await expired.json()) as { message: string }).message], [401, "JWT expired"]);
  });

  it("resets to an empty double, and seeds the development user", async () => {
    const seeded = await control.reset("dev");
    assert.equal(seeded.users[0]?.email, "dev@mervalo.local");
    const meetings = await control.table("meetings");
    assert.deepEqual(meetings.map((row) => row.status).sort(), ["failed", "ready", "ready"]);
    await control.reset();
    assert.deepEqual(await control.table("meetings"), []);
  });
});
