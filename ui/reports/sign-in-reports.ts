// What the service learns about sign-ins by link: the sign-in event of the user, the failed
// sign-ins of the install funnel, and the sign-up conversion for advertising measurement.
import type { Session } from '@supabase/supabase-js';
import { isDesktop } from '../base/bridge/shell';
import { serviceEvents } from '../base/api/service-events';
import { invokeFunction } from '../base/api/functions';
import { websiteBase } from '../auth';
import { type SignInFlow, signInFlowOf } from '../base/links/deep-link';
import { claimAttribution, storedAttribution } from './attribution';
import { installFields, sendFunnelStep } from './install-funnel';

export type SignInProvider = 'google' | 'email';

const MAX_CODE = 64;
const CONVERSION_WINDOW_MS = 600_000;

const FAILURE_REASONS: [RegExp, string][] = [
  [/code verifier|flow.?state/i, 'flow_state'],
  [/expired|invalid grant|already|not found/i, 'expired_or_used'],
  [/network|fetch|offline|timed? ?out/i, 'offline'],
  [/invalid deep link/i, 'bad_link'],
];

/** The failure's code for the funnel: the flow and why it failed, at most 64 characters. */
export function signInFailureCode(flow: SignInFlow, error: unknown): string {
  const own = (error as { code?: unknown } | null)?.code;
  const text = error instanceof Error ? error.message : String(error);
  const reason =
    typeof own === 'string' && /^[a-z0-9_]{2,48}$/.test(own) ? own : (FAILURE_REASONS.find(([pattern]) => pattern.test(text))?.[1] ?? 'failed');
  return `${flow}_${reason}`.slice(0, MAX_CODE);
}

export function reportSigninFailure(flow: SignInFlow, error: unknown): void {
  if (!isDesktop()) return;
  void sendFunnelStep('app_signin', { ok: false, code: signInFailureCode(flow, error), props: { flow } }).catch(() => {});
}

export interface SigninFacts {
  flow: SignInFlow;
  provider?: SignInProvider;
  recovered?: boolean;
}

export async function reportSignin({ flow, provider, recovered }: SigninFacts): Promise<void> {
  if (!isDesktop()) return;
  const { install_id, os, aid, app_version } = await installFields();
  await serviceEvents.trackEvent('app_signin', {
    ok: true,
    flow,
    install_id,
    os,
    ...(provider ? { provider } : {}),
    ...(recovered ? { recovered: true } : {}),
    ...(aid ? { aid } : {}),
    ...(app_version ? { app_version } : {}),
  });
}

const providerOf = (session: Session): SignInProvider => (session.user.app_metadata?.provider === 'google' ? 'google' : 'email');

/** A sign-up that ended with this sign-in: an e-mail confirmation or Google link for an account made minutes ago. */
function isFreshSignup(session: Session, link: string, now: number): boolean {
  const created = Date.parse(session.user.created_at);
  return /auth\/callback/i.test(link) && Number.isFinite(created) && now - created < CONVERSION_WINDOW_MS;
}

async function sendConversion(session: Session, provider: SignInProvider, aid: string | null): Promise<void> {
  const email = session.user.email?.trim() ?? '';
  await invokeFunction('public-meta', {
    event_name: 'CompleteRegistration',
    event_id: `complete_registration:${session.user.id}`,
    ...(email ? { email } : {}),
    external_id: session.user.id,
    content_name: provider === 'google' ? 'desktop_google_signup' : 'desktop_email_signup',
    content_category: 'signup',
    source: 'desktop',
    ...(aid ? { aid } : {}),
    event_source_url: `${websiteBase()}${provider === 'google' ? '/open-app/' : '/auth/confirm/'}`,
  });
}

/** After a sign-in by link: the sign-in event, the attribution claim and, for a new account, the conversion. */
export async function postSigninReport(session: Session | null, link: string, now = Date.now()): Promise<void> {
  if (!isDesktop()) return;
  const provider = session?.user ? providerOf(session) : undefined;
  await reportSignin({ flow: signInFlowOf(link), provider });
  if (!session?.user || !provider) return;
  // The claim forgets the id; the conversion still names the campaign it came from.
  const aid = storedAttribution();
  await claimAttribution();
  if (!isFreshSignup(session, link, now)) return;
  await sendConversion(session, provider, aid).catch((error: unknown) =>
    console.error('public_meta_failed', error instanceof Error ? error.message : String(error)),
  );
}
