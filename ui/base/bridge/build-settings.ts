// The interface's build-time settings. The build validates them (an invalid build does not build)
// and hands the page the checked settings, so the page carries no schema for them.
import type { BuildSettings } from './build-settings-schema';

declare const __MERVALO_BUILD_SETTINGS__: BuildSettings;

export const buildSettings: BuildSettings = __MERVALO_BUILD_SETTINGS__;
