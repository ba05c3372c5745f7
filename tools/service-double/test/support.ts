// What the contract tests share: a double on loopback, the real back-end client library against it,
// and a plain caller of the processing service's REST interface.
import { createClient, type Session, type SupabaseClient } from "@supabase/supabase-js";
import { WebSocket } from "ws";
import { DoubleControl } from "../src/control-client.js";
import { startServiceDouble, type RunningDouble } from "../src/server.js";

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

/** Resolves once `check` holds, polling briefly; for events that arrive over a socket. */
export async function eventually(check: () => boolean, what: string, timeoutMs = 10_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
