import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type FakeShell, installFakeShell } from '../../base/testing/fake-shell';
import { uiStrings } from '../../base/strings/ui-strings';
import { meetingsApi } from '../meetings-api';
import { ApiError } from '../../base/api/api-error';
import type { ExportResult } from '../../base/api/records';
import { documentFileName, exportFailureText, exportMeeting, type MeetingExportFormat, wavExportFileName } from './export-meeting';

const texts = uiStrings.meetingDetail;

describe('wavExportFileName', () => {
  it.each([
    { why: 'a plain title keeps its text', title: 'סקירה רבעונית', name: 'סקירה רבעונית.wav' },
    { why: 'a slash and a colon become underscores', title: 'Q3/Q4: plan', name: 'Q3_Q4_ plan.wav' },
    { why: 'every character a file system refuses is replaced', title: 'a<b>c"d|e?f*g\\h', name: 'a_b_c_d_e_f_g_h.wav' },
    { why: 'runs of white space become one space', title: '  weekly \t\n sync  ', name: 'weekly sync.wav' },
    { why: 'an empty title takes the fallback name', title: '', name: `${texts.exportFallbackName}.wav` },
    { why: 'a title of spaces takes the fallback name', title: '   ', name: `${texts.exportFallbackName}.wav` },
    { why: 'a long title is cut to 80 characters', title: 'א'.repeat(100), name: `${'א'.repeat(80)}.wav` },
    { why: 'a space left at the cut is trimmed', title: `${'a'.repeat(79)} tail`, name: `${'a'.repeat(79)}.wav` },
  ])('$why', ({ title, name }) => {
    expect(wavExportFileName(title)).toBe(name);
  });
});

describe('documentFileName', () => {
  const id = '3f2a9c41-5b6d-4e7f-8a9b-0c1d2e3f4a5b';
  it.each([
    { why: 'a name made of the id\'s first part gives way to the title', service: 'meeting-3f2a9c41.txt', title: 'סקירה: רבעונית', name: 'סקירה_ רבעונית.txt' },
    { why: 'a name holding a whole id gives way to the title', service: `${id}.docx`, title: 'סקירה', name: 'סקירה.docx' },
    { why: 'a name of the service\'s own words is kept', service: 'סיכום סקירה.pdf', title: 'סקירה', name: 'סיכום סקירה.pdf' },
    { why: 'an id-only name stays when the meeting has no title', service: 'meeting-3f2a9c41.srt', title: '  ', name: 'meeting-3f2a9c41.srt' },
  ])('$why', ({ service, title, name }) => {
    expect(documentFileName(service, id, title)).toBe(name);
  });
});

describe('export failure messages', () => {
  const apiError = (code: string) => new ApiError(code, 400, false);
  it.each<{ why: string; format: MeetingExportFormat; error: unknown; text: string }>([
    { why: 'a PDF in a script the service cannot print', format: 'pdf', error: apiError('pdf_script_not_supported'), text: texts.exportPdfLanguage },
    { why: 'the PDF provider is down', format: 'pdf', error: apiError('provider_unavailable'), text: texts.exportPdfUnavailable },
    { why: 'the PDF request is refused', format: 'pdf', error: apiError('validation_error'), text: texts.exportPdfUnavailable },
    { why: 'the PDF codes mean nothing for Word', format: 'docx', error: apiError('provider_unavailable'), text: texts.exportFailed },
    { why: 'any other PDF failure', format: 'pdf', error: apiError('internal_error'), text: texts.exportFailed },
    { why: 'offline', format: 'txt', error: new ApiError('offline', 0, true), text: texts.exportFailed },
    { why: 'not an ApiError', format: 'srt', error: new Error('boom'), text: texts.exportFailed },
  ])('$why', ({ format, error, text }) => {
    expect(exportFailureText(format, error)).toBe(text);
  });
});

describe('exporting on the desktop', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell('main');
  });
  afterEach(() => {
    shell.uninstall();
    vi.restoreAllMocks();
  });

  const failureOf = (call: Promise<unknown>) => call.then(() => null, (error: unknown) => error);

  it('stages the recording and saves it under the title\'s file name', async () => {
    shell.answer('stage_meeting_wav_export', 'buffer-1');
    shell.answer('save_export_buffer', true);
    expect(await exportMeeting('m1', 'Q3: plan', 'wav')).toBe(true);
    expect(shell.posted.at(-1)).toEqual({ cmd: 'save_export_buffer', args: { bufferId: 'buffer-1', defaultFilename: 'Q3_ plan.wav' } });
  });

  it.each(['not_found', 'encoder_failure'])('a recording the core cannot find (%s) reads as no audio on this computer', async (code) => {
    shell.fail('stage_meeting_wav_export', code);
    const error = await failureOf(exportMeeting('m1', 't', 'wav'));
    expect(exportFailureText('wav', error)).toBe(texts.exportWavMissing);
    expect(shell.commands()).not.toContain('save_export_buffer');
  });

  it('a disk that fails while saving is a plain failure', async () => {
    shell.answer('stage_meeting_wav_export', 'buffer-1');
    shell.fail('save_export_buffer', 'storage_failure');
    expect(exportFailureText('wav', await failureOf(exportMeeting('m1', 't', 'wav')))).toBe(texts.exportFailed);
  });

  it('a cancelled save dialog is no failure, and not saved', async () => {
    vi.spyOn(meetingsApi, 'createExport').mockResolvedValue({ download_url: 'https://files.test/x.txt', filename: 'x.txt' } as ExportResult);
    shell.answer('save_export_download', false);
    expect(await exportMeeting('m1', 't', 'txt')).toBe(false);
    expect(shell.posted.at(-1)).toEqual({ cmd: 'save_export_download', args: { url: 'https://files.test/x.txt', defaultFilename: 'x.txt' } });
  });

  it('sends the PDF options only for a PDF', async () => {
    const create = vi.spyOn(meetingsApi, 'createExport').mockResolvedValue({ download_url: 'https://files.test/x', filename: 'x' } as ExportResult);
    shell.answer('save_export_download', true);
    const pdf = { scope: 'tasks' as const, includeLogo: false };
    await exportMeeting('m1', 't', 'pdf', pdf);
    await exportMeeting('m1', 't', 'docx', pdf);
    expect(create.mock.calls).toEqual([
      ['m1', 'pdf', pdf],
      ['m1', 'docx', undefined],
    ]);
  });

  it.each([
    { why: 'no address', answer: { download_url: null, filename: 'x.txt' } },
    { why: 'no file name', answer: { download_url: 'https://files.test/x', filename: null } },
  ])('an answer with $why is an internal error and nothing is saved', async ({ answer }) => {
    vi.spyOn(meetingsApi, 'createExport').mockResolvedValue(answer as ExportResult);
    const error = await failureOf(exportMeeting('m1', 't', 'txt'));
    expect(error).toMatchObject({ code: 'internal_error', status: 500, retryable: true });
    expect(shell.commands()).not.toContain('save_export_download');
  });
});

describe('exporting in a browser', () => {
  it('the recording cannot be exported, and a document is downloaded through a link', async () => {
    expect(exportFailureText('wav', await exportMeeting('m1', 't', 'wav').catch((error: unknown) => error))).toBe(texts.exportFailed);
    vi.spyOn(meetingsApi, 'createExport').mockResolvedValue({ download_url: 'https://files.test/x.srt', filename: 'x.srt' } as ExportResult);
    const clicked: Array<{ href: string; download: string }> = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push({ href: this.href, download: this.download });
    });
    expect(await exportMeeting('m1', 't', 'srt')).toBe(true);
    expect(clicked).toEqual([{ href: 'https://files.test/x.srt', download: 'x.srt' }]);
    vi.restoreAllMocks();
  });
});
