import { createContext, type ReactNode, useContext, useEffect, useState } from 'react';
import {
  getThemeState,
  setThemePreference,
  startThemeSync,
  subscribeTheme,
  type ThemePreference,
  type ThemeState,
} from './theme';

export interface ThemeContextValue {
  themeState: ThemeState;
  isDark: boolean;
  setPreference: (preference: ThemePreference) => Promise<ThemeState>;
}

function contextValue(themeState: ThemeState): ThemeContextValue {
  return { themeState, isDark: themeState.resolved === 'dark', setPreference: setThemePreference };
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

// Every mounted provider shares one sync; it stops once the last provider is gone. The stop waits a
// microtask so that a provider that is unmounted and mounted again at once (strict mode) keeps it.
let mountedProviders = 0;
let activeSync: Promise<() => void> | null = null;

export function ThemeProvider({ children }: { children: ReactNode }) {
  const [themeState, setThemeState] = useState(getThemeState);

  useEffect(() => {
    const unsubscribe = subscribeTheme(setThemeState);
    mountedProviders += 1;
    activeSync ??= startThemeSync();
    void activeSync.then(() => setThemeState(getThemeState()));
    return () => {
      unsubscribe();
      mountedProviders -= 1;
      queueMicrotask(() => {
        if (mountedProviders > 0 || activeSync == null) return;
        const ending = activeSync;
        activeSync = null;
        void ending.then((stop) => stop());
      });
    };
  }, []);

  return <ThemeContext.Provider value={contextValue(themeState)}>{children}</ThemeContext.Provider>;
}

/** The theme as the views see it; outside a provider, the module's current state. */
export function useTheme(): ThemeContextValue {
  return useContext(ThemeContext) ?? contextValue(getThemeState());
}
