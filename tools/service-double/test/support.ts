// What the contract tests share: a double on loopback, the real back-end client library against it,
// and a plain caller of the processing service's REST interface.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { createClient, type Session, type SupabaseClient } from "@supabase/supabase-js";
import { WebSocket } from "ws";
import { DoubleControl } from "../src/control-client.js";
import { startServiceDouble, type RunningDouble } from "../src/server.js";
import { sha256Hex } from "../src/uploads.js";

export const ALICE = "alice@example.test";
export const BOB = "bob@example.test";
export const TWO_USERS = { users: [{ email: ALICE, display_name: "אליס" }, { email: BOB, display_name: "בוב" }] };

export async function startDouble(): Promise<{ double: RunningDouble; control: DoubleControl }> {
  const double = await startServiceDouble({ clock: "manual", onInternalError: (error) => { throw error; } });
  return { double, control: new DoubleControl(double.url) };
}

/** A client configured as the interface configures it: PKCE, its own storage, no session from the URL. */
export function backendClient(double: RunningDouble): SupabaseClient {
  const stored = new Map<string, string>();
  return createClient(double.url, double.anonKey, {
    auth: {
      flowType: "pkce",
      persistSession: true,
      autoRefreshToken: false,
      detectSessionInUrl: false,
      storage: {
        getItem: (key: string) => stored.get(key) ?? null,
        setItem: (key: string, value: string) => void stored.set(key, value),
        removeItem: (key: string) => void stored.delete(key),
      },
    },
    realtime: { transport: WebSocket as never },
  });
}

/** Google sign-in as the application does it: the sign-in address, the deep link it ends in, the code exchange. */
export async function signInWithPkce(client: SupabaseClient, loginHint?: string): Promise<Session> {
  const { data, error } = await client.auth.signInWithOAuth({
    provider: "google",
    options: {
      redirectTo: "https://mervalo.example/open-app/",
      skipBrowserRedirect: true,
      queryParams: { prompt: "select_account", ...(loginHint ? { login_hint: loginHint } : {}) },
    },
  });
  if (error || !data.url) throw error ?? new Error("no sign-in url");
  const page = await fetch(data.url, { redirect: "manual" });
  const deepLink = new URL(page.headers.get("location") ?? "");
  if (deepLink.protocol !== "mervalo:") throw new Error(`sign-in ended at ${deepLink.href}`);
  const exchanged = await client.auth.exchangeCodeForSession(deepLink.searchParams.get("code") ?? "");
  if (exchanged.error || !exchanged.data.session) throw exchanged.error ?? new Error("no session");
  return exchanged.data.session;
}

export async function signedInClient(double: RunningDouble, email: string): Promise<{ client: SupabaseClient; session: Session }> {
  const client = backendClient(double);
  return { client, session: await signInWithPkce(client, email) };
}

export interface ServiceReply {
  status: number;
  body: any;
  headers: Headers;
}

/** The processing service as the interface calls it: bearer token, JSON in and out. */
export function serviceCaller(double: RunningDouble, accessToken: string | undefined) {
  return async (method: string, path: string, body?: unknown): Promise<ServiceReply> => {
    const response = await fetch(`${double.url}${path}`, {
      method,
      headers: { "Content-Type": "application/json", ...(accessToken ? { Authorization: `Bearer ${accessToken}` } : {}) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    return { status: response.status, body: text ? JSON.parse(text) : undefined, headers: response.headers };
  };
}

/** Ogg-looking bytes that differ per chunk. */
export const chunkBytes = (sequence: number): Buffer => Buffer.concat([Buffer.from("OggS"), Buffer.alloc(1000 + sequence, sequence)]);

export function signItem(sequence: number, bytes: Buffer) {
  return { channel: "microphone", sequence, start_ms: sequence * 8000, duration_ms: 8000, sample_rate: 16000, codec: "opus", sha256: sha256Hex(bytes), size_bytes: bytes.length };
}

/** A user signed in with the real client library, and a meeting of theirs on the processing service. */
export async function signedInWithMeeting(double: RunningDouble, email: string) {
  const { client, session } = await signedInClient(double, email);
  const call = serviceCaller(double, session.access_token);
  const created = await call("POST", "/v1/meetings", {
    client_meeting_id: randomUUID(),
    title: "פגישה מוקלטת",
    source: "manual",
    recording_mode: "manual",
    started_at: new Date().toISOString(),
  });
  assert.equal(created.status, 201);
  return { client, session, call, meetingId: created.body.id as string };
}

/** Signs and stores `count` chunks of the meeting, unconfirmed. */
export async function uploadChunks(call: ReturnType<typeof serviceCaller>, meetingId: string, count: number) {
  const chunks = Array.from({ length: count }, (_, sequence) => chunkBytes(sequence));
  const signed = await call("POST", `/v1/meetings/${meetingId}/chunks/sign`, { chunks: chunks.map((bytes, sequence) => signItem(sequence, bytes)) });
  assert.equal(signed.status, 200);
  for (const [index, slot] of (signed.body.chunks as Array<{ upload_url: string; method: string; headers: Record<string, string> }>).entries()) {
    const put = await fetch(slot.upload_url, { method: slot.method, headers: slot.headers, body: chunks[index] });
    assert.equal(put.status, 200);
  }
  return { chunks, slots: signed.body.chunks as Array<{ upload_id: string; channel: string; sequence: number }> };
}

/** Resolves once `check` holds, polling briefly; for events that arrive over a socket. */
export async function eventually(check: () => boolean, what: string, timeoutMs = 10_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
