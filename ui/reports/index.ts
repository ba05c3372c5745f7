// What the reports offer the other features: the application's facts and the reports they send. The
// app composes from the feature's files themselves.
export { appVersion } from './app-facts';
export { captureAttribution, claimAttribution } from './attribution';
export { reportClientErrorOnce } from './client-errors';
export { postSigninReport, reportSignin, reportSigninFailure } from './sign-in-reports';
