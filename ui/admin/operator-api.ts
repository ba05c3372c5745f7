// The operator area's calls to the service: the statistics, the users, and the notice of a manual
// update that the operator edits.
import { callAppAction } from '../base/api/functions';
import type { ManualUpdatePolicyConfig, OperatorStats, OperatorUser } from '../base/api/records';
import { request } from '../base/api/request';

export const operatorApi = {
  operatorStats: () => request<OperatorStats>('/v1/operator/stats'),
  operatorUsers: () => request<{ items: OperatorUser[] }>('/v1/operator/users'),
  operatorUser: (id: string) => request<OperatorUser>(`/v1/operator/users/${encodeURIComponent(id)}`),
  getManualUpdatePolicy: () => callAppAction<ManualUpdatePolicyConfig>({ action: 'get_manual_update_policy' }),
  putManualUpdatePolicy: (config: ManualUpdatePolicyConfig) => callAppAction<void>({ action: 'put_manual_update_policy', ...config }),
};
