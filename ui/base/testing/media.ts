// A controllable "(prefers-color-scheme: dark)" for jsdom, which has no matchMedia.

export interface FakeColorScheme {
  setDark(dark: boolean): void;
  restore(): void;
}

export function installColorScheme(dark: boolean): FakeColorScheme {
  const listeners = new Set<() => void>();
  let matches = dark;
  const original = window.matchMedia;
  window.matchMedia = ((query: string) => ({
    media: query,
    get matches() {
      return matches;
    },
    addEventListener: (_: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
  })) as unknown as typeof window.matchMedia;
  return {
    setDark(next) {
      matches = next;
      for (const listener of [...listeners]) listener();
    },
    restore() {
      window.matchMedia = original;
    },
  };
}
