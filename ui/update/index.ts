// What the updates offer the other features: the checks and installs that the about section starts,
// and the import activity that holds back an automatic install. The app composes from the feature's
// files themselves.
export { checkOtaUpdate, installOtaUpdate, otaUpdateState } from './ota-updater';
export { beginImportActivity, openStoreListing, storeUpdateStatusText, storeUpdateStore, userInstallStoreUpdate, type UserStoreInstallOutcome } from './store-update';
