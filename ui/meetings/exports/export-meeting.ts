// Saving a meeting as a file: the four documents the service produces, downloaded and saved by the
// core on the desktop (or by the browser), and the recording itself assembled by the core from the
// chunks this computer still holds. Failures come back as the text the export dialog shows.
import { bridge } from '../../base/bridge/bridge';
import { isDesktop } from '../../base/bridge/shell';
import { uiStrings } from '../../base/strings/ui-strings';
import { meetingsApi } from '../meetings-api';
import { ApiError } from '../../base/api/api-error';
import type { ExportFormat, PdfOptions } from '../../base/api/records';
import { hasNoLocalAudio } from '../player/playback-source';

const texts = uiStrings.meetingDetail;

/** The dialog's formats, in its order; the service's documents and the local recording. */
export type MeetingExportFormat = ExportFormat | 'wav';
export const MEETING_EXPORT_FORMATS: readonly MeetingExportFormat[] = ['docx', 'pdf', 'txt', 'srt', 'wav'];

const FILE_NAME_MAX_CHARACTERS = 80;
// Characters that file systems or their save dialogs refuse in a name.
const UNSAFE_IN_FILE_NAME = /[<>:"|?*\\/]/g;

/** The meeting's title made safe for a file name, else the fallback name, with the extension. */
function titleFileName(title: string, extension: string): string {
  const cleaned = title.trim().replace(UNSAFE_IN_FILE_NAME, '_').replace(/\s+/g, ' ');
  const cut = [...cleaned].slice(0, FILE_NAME_MAX_CHARACTERS).join('').trim();
  return `${cut || texts.exportFallbackName}.${extension}`;
}

/** The proposed name of a WAV export: the title made safe for a file name, else the fallback name. */
export const wavExportFileName = (title: string) => titleFileName(title, 'wav');

const UUID = /[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/i;

/**
 * The name the save dialog proposes for a document: the service's, unless that only names the
 * meeting by its id (its id or the id's first part), which tells the user nothing; then the title.
 */
export function documentFileName(serviceName: string, meetingId: string, title: string): string {
  const dot = serviceName.lastIndexOf('.');
  const stem = (dot > 0 ? serviceName.slice(0, dot) : serviceName).toLowerCase();
  const extension = dot > 0 ? serviceName.slice(dot + 1) : '';
  const namesOnlyTheId = UUID.test(stem) || stem.includes(meetingId.slice(0, 8).toLowerCase());
  if (!namesOnlyTheId || !title.trim() || !extension) return serviceName;
  return titleFileName(title, extension);
}

/** The recording is not on this computer: the core has no chunks for it or could not decode them. */
class NoLocalAudio extends Error {}

const PDF_UNAVAILABLE_CODES = new Set(['provider_unavailable', 'validation_error']);

/** The message the export dialog shows for a failed export of `format`. */
export function exportFailureText(format: MeetingExportFormat, error: unknown): string {
  if (error instanceof NoLocalAudio) return texts.exportWavMissing;
  if (format === 'pdf' && error instanceof ApiError) {
    if (error.code === 'pdf_script_not_supported') return texts.exportPdfLanguage;
    if (PDF_UNAVAILABLE_CODES.has(error.code)) return texts.exportPdfUnavailable;
  }
  return texts.exportFailed;
}

async function saveRecording(meetingId: string, title: string): Promise<boolean> {
  if (!isDesktop()) throw new Error('wav export needs the desktop');
  try {
    const bufferId = await bridge.stageMeetingWavExport(meetingId);
    return await bridge.saveExportBuffer(bufferId, wavExportFileName(title));
  } catch (error) {
    throw hasNoLocalAudio(error) ? new NoLocalAudio() : error;
  }
}

function downloadInBrowser(url: string, fileName: string): void {
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.rel = 'noopener';
  document.body.append(link);
  link.click();
  link.remove();
}

async function saveDocument(meetingId: string, title: string, format: ExportFormat, pdf: PdfOptions | undefined): Promise<boolean> {
  const result = await meetingsApi.createExport(meetingId, format, format === 'pdf' ? pdf : undefined);
  if (!result?.download_url || !result.filename) throw new ApiError('internal_error', 500, true, { detail: 'export answer without a file' });
  const fileName = documentFileName(result.filename, meetingId, title);
  if (isDesktop()) return bridge.saveExportDownload(result.download_url, fileName);
  downloadInBrowser(result.download_url, fileName);
  return true;
}

/**
 * Exports the meeting; true once the file is saved, false when the user cancelled the save dialog.
 * Throws the failure, which `exportFailureText` turns into the dialog's message.
 */
export function exportMeeting(meetingId: string, title: string, format: MeetingExportFormat, pdf?: PdfOptions): Promise<boolean> {
  return format === 'wav' ? saveRecording(meetingId, title) : saveDocument(meetingId, title, format, pdf);
}
