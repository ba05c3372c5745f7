// The signed-in layout's rules: when the sidebar folds to icons, which link is current, and which
// status banners show.

/** Narrower windows than this fold the sidebar. */
export const SIDEBAR_FOLD_WIDTH_PX = 1_180;

export const sidebarCollapsedAt = (innerWidth: number) => innerWidth < SIDEBAR_FOLD_WIDTH_PX;

export type NavTarget = 'home' | 'entities' | 'admin' | 'settings';

/** The path itself or a path below it, as the router matches a link's own route. */
const atOrBelow = (path: string, base: string) => path === base || path.startsWith(`${base}/`);

/** The sidebar link a path belongs to; the styling and `aria-current` both follow it. */
export function currentNavTarget(path: string): NavTarget | null {
  if (path === '/' || path.startsWith('/meetings/') || path.startsWith('/processing/') || path === '/import') return 'home';
  if (atOrBelow(path, '/entities')) return 'entities';
  if (atOrBelow(path, '/admin')) return 'admin';
  if (path.startsWith('/settings') || path.startsWith('/delete-account')) return 'settings';
  return null;
}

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
