// One-off reports of client failures to the service: each event and code at most once per page
// run, with addresses, paths and e-mail addresses masked out of the text.
import { isDesktop } from '../base/bridge/shell';
import { serviceOs } from '../base/diagnostics/host';
import { serviceEvents } from '../base/api/service-events';
import { appVersion } from './app-facts';

const MAX_TEXT = 200;
const reported = new Set<string>();

const MASKS: [RegExp, string][] = [
  [/https?:\/\/\S*/g, '<url>'],
  [/[A-Za-z]:\\[^\s"']*/g, '<path>'],
  [/\/(?:Users|home|private|var|Volumes)\/[^\s"']*/g, '<path>'],
  [/[^\s@"'<>]+@[^\s@"'<>]+/g, '<email>'],
];

export function maskReportText(text: string): string {
  return MASKS.reduce((masked, [pattern, mark]) => masked.replace(pattern, mark), text).slice(0, MAX_TEXT);
}

/** Reports `event` with `code` unless this page already did; a failed send is not repeated. */
export function reportClientErrorOnce(event: string, code: string, status = 0, text = ''): void {
  if (!isDesktop()) return;
  const key = `${event}:${code}`;
  if (reported.has(key)) return;
  reported.add(key);
  const message = maskReportText(text);
  void appVersion().then((version) =>
    serviceEvents.reportClientError({ event, code, status, message, ...(version ? { app_version: version } : {}), platform: serviceOs() }),
  );
}
