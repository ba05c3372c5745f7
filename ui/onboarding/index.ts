// What the onboarding offers the other features: the prompts that the meetings list shows. The app
// composes from the feature's files themselves.
export { DisplayNamePrompt, useDisplayNamePrompt } from './display-name-prompt';
export { MarketingConsentPrompt } from './marketing-consent-prompt';
export { useSummaryViewed } from './marketing-consent';
