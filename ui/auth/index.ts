// What the sign-in offers the other features: the signed-in account, its calls to the service and
// the stored session. The app composes from the feature's files themselves.
export { authApi, CURRENT_LEGAL_VERSIONS } from './auth-api';
export { authStore, openExternal, signInWasStarted, websiteBase } from './auth-store';
export { restoreStoredSession, storedSessionUserId } from './session-storage';
