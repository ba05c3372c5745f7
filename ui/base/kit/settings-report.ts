import type { ToastTone } from './toast';

/** How a settings card tells the page what happened; the page shows it as its one toast. */
export type SettingsReport = (message: string, tone?: ToastTone) => void;
