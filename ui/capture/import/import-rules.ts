// What the service takes as an imported meeting, and the words the import page uses for its
// sizes and failures.
import { ApiError } from '../../base/api/api-error';
import { CommandError } from '../../base/bridge/shell';
import { uiStrings } from '../../base/strings/ui-strings';

export const MAX_IMPORT_BYTES = 2_147_483_648;
/** The five-hour meeting cap. */
export const MAX_IMPORT_SECONDS = 18_000;

const MEDIA_TYPES: Record<string, string> = {
  mp3: 'audio/mpeg',
  m4a: 'audio/mp4',
  wav: 'audio/wav',
  mp4: 'video/mp4',
  mov: 'video/quicktime',
};

export const IMPORT_EXTENSIONS = Object.keys(MEDIA_TYPES);

export const IMPORT_ACCEPT = '.mp3,.m4a,.wav,.mp4,.mov,audio/mpeg,audio/mp4,audio/wav,video/mp4,video/quicktime';

/** The text after the last ".", lower-cased; empty without one. */
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

export function mediaTypeOf(extension: string): string {
  return MEDIA_TYPES[extension.toLowerCase()] ?? 'application/octet-stream';
}

export function withoutExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot <= 0 ? name : name.slice(0, dot);
}

/** The reason a chosen file cannot be imported, checked before anything is read; none when it can. */
export function refusalOf(extension: string, sizeBytes: number): string | null {
  if (!IMPORT_EXTENSIONS.includes(extension.toLowerCase())) return uiStrings.import.errors.unsupported;
  if (sizeBytes > MAX_IMPORT_BYTES) return uiStrings.import.errors.tooLarge;
  return null;
}

/** Whole seconds as the service counts a meeting's length: rounded up, at least one. */
export function registeredSeconds(durationSeconds: number): number {
  return Math.max(1, Math.ceil(durationSeconds));
}

/** QuickTime files often carry codecs the page cannot decode, so they get no local copy. */
export function keepsLocalCopy(name: string): boolean {
  return !name.toLowerCase().endsWith('.mov');
}

export function fileSizeText(bytes: number): string {
  const megabytes = bytes / 1_048_576;
  return megabytes >= 1_024 ? `${(megabytes / 1_024).toFixed(1)} GB` : `${megabytes.toFixed(1)} MB`;
}

const ERROR_TEXTS: Record<string, string> = {
  file_too_large: uiStrings.import.errors.tooLarge,
  meeting_too_long: uiStrings.import.errors.tooLong,
  unsupported_media: uiStrings.import.errors.unsupported,
  corrupt_media: uiStrings.import.errors.corrupt,
  media_timeout: uiStrings.import.errors.corrupt,
  offline: uiStrings.import.errors.offline,
  unauthorized: uiStrings.errors.unauthorized,
  question_too_long: uiStrings.errors.questionTooLong,
};

/** The service's code of a failure, the core's refusal, else the failure's message. */
export function importErrorText(failure: unknown): string {
  const key =
    failure instanceof ApiError ? failure.code : failure instanceof CommandError ? (failure.hint ?? '') : failure instanceof Error ? failure.message : '';
  return ERROR_TEXTS[key] ?? uiStrings.import.errors.failed;
}
