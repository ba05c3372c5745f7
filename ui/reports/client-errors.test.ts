import { describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../base/testing/fake-shell';
import { maskReportText, reportClientErrorOnce } from './client-errors';

const sent = vi.hoisted(() => [] as unknown[]);
vi.mock('../base/api/service-events', () => ({ serviceEvents: { reportClientError: async (report: unknown) => void sent.push(report) } }));

describe('client error reports', () => {
  it.each([
    ['an address up to the next white space', 'GET https://api.example.test/v1?x=1 failed', 'GET <url> failed'],
    ['a plain http address', 'see http://10.0.0.1:8080/a', 'see <url>'],
    ['a Windows path up to a quote', 'open "C:\\Users\\dana\\a.wav" broke', 'open "<path>" broke'],
    ['a Linux home path', 'no such file /home/dana/rec/1.ogg', 'no such file <path>'],
    ['a macOS home path', "'/Users/dana/Library/x.db' locked", "'<path>' locked"],
    ['the other private folders', '/private/tmp/a /var/folders/b /Volumes/USB/c', '<path> <path> <path>'],
    ['a system path, which names no one', 'failed /usr/lib/libopus.so', 'failed /usr/lib/libopus.so'],
    ['an e-mail address', 'sent to <dana.cohen+x@example.co.il>', 'sent to <<email>>'],
    ['all three together', 'https://x.test/a /home/dana/b dana@x.test', '<url> <path> <email>'],
  ])('masks %s', (_why, text, masked) => {
    expect(maskReportText(text)).toBe(masked);
  });

  it('keeps the first 200 characters after masking', () => {
    const masked = maskReportText(`by dana@example.test ${'x'.repeat(300)}`);
    expect(masked.startsWith('by <email> x')).toBe(true);
    expect(masked).toHaveLength(200);
  });

  it('reports nothing outside the desktop shell', async () => {
    reportClientErrorOnce('import_read_failed', 'internal');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(sent).toEqual([]);
  });

  it('reports each event and code once per run', async () => {
    installFakeShell();
    reportClientErrorOnce('uploader_tick_failed', 'internal');
    reportClientErrorOnce('uploader_tick_failed', 'internal');
    reportClientErrorOnce('uploader_tick_failed', 'database_failure', 0, 'disk');
    await vi.waitFor(() => expect(sent).toHaveLength(2));
    expect(sent).toEqual([
      expect.objectContaining({ event: 'uploader_tick_failed', code: 'internal', status: 0, message: '' }),
      expect.objectContaining({ event: 'uploader_tick_failed', code: 'database_failure', status: 0, message: 'disk' }),
    ]);
  });
});
