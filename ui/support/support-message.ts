// The support message: what the form checks before sending, and the request that carries it.
import { isDesktop } from '../base/bridge/shell';
import { serviceOs } from '../base/diagnostics/host';
import { invokeFunction } from '../base/api/functions';
import { appVersion } from '../reports';

export const MAX_SUPPORT_MESSAGE = 4_000;

const EMAIL_RULE = /^[^\s@]+@[^\s@]+\.[^\s@]{2,}$/;

/** A problem report of a failed meeting: the message may be empty, the failure goes along. */
export interface SupportReport {
  meetingId: string;
  errorCode: string | null;
}

export type SupportFieldError = 'emailRequired' | 'emailInvalid' | 'messageRequired' | 'messageTooLong';

export interface SupportFieldErrors {
  email?: SupportFieldError;
  message?: SupportFieldError;
}

export function supportFieldErrors(email: string, message: string, isReport: boolean): SupportFieldErrors {
  const address = email.trim();
  const text = message.trim();
  const errors: SupportFieldErrors = {};
  if (address === '') errors.email = 'emailRequired';
  else if (!EMAIL_RULE.test(address)) errors.email = 'emailInvalid';
  if (text === '' && !isReport) errors.message = 'messageRequired';
  else if (text.length > MAX_SUPPORT_MESSAGE) errors.message = 'messageTooLong';
  return errors;
}

export async function supportRequestBody(email: string, message: string, report?: SupportReport): Promise<Record<string, unknown>> {
  const body = { email: email.trim().toLowerCase(), message: message.trim() };
  if (!report) return body;
  const version = isDesktop() ? await appVersion() : undefined;
  return {
    ...body,
    meeting_id: report.meetingId,
    ...(report.errorCode !== null ? { error_code: report.errorCode } : {}),
    ...(version ? { app_version: version } : {}),
    platform: serviceOs(),
  };
}

/** Sends a checked message; throws the service's refusal as an `ApiError`. */
export async function sendSupportMessage(email: string, message: string, report?: SupportReport): Promise<void> {
  await invokeFunction('send-support-message', await supportRequestBody(email, message, report));
}
