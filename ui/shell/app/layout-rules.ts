// The signed-in layout's rules: when the sidebar folds to icons, and which status banners show.

/** Narrower windows than this fold the sidebar. */
export const SIDEBAR_FOLD_WIDTH_PX = 1_180;

export const sidebarCollapsedAt = (innerWidth: number) => innerWidth < SIDEBAR_FOLD_WIDTH_PX;

export interface BannerInput {
  signedIn: boolean;
  /** The account load failed for another reason than a missing connection. */
  accountLoadFailed: boolean;
  connectivityBlocked: boolean;
  unsentCount: number;
  authOffline: boolean;
  uploaderOnline: boolean;
}

export type Banner = 'account_sync_failed' | 'filter_blocked' | 'unsent_recordings' | 'offline';

/** The banners to show, in their order; a blocked network hides the unsent and offline ones. */
export function visibleBanners(input: BannerInput): Banner[] {
  const accountSync = input.signedIn && input.accountLoadFailed;
  const blocked = input.connectivityBlocked;
  const offline = !accountSync && !blocked && (input.authOffline || !input.uploaderOnline);
  const unsent = input.unsentCount > 0 && !blocked && !offline;
  const shown: [Banner, boolean][] = [
    ['account_sync_failed', accountSync],
    ['filter_blocked', blocked],
    ['unsent_recordings', unsent],
    ['offline', offline],
  ];
  return shown.filter(([, show]) => show).map(([banner]) => banner);
}
