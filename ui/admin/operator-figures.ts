// The operator area's arithmetic and filters: the figures drawn from the service's statistics and
// which users the list shows.
import { uiStrings } from '../base/strings/ui-strings';
import type { OperatorStats, OperatorUser } from '../base/api/records';

/** The systems of the statistics and of the users' filter, in the order they are shown. */
export const OPERATOR_SYSTEMS = ['windows', 'macos', 'other', 'unknown'] as const;
export type OperatorSystem = (typeof OPERATOR_SYSTEMS)[number];
export type SystemFilter = 'all' | OperatorSystem;

/** The download methods, in the order the statistics list them. */
export const DOWNLOAD_METHODS = [
  ['store', uiStrings.stats.modeStore],
  ['exe', uiStrings.stats.modeExe],
  ['msix', uiStrings.stats.modeMsix],
  ['dmg', uiStrings.stats.modeDmg],
  ['mobile_link', uiStrings.stats.modeMobileLink],
] as const;

const SYSTEM_LABELS: Record<string, string> = {
  windows: uiStrings.admin.hostOsWindows,
  macos: uiStrings.admin.hostOsMac,
  other: uiStrings.admin.hostOsOther,
};

/** The label of a host system; anything the service did not name as one counts as unknown. */
export function systemLabel(system: string | null | undefined): string {
  return (system && Object.hasOwn(SYSTEM_LABELS, system) ? SYSTEM_LABELS[system] : undefined) ?? uiStrings.admin.hostOsUnknown;
}

const numberFormat = new Intl.NumberFormat('he-IL');

export const formatCount = (value: number) => numberFormat.format(value);

export interface WithoutReadyMeeting {
  count: number;
  percent: number;
}

/**
 * The users of a system who have no ready meeting yet. The two counts come from separate queries on
 * the service's side, so more users with a ready meeting than users is read as none without one.
 */
export function usersWithoutReadyMeeting(entry: { users: number; users_with_ready_meeting: number }): WithoutReadyMeeting {
  const count = Math.max(0, entry.users - entry.users_with_ready_meeting);
  return { count, percent: entry.users > 0 ? Math.round((count / entry.users) * 100) : 0 };
}

export interface SystemFigure extends WithoutReadyMeeting {
  system: OperatorSystem;
  users: number;
}

/** One figure per system the statistics hold an entry for, in the systems' order. */
export function systemFigures(stats: OperatorStats): SystemFigure[] {
  const bySystem: Readonly<Record<string, { users: number; users_with_ready_meeting: number } | undefined>> = stats.users_by_os ?? {};
  return OPERATOR_SYSTEMS.flatMap((system) => {
    const entry = Object.hasOwn(bySystem, system) ? bySystem[system] : undefined;
    return entry ? [{ system, users: entry.users, ...usersWithoutReadyMeeting(entry) }] : [];
  });
}

const systemOf = (user: OperatorUser): OperatorSystem =>
  user.host_os === 'windows' || user.host_os === 'macos' || user.host_os === 'other' ? user.host_os : 'unknown';

/** The users that pass the system filter and whose name, e-mail or id contains the search. */
export function filterUsers(users: readonly OperatorUser[], system: SystemFilter, search: string): OperatorUser[] {
  const query = search.trim().toLowerCase();
  return users.filter((user) => {
    if (system !== 'all' && systemOf(user) !== system) return false;
    if (query === '') return true;
    return [user.display_name ?? '', user.email ?? '', user.id].join(' ').toLowerCase().includes(query);
  });
}
