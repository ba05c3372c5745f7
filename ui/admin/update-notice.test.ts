import { describe, expect, it } from 'vitest';
import { canSaveNotice, emptyNoticeForm, noticePolicy, type UpdateNoticeForm, websiteDownloadPage } from './update-notice';

const filled: UpdateNoticeForm = {
  active: true,
  targetVersion: ' 0.2.0 ',
  title: ' יש גרסה חדשה ',
  body: 'שורה ראשונה\nשורה שנייה ',
  urlWindows: '  ',
  urlMacos: ' https://example.test/mac.dmg ',
  urlMsix: '',
  urlFallback: ' ',
};

describe('the update notice', () => {
  it.each([
    { why: 'everything required is there', change: {}, saves: true },
    { why: 'a blank title', change: { title: '   ' }, saves: false },
    { why: 'no target version', change: { targetVersion: '' }, saves: false },
    { why: 'no body', change: { body: '\n' }, saves: false },
  ])('saves only when filled: $why', ({ change, saves }) => {
    expect(canSaveNotice({ ...filled, ...change })).toBe(saves);
  });

  it('sends trimmed texts, empty links as null and an empty fallback as the download page', () => {
    expect(noticePolicy(filled)).toEqual({
      active: true,
      target_version: '0.2.0',
      title_he: 'יש גרסה חדשה',
      body_he: 'שורה ראשונה\nשורה שנייה',
      download_url_windows: null,
      download_url_macos: 'https://example.test/mac.dmg',
      download_url_msix: null,
      download_url_fallback: websiteDownloadPage(),
    });
  });

  it('starts an unread notice at the download page, and an empty one cannot be saved', () => {
    const form = emptyNoticeForm();
    expect(form.urlFallback).toBe(websiteDownloadPage());
    expect(canSaveNotice(form)).toBe(false);
  });
});
