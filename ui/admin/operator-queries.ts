// The operator area's server data: the statistics, the users and one user.
import { queryOptions } from '@tanstack/react-query';
import { operatorApi } from './operator-api';

/** While shown, the statistics and the users list are loaded again at this interval. */
const RELOAD_WHILE_SHOWN_MS = 60_000;

export const operatorKeys = {
  stats: ['operator-stats'] as const,
  users: ['operator-users'] as const,
  user: (id: string) => ['operator-user', id] as const,
  updateNotice: ['operator-update-notice'] as const,
};

// Each screen asks only once it knows the account is an operator's: nobody else's page mounts them.
export const operatorStatsQuery = () =>
  queryOptions({ queryKey: operatorKeys.stats, queryFn: () => operatorApi.operatorStats(), refetchInterval: RELOAD_WHILE_SHOWN_MS });

export const operatorUsersQuery = () =>
  queryOptions({ queryKey: operatorKeys.users, queryFn: async () => (await operatorApi.operatorUsers()).items, refetchInterval: RELOAD_WHILE_SHOWN_MS });

export const operatorUserQuery = (id: string) => queryOptions({ queryKey: operatorKeys.user(id), queryFn: () => operatorApi.operatorUser(id), enabled: id !== '' });

