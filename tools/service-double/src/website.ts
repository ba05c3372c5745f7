// The website's sign-up and log-in pages, as a development run needs them: no form and no password.
// Each signs in the account that the Google sign-in would take and ends with the application's
// link that the website's "/open-app/" page gives, carrying the new session.
//
// A browser on a development machine has no handler for the application's links (only an installed
// build registers one), so the double can hand each link to the running application itself, as a
// second launch of it does (`--open-links-with PROGRAM`); without that it sends the browser to the link.
import { execFile } from "node:child_process";
import type { User } from "./accounts.js";
import { APP_SCHEME } from "./auth.js";
import type { Reply, Router } from "./http.js";
import type { DoubleState } from "./state.js";

/** Gives the application one of its links; fails with the reason when it could not. */
export type LinkHandOff = (link: string) => Promise<void>;

const HAND_OFF_TIMEOUT_MS = 30_000;

/** Hands links to PROGRAM as its only argument, as the desktop opens a link with its handler. */
export function handOffTo(program: string): LinkHandOff {
  return (link) =>
    new Promise((resolve, reject) => {
      execFile(program, [link], { timeout: HAND_OFF_TIMEOUT_MS }, (error, _stdout, stderr) => {
        if (error) reject(new Error(`${program} could not take the link: ${stderr.trim() || error.message}`));
        else resolve();
      });
    });
}

/** Who a sign-in in the browser signs in: the hinted account, the one the tests chose, or the first. */
export function accountToSignIn(state: DoubleState, hint: string | null): User | undefined {
  const email = hint ?? state.authorizeAs ?? [...state.accounts.users.values()][0]?.email;
  return email ? state.accounts.byEmail(email) : undefined;
}

const escapeHtml = (text: string) => text.replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c] ?? c);

function page(status: number, message: string, link: string): Reply {
  const body = `<!doctype html><meta charset="utf-8"><title>Mervalo</title><p>${escapeHtml(message)}</p><a href="${escapeHtml(link)}">Open Mervalo</a>`;
  return { status, body: Buffer.from(body), headers: { "Content-Type": "text/html; charset=utf-8" } };
}

/** The browser's last page of a sign-in: the link handed to the application, or the browser sent to it. */
export async function finishWithLink(link: string, handOff: LinkHandOff | undefined): Promise<Reply> {
  if (!handOff) return { ...page(302, "Opening Mervalo.", link), headers: { Location: link, "Content-Type": "text/html; charset=utf-8" } };
  try {
    await handOff(link);
    return page(200, "Signed in: Mervalo has the sign-in. You can close this tab.", link);
  } catch (error) {
    return page(502, error instanceof Error ? error.message : String(error), link);
  }
}

export function registerWebsite(router: Router, state: DoubleState, handOff: LinkHandOff | undefined): void {
  for (const path of ["/signup/", "/login/"]) {
    router.add("GET", path, "processing", async (ctx) => {
      const user = accountToSignIn(state, ctx.url.searchParams.get("email"));
      if (!user) return page(404, "No account to sign in: seed a user first.", `${APP_SCHEME}://open-app`);
      const session = state.accounts.issueSession(user);
      const tokens = new URLSearchParams({ access_token: session.access_token, refresh_token: session.refresh_token });
      return finishWithLink(`${APP_SCHEME}://open-app#${tokens}`, handOff);
    });
  }
}
