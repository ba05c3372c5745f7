// What the account offers the other features: its logo and the picking of its file. The app
// composes from the feature's files themselves.
export { accountApi } from './account-api';
export { LOGO_PICKER_ACCEPT, logoMaxBytes } from './account-files';
export { accountKeys, accountLogoQuery } from './account-queries';
export { useFilePicker } from './file-picking';
export { logoFailureText, logoSizeText, useUploadLogo } from './logo-upload';
