import { describe, expect, it, vi } from 'vitest';
import { maskReportText, reportClientErrorOnce } from './client-errors';

const sent = vi.hoisted(() => [] as unknown[]);
vi.mock('../api/api', () => ({ api: { reportClientError: async (report: unknown) => void sent.push(report) } }));

describe('client error reports', () => {
  it('masks addresses, home-folder paths and e-mail addresses, and keeps 200 characters', () => {
    const text = `GET https://api.example.test/v1?token=x failed for /home/dana/file.ogg by dana@example.test ${'x'.repeat(300)}`;
    const masked = maskReportText(text);
    expect(masked.startsWith('GET <url> failed for <path> by <email> ')).toBe(true);
    expect(masked).toHaveLength(200);
    expect(maskReportText('C:\\Users\\dana\\a.wav broke')).toBe('<path> broke');
  });

  it('reports each event and code once per run', async () => {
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
