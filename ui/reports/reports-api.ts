// The reports' own call to the service: claiming the install's attribution for the signed-in
// account. The events and client errors that every feature reports go through the base's client.
import { callAppAction } from '../base/api/functions';

export const reportsApi = {
  claimAttribution: (aid: string) => callAppAction<void>({ action: 'claim_attribution', aid }),
};
