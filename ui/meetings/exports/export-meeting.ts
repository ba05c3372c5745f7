// Saving a meeting as a file: the four documents the service produces, downloaded and saved by the
// core on the desktop (or by the browser), and the recording itself assembled by the core from the
// chunks this computer still holds. Failures come back as the text the export dialog shows.
import { bridge } from '../../shell/bridge/bridge';
import { isDesktop } from '../../shell/bridge/shell';
import { uiStrings } from '../../shell/strings/ui-strings';
import { api } from '../api/api';
import { ApiError } from '../api/api-error';
import type { ExportFormat, PdfOptions } from '../api/records';
import { hasNoLocalAudio } from '../player/playback-source';

const texts = uiStrings.meetingDetail;

/** The dialog's formats, in its order; the service's documents and the local recording. */
export type MeetingExportFormat = ExportFormat | 'wav';
export const MEETING_EXPORT_FORMATS: readonly MeetingExportFormat[] = ['docx', 'pdf', 'txt', 'srt', 'wav'];

const FILE_NAME_MAX_CHARACTERS = 80;
// Characters that file systems or their save dialogs refuse in a name.
const UNSAFE_IN_FILE_NAME = /[<>:"|?*\\/]/g;

/** The proposed name of a WAV export: the title made safe for a file name, else the fallback name. */
export function wavExportFileName(title: string): string {
  const cleaned = title.trim().replace(UNSAFE_IN_FILE_NAME, '_').replace(/\s+/g, ' ');
  const cut = [...cleaned].slice(0, FILE_NAME_MAX_CHARACTERS).join('').trim();
  return `${cut || texts.exportFallbackName}.wav`;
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

async function saveDocument(meetingId: string, format: ExportFormat, pdf: PdfOptions | undefined): Promise<boolean> {
  const result = await api.createExport(meetingId, format, format === 'pdf' ? pdf : undefined);
  if (!result?.download_url || !result.filename) throw new ApiError('internal_error', 500, true, { detail: 'export answer without a file' });
  if (isDesktop()) return bridge.saveExportDownload(result.download_url, result.filename);
  downloadInBrowser(result.download_url, result.filename);
  return true;
}

/**
 * Exports the meeting; true once the file is saved, false when the user cancelled the save dialog.
 * Throws the failure, which `exportFailureText` turns into the dialog's message.
 */
export function exportMeeting(meetingId: string, title: string, format: MeetingExportFormat, pdf?: PdfOptions): Promise<boolean> {
  return format === 'wav' ? saveRecording(meetingId, title) : saveDocument(meetingId, format, pdf);
}
