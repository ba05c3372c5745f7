// The local checks of files sent to the account (the document logo, a summary template read from a
// file) and the reading of a file as base64. A refused file fails before any request, with the code
// the service itself would answer.
import { ApiError } from '../base/api/api-error';
import type { AccountLogo } from '../base/api/records';

/** The largest logo when the service names no limit. */
export const DEFAULT_LOGO_MAX_BYTES = 1_048_576;
const LOGO_TYPES = new Set(['image/png', 'image/jpeg']);
export const LOGO_PICKER_ACCEPT = 'image/png,image/jpeg';

export const TEMPLATE_FILE_MAX_BYTES = 2_000_000;
const TEMPLATE_FILE_ENDINGS = ['.docx', '.txt', '.md'];
export const TEMPLATE_PICKER_ACCEPT = '.docx,.txt,.md,text/plain,application/vnd.openxmlformats-officedocument.wordprocessingml.document';

const unsupportedMedia = () => new ApiError('unsupported_media', 415, false);
const fileTooLarge = () => new ApiError('file_too_large', 413, false);

export function logoMaxBytes(logo: AccountLogo | null | undefined): number {
  return logo?.max_bytes ?? DEFAULT_LOGO_MAX_BYTES;
}

/** Why a logo would be refused: its media type decides, whatever its name; then its size. */
export function logoFileRefusal(file: { type: string; size: number }, maxBytes: number): ApiError | null {
  if (!LOGO_TYPES.has(file.type)) return unsupportedMedia();
  if (file.size > maxBytes) return fileTooLarge();
  return null;
}

/** Why a template file would be refused: its name's ending, in any case; then its size. */
export function templateFileRefusal(file: { name: string; size: number }): ApiError | null {
  const name = file.name.toLowerCase();
  if (!TEMPLATE_FILE_ENDINGS.some((ending) => name.endsWith(ending))) return unsupportedMedia();
  if (file.size > TEMPLATE_FILE_MAX_BYTES) return fileTooLarge();
  return null;
}

/** A file's contents in base64: the text after the first "," of its data URL. */
export function fileBase64(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result ?? '');
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = () => reject(reader.error ?? new Error('file_read_failed'));
    reader.readAsDataURL(file);
  });
}
