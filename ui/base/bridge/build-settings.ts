// The interface's build-time settings, validated when the module loads: an invalid build stops
// the page before anything is shown.
import { type BuildSettings, parseBuildSettings } from './build-settings-schema';

declare const __MERVALO_BUILD_SETTINGS__: Record<string, string | undefined>;

export const buildSettings: BuildSettings = parseBuildSettings(__MERVALO_BUILD_SETTINGS__);
