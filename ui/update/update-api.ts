// The updates' call to the service: the manual update that the service offers this build.
import { invokeFunction } from '../base/api/functions';
import type { ManualUpdatePolicy } from '../base/api/records';

export const updateApi = {
  manualUpdate: (body: { current_version: string; channel: string }) => invokeFunction<ManualUpdatePolicy>('app-update', body),
};
