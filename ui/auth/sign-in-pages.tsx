// The screens shown while nobody is signed in. There is no password field: every sign-in runs in
// the system browser and comes back as a link.
import { lazy, Suspense, useEffect, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { AppLogo } from '../base/kit/app-logo';
import { Button } from '../base/kit/button';
import { Card } from '../base/kit/card';
import { TextInput } from '../base/kit/text-input';
import { formatText } from '../base/strings/format';
import { uiStrings } from '../base/strings/ui-strings';
import { logAuthDiagnostic } from '../base/api/auth-diagnostics';
import { openWebsiteSignIn, signInWithGoogle, websiteBase } from './auth-store';
import { authClient } from '../base/api/auth-client';
import { GoogleMark } from './google-mark';
import { signInErrorText } from './sign-in-error';
import './sign-in.css';

const strings = uiStrings.auth;
// The help dialog loads when it is first asked for: most sign-ins never open it.
const SupportDialog = lazy(() => import('../support').then((module) => ({ default: module.SupportDialog })));
const RESEND_COOLDOWN_S = 60;

type Busy = 'google' | 'email' | 'login' | null;

const loginPageUrl = () => `${websiteBase()}/login/?desktop=1&next=${encodeURIComponent('/open-app/')}`;
const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

async function openWebsitePage(kind: 'email' | 'login', url: string): Promise<string | null> {
  logAuthDiagnostic(`auth_browser_open kind=${kind}`);
  try {
    await openWebsiteSignIn(url);
    return null;
  } catch (error) {
    logAuthDiagnostic(`auth_browser_open_failed kind=${kind} error=${messageOf(error)}`);
    return strings.errors.browserOpenFailed;
  }
}

export function SignInPage() {
  const [busy, setBusy] = useState<Busy>(null);
  const [error, setError] = useState<string | null>(null);
  // null until help is first asked for; the dialog stays mounted from then on.
  const [helpOpen, setHelpOpen] = useState<boolean | null>(null);

  const run = async (kind: Exclude<Busy, null>, action: () => Promise<string | null>) => {
    if (busy) return;
    setBusy(kind);
    setError(null);
    try {
      setError(await action());
    } finally {
      setBusy(null);
    }
  };

  const google = async () => {
    logAuthDiagnostic('auth_google_pkce_start');
    try {
      await signInWithGoogle();
      logAuthDiagnostic('auth_google_pkce_browser_opened');
      return null;
    } catch (failure) {
      logAuthDiagnostic(`auth_google_pkce_failed error=${messageOf(failure)}`);
      return signInErrorText(messageOf(failure));
    }
  };

  const actionProps = (kind: Exclude<Busy, null>) => ({ loading: busy === kind, disabled: busy !== null && busy !== kind });
  return (
    <main className="auth-screen">
      <Card>
        <div className="auth-card">
          <AppLogo size={72} />
          <h1>{strings.welcomeTitle}</h1>
          <p>{strings.welcomeSubtitle}</p>
          {error && <p role="alert">{error}</p>}
          <Button
            block
            icon={<GoogleMark />}
            label={strings.signUpWithGoogle}
            onClick={() => void run('google', google)}
            {...actionProps('google')}
          />
          <Button
            block
            variant="secondary"
            label={strings.signUpWithEmail}
            onClick={() => void run('email', () => openWebsitePage('email', `${websiteBase()}/signup/?desktop=1`))}
            {...actionProps('email')}
          />
          <Button
            variant="text"
            label={strings.haveAccountPrompt}
            onClick={() => void run('login', () => openWebsitePage('login', loginPageUrl()))}
            {...actionProps('login')}
          />
          <p className="auth-hint">{strings.browserAuthHint}</p>
          <button type="button" className="auth-help-link" onClick={() => setHelpOpen(true)}>
            {strings.needHelp}
          </button>
        </div>
      </Card>
      {helpOpen !== null && (
        <Suspense fallback={null}>
          <SupportDialog open={helpOpen} onClose={() => setHelpOpen(false)} />
        </Suspense>
      )}
    </main>
  );
}

export function VerifyEmailPage() {
  const navigate = useNavigate();
  const email = (useLocation().state as { email?: unknown } | null)?.email;
  const address = typeof email === 'string' ? email : null;
  const [cooldown, setCooldown] = useState(0);
  const [resent, setResent] = useState(false);

  useEffect(() => {
    if (cooldown <= 0) return;
    const timer = setTimeout(() => setCooldown((seconds) => seconds - 1), 1000);
    return () => clearTimeout(timer);
  }, [cooldown]);

  const resend = async () => {
    if (!address) return;
    await authClient().resend({ type: 'signup', email: address, options: { emailRedirectTo: `${websiteBase()}/open-app/` } })
      .catch(() => {});
    setResent(true);
    setCooldown(RESEND_COOLDOWN_S);
  };

  return (
    <main className="auth-screen">
      <Card>
        <div className="auth-card">
          <h1>{strings.verify.title}</h1>
          <p>{strings.verify.body}</p>
          {address && <p dir="ltr">{address}</p>}
          {resent && <p>{strings.verify.resent}</p>}
          <Button
            label={cooldown > 0 ? formatText(strings.verify.resendIn, { seconds: cooldown }) : strings.verify.resend}
            disabled={!address || cooldown > 0}
            onClick={() => void resend()}
          />
          <Button variant="secondary" label={strings.backToSignIn} onClick={() => void openWebsiteSignIn(loginPageUrl()).catch(() => {})} />
          <Button variant="text" label={strings.verify.changeEmail} onClick={() => navigate('/signin', { replace: true })} />
          <p className="auth-hint">{strings.verify.checkSpam}</p>
        </div>
      </Card>
    </main>
  );
}

export function ResetPasswordRequestPage() {
  const navigate = useNavigate();
  const [email, setEmail] = useState('');
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(false);

  const submit = async () => {
    setSending(true);
    await authClient().resetPasswordForEmail(email.trim(), { redirectTo: `${websiteBase()}/auth/reset-password/` })
      .catch(() => {});
    setSending(false);
    setSent(true);
  };

  return (
    <main className="auth-screen">
      <Card>
        <div className="auth-card">
          <h1>{strings.reset.requestTitle}</h1>
          {sent ? (
            <p>{strings.reset.requestSent}</p>
          ) : (
            <form
              onSubmit={(event) => {
                event.preventDefault();
                void submit();
              }}
            >
              <p>{strings.reset.requestBody}</p>
              <TextInput dir="ltr" type="email" aria-label={strings.email} value={email} onChange={(event) => setEmail(event.target.value)} />
              <Button type="submit" label={strings.reset.requestAction} loading={sending} />
            </form>
          )}
          <Button variant="text" label={strings.backToSignIn} onClick={() => navigate('/signin')} />
        </div>
      </Card>
    </main>
  );
}
