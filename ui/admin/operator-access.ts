// Who sees the operator area. The service's account state is the only source of the role; the
// service checks it again on every operator request.
import type { AccountState } from '../base/api/records';
import { authStore } from '../auth';

export const isOperator = (account: AccountState | null): boolean => account?.is_operator === true;

export const useIsOperator = () => authStore((state) => isOperator(state.me));
