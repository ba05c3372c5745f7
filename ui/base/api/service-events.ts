// `serviceEvents`: the events and client errors that every feature reports to the service. An event
// the service does not count, and a report that cannot be sent, is only written to the debug log.
import { logDebug } from '../diagnostics/debug-log';
import { ApiError } from './api-error';
import { post } from './request';

/** Events the service counts; the others are only written to the debug log. */
const SENT_EVENTS = new Set(['app_signin', 'audio_check']);

const failureText = (error: unknown) => (error instanceof ApiError ? error.code : String(error));

async function trackEvent(name: string, properties: Record<string, unknown> = {}): Promise<void> {
  logDebug(`analytics ${name}`, properties);
  if (!SENT_EVENTS.has(name)) return;
  try {
    await post('/v1/analytics/events', { event: name, properties });
  } catch (error) {
    logDebug('analytics_send_failed', { event: name, detail: failureText(error) });
  }
}

export interface ClientErrorReport {
  event: string;
  [field: string]: unknown;
}

async function reportClientError(report: ClientErrorReport): Promise<void> {
  logDebug(`ops_client_error ${report.event}`, report);
  try {
    await post('/v1/ops/client-errors', report);
  } catch (error) {
    logDebug('ops_client_error_send_failed', { detail: error instanceof ApiError ? error.message : String(error) });
  }
}

export const serviceEvents = { trackEvent, reportClientError };
