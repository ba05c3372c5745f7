// What the sign-in offers the other features: the signed-in account and the stored session. The app
// composes from the feature's files themselves.
export { authStore, openExternal, signInWasStarted, websiteBase } from './auth-store';
export { restoreStoredSession, storedSessionUserId } from './session-storage';
