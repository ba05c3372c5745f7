// The page's look: the user's preference ("light", "dark" or "system"), the resolved look, and
// keeping the document, the native window, the core's setting and the other windows in step.
import { bridge } from '../bridge/bridge';
import { currentWindow, emit, isDesktop, listen, type Unlisten } from '../bridge/shell';

export type ThemePreference = 'light' | 'dark' | 'system';
export type ResolvedTheme = 'light' | 'dark';

export interface ThemeState {
  preference: ThemePreference;
  resolved: ResolvedTheme;
}

export interface ApplyThemeOptions {
  persist?: boolean;
  broadcast?: boolean;
  syncNative?: boolean;
}

export const THEME_STORAGE_KEY = 'mervalo.themePreference';
export const THEME_SETTING_KEY = 'themePreference';
export const THEME_CHANGED_EVENT = 'mervalo://theme-changed';
const DARK_QUERY = '(prefers-color-scheme: dark)';

let state: ThemeState = { preference: 'light', resolved: 'light' };
const subscribers = new Set<(state: ThemeState) => void>();
let running = false;

export function normalizeThemePreference(value: unknown): ThemePreference {
  return value === 'light' || value === 'dark' || value === 'system' ? value : 'light';
}

function darkQuery(): MediaQueryList | null {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function' ? window.matchMedia(DARK_QUERY) : null;
}

export function systemPrefersDark(): boolean {
  return darkQuery()?.matches ?? false;
}

export function resolveTheme(preference: ThemePreference, prefersDark = systemPrefersDark()): ResolvedTheme {
  if (preference === 'system') return prefersDark ? 'dark' : 'light';
  return preference;
}

export function loadThemePreference(): ThemePreference {
  try {
    return normalizeThemePreference(window.localStorage.getItem(THEME_STORAGE_KEY));
  } catch {
    return 'light';
  }
}

function storePreference(preference: ThemePreference): void {
  try {
    window.localStorage.setItem(THEME_STORAGE_KEY, preference);
  } catch {
    // A page without writable storage keeps the look for this load only.
  }
}

export function applyThemeToDocument(resolved: ResolvedTheme): void {
  const root = document.documentElement;
  root.setAttribute('data-theme', resolved);
  root.style.colorScheme = resolved;
}

export function getThemeState(): ThemeState {
  return state;
}

export function subscribeTheme(subscriber: (state: ThemeState) => void): () => void {
  subscribers.add(subscriber);
  return () => subscribers.delete(subscriber);
}

function notify(): void {
  for (const subscriber of subscribers) subscriber(state);
}

function isMainWindow(): boolean {
  const role = document.documentElement.getAttribute('data-window-role');
  return role !== 'widget' && role !== 'detection';
}

/** Themes the native main window and its title bar; failures are only written to the console. */
async function applyNativeTheme(resolved: ResolvedTheme): Promise<void> {
  if (!isDesktop()) return;
  if (isMainWindow()) {
    try {
      await currentWindow.setTheme(resolved);
    } catch (error) {
      console.warn('native_theme_unavailable', error);
    }
  }
  try {
    await bridge.applyTitlebarTheme(resolved);
  } catch (error) {
    console.warn('titlebar_theme_unavailable', error);
  }
}

/** The one way to change the theme. A failing `persist` stops the change and reaches the caller. */
export async function applyTheme(preference: ThemePreference, options: ApplyThemeOptions = {}): Promise<ThemeState> {
  const { persist = false, broadcast = false, syncNative = true } = options;
  state = { preference, resolved: resolveTheme(preference) };
  const applied = state;
  storePreference(preference);
  applyThemeToDocument(applied.resolved);
  if (persist && isDesktop()) await bridge.setSetting(THEME_SETTING_KEY, preference);
  if (syncNative) await applyNativeTheme(applied.resolved);
  if (broadcast && isDesktop()) {
    try {
      await emit(THEME_CHANGED_EVENT, applied);
    } catch (error) {
      console.warn('theme_broadcast_failed', error);
    }
  }
  notify();
  return applied;
}

/** The settings page's choice: kept in the core, applied natively and sent to the other windows. */
export function setThemePreference(preference: ThemePreference): Promise<ThemeState> {
  return applyTheme(preference, { persist: true, broadcast: true, syncNative: true });
}

function takeBroadcast(payload: unknown): void {
  const change = (payload ?? {}) as { preference?: unknown; resolved?: unknown };
  const preference = normalizeThemePreference(change.preference);
  const resolved =
    change.resolved === 'dark' || change.resolved === 'light' ? change.resolved : resolveTheme(preference);
  state = { preference, resolved };
  storePreference(preference);
  applyThemeToDocument(resolved);
  void applyNativeTheme(resolved);
  notify();
}

/** Loads the page's theme and follows changes; answers the function that stops following them. */
export async function startThemeSync(): Promise<() => void> {
  if (running) return () => {};
  running = true;
  let stopped = false;

  const stored = loadThemePreference();
  state = { preference: stored, resolved: resolveTheme(stored) };
  applyThemeToDocument(state.resolved);

  if (isDesktop()) {
    try {
      const setting = await bridge.getSetting(THEME_SETTING_KEY);
      if (setting != null) {
        await applyTheme(normalizeThemePreference(setting));
      } else {
        storePreference(state.preference);
        await applyNativeTheme(state.resolved);
      }
    } catch (error) {
      console.warn('theme_setting_load_failed', error);
    }
  }

  const query = darkQuery();
  const onSchemeChange = () => {
    if (state.preference === 'system') void applyTheme('system', { broadcast: true, syncNative: true });
  };
  query?.addEventListener('change', onSchemeChange);

  let unlisten: Unlisten | null = null;
  if (isDesktop()) {
    try {
      const remove = await listen(THEME_CHANGED_EVENT, takeBroadcast);
      if (stopped) remove();
      else unlisten = remove;
    } catch (error) {
      console.warn('theme_event_listen_failed', error);
    }
  }

  notify();
  return () => {
    stopped = true;
    query?.removeEventListener('change', onSchemeChange);
    unlisten?.();
    running = false;
  };
}
