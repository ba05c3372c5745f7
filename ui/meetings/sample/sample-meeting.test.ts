import { afterEach, describe, expect, it } from 'vitest';
import { type FakeShell, installFakeShell } from '../../base/testing/fake-shell';
import { summaryItems } from '../detail/summary-text';
import { SAMPLE_MEETING } from './sample-meeting';
import { hideSampleMeeting, isSampleMeetingHidden, sampleRowPlacement } from './sample-visibility';

describe('where the sample row stands', () => {
  const shown = { flagRead: true, hidden: false, filtered: false, listLoaded: true, meetingCount: 3 };
  it.each([
    { why: 'after the user\'s meetings', input: shown, placement: 'trailing' },
    { why: 'alone above the empty state', input: { ...shown, meetingCount: 0 }, placement: 'leading' },
    { why: 'hidden by the user', input: { ...shown, hidden: true }, placement: null },
    { why: 'not while a filter is set', input: { ...shown, filtered: true }, placement: null },
    { why: 'not before the flag is read', input: { ...shown, flagRead: false }, placement: null },
    { why: 'not before the list loads', input: { ...shown, listLoaded: false }, placement: null },
  ])('$why', ({ input, placement }) => {
    expect(sampleRowPlacement(input)).toBe(placement);
  });
});

describe('the hidden flag', () => {
  let shell: FakeShell | null = null;
  afterEach(() => {
    shell?.uninstall();
    shell = null;
    localStorage.clear();
  });

  it('lives in the page\'s storage in a browser, per user', async () => {
    await hideSampleMeeting('u1');
    expect(await isSampleMeetingHidden('u1')).toBe(true);
    expect(await isSampleMeetingHidden('u2')).toBe(false);
  });

  it('is a core setting on the desktop; a failed read counts as not hidden', async () => {
    shell = installFakeShell('main');
    await hideSampleMeeting('u1');
    const written = shell.posted.find((message) => message.cmd === 'set_setting');
    expect(written?.args.key).toBe('sample_meeting_hidden:u1');
    shell.answer('get_setting', written?.args.value);
    expect(await isSampleMeetingHidden('u1')).toBe(true);
    shell.fail('get_setting', 'database');
    expect(await isSampleMeetingHidden('u1')).toBe(false);
  });
});

describe('the sample content', () => {
  it('alternates its two speakers over 28 segments, opened by the first', () => {
    const { segments, speakers } = SAMPLE_MEETING;
    expect(segments).toHaveLength(28);
    segments.forEach((segment, index) => expect(segment.speakerId).toBe(speakers[index % 2]!.id));
    expect(segments.at(-1)!.startMs).toBe(305_000);
  });

  it('keeps the line shapes its summary cards draw', () => {
    const kinds = (type: string) => summaryItems(SAMPLE_MEETING.outputs.find((output) => output.type === type)!.text).map((item) => item.kind);
    expect(kinds('key_points')).toEqual(Array(6).fill('bullet'));
    expect(kinds('next_steps').filter((kind) => kind === 'heading')).toHaveLength(3);
    expect(kinds('next_steps')[0]).toBe('heading');
  });
});
