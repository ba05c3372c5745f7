import { uiStrings } from '../base/strings/ui-strings';

const errors = uiStrings.auth.errors;

const RULES: [RegExp, string][] = [
  [/already (been )?registered/, errors.emailExists],
  [/email not confirmed/, errors.emailNotVerified],
  [/invalid login credentials/, errors.invalidCredentials],
  [/rate limit|too many/, errors.rateLimited],
  [/password/, errors.passwordWeak],
  [/failed to fetch|network/, errors.offline],
  [/oauth|provider|exchange/, errors.oauthCancelled],
];

/** The sign-in screen's text for a failure of the back end or the browser; the first rule that matches wins. */
export function signInErrorText(failure: string): string {
  const lower = failure.toLowerCase();
  return RULES.find(([pattern]) => pattern.test(lower))?.[1] ?? errors.generic;
}
