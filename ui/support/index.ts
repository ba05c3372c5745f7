// What the support offers the other features: its dialog and its address. The app composes from the
// feature's files themselves.
export { SupportDialog, useSupportEmail } from './support-dialog';
