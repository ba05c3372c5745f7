import { describe, expect, it } from 'vitest';
import type { OperatorStats, OperatorUser } from '../base/api/records';
import { filterUsers, type SystemFilter, systemFigures, usersWithoutReadyMeeting } from './operator-figures';

describe('users without a ready meeting', () => {
  it.each([
    { why: 'half of four', users: 4, ready: 2, count: 2, percent: 50 },
    { why: 'rounded to a whole percent', users: 3, ready: 1, count: 2, percent: 67 },
    { why: 'nobody in the system', users: 0, ready: 0, count: 0, percent: 0 },
    { why: 'more ready than users, from two separate counts', users: 3, ready: 5, count: 0, percent: 0 },
    { why: 'nobody has a ready meeting', users: 7, ready: 0, count: 7, percent: 100 },
  ])('$why', ({ users, ready, count, percent }) => {
    expect(usersWithoutReadyMeeting({ users, users_with_ready_meeting: ready })).toEqual({ count, percent });
  });

  it('lists only the systems the statistics hold, in the fixed order', () => {
    const stats = {
      users_by_os: { unknown: { users: 1, users_with_ready_meeting: 0 }, windows: { users: 2, users_with_ready_meeting: 1 } },
    } as unknown as OperatorStats;
    expect(systemFigures(stats)).toEqual([
      { system: 'windows', users: 2, count: 1, percent: 50 },
      { system: 'unknown', users: 1, count: 1, percent: 100 },
    ]);
  });
});

describe('the users filter', () => {
  const user = (id: string, display_name: string | null, email: string | null, host_os?: OperatorUser['host_os']): OperatorUser => ({
    id,
    display_name,
    email,
    host_os,
    meetings_total: 0,
    meetings_ready: 0,
    created_at: '2026-12-01T00:00:00Z',
  });
  const users = [
    user('0b6f-aaaa', 'דנה כהן', 'dana@example.test', 'windows'),
    user('7c21-bbbb', null, 'ori.levi@example.test', 'macos'),
    user('9e4d-cccc', 'Noa', null, null),
    user('1f00-dddd', 'Tal', 'tal@example.test'),
  ];
  const ids = (system: SystemFilter, search: string) => filterUsers(users, system, search).map((shown) => shown.id);

  it.each([
    { why: 'everyone with no filter', system: 'all', search: '  ', shown: ['0b6f-aaaa', '7c21-bbbb', '9e4d-cccc', '1f00-dddd'] },
    { why: 'capitals find a small-letter e-mail', system: 'all', search: 'ORI.LEVI', shown: ['7c21-bbbb'] },
    { why: 'a Hebrew name', system: 'all', search: 'כהן', shown: ['0b6f-aaaa'] },
    { why: 'a part of the id', system: 'all', search: '9e4d', shown: ['9e4d-cccc'] },
    { why: 'unknown lists users without a system', system: 'unknown', search: '', shown: ['9e4d-cccc', '1f00-dddd'] },
    { why: 'the system and the search together', system: 'windows', search: 'tal', shown: [] },
    { why: 'the trimmed query', system: 'macos', search: ' ori ', shown: ['7c21-bbbb'] },
  ] as const)('$why', ({ system, search, shown }) => {
    expect(ids(system, search)).toEqual(shown);
  });
});
