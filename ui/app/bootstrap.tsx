// Start-up of the page in each window: theme, focus modality, the cache of server data, and the
// view that belongs to the window's label.
import { type QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { type ComponentType, StrictMode, Suspense } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router';
import { buildSettings } from '../base/bridge/build-settings';
import { currentWindowLabel, isDesktop } from '../base/bridge/shell';
import { ThemeProvider } from '../base/theme/theme-provider';
import { applyThemeToDocument, loadThemePreference, resolveTheme } from '../base/theme/theme';
import { AppErrorBoundary, WidgetErrorBoundary } from './error-boundaries';
import { trackFocusModality } from './focus-modality';
import { pauseMotionWhileHidden } from './hidden-page-motion';
import { createServerDataCache } from '../base/api/server-data-cache';

export interface PageViews {
  /** The application frame of the main window (and of a plain browser). */
  MainApp: ComponentType;
  /** The floating recording card of the widget window. */
  WidgetApp: ComponentType;
  /** Called with the page's cache of server data before anything is mounted. */
  attachCache?: (cache: QueryClient) => void;
}

/** The detection window is declared but shows nothing: its prompt is drawn in the main window. */
export function DetectionWindowView() {
  return <div className="detection-window" />;
}

function readWindowLabel(): string | null {
  if (!isDesktop()) return null;
  try {
    return currentWindowLabel();
  } catch (error) {
    console.error('window_label_unavailable', error);
    return null;
  }
}

function viewFor(label: string | null, views: PageViews) {
  if (label === 'widget') {
    return (
      <WidgetErrorBoundary>
        <views.WidgetApp />
      </WidgetErrorBoundary>
    );
  }
  if (label === 'detection') {
    return (
      <AppErrorBoundary>
        <DetectionWindowView />
      </AppErrorBoundary>
    );
  }
  return (
    <AppErrorBoundary>
      <BrowserRouter>
        <views.MainApp />
      </BrowserRouter>
    </AppErrorBoundary>
  );
}

export function bootstrapPage(views: PageViews): void {
  // Reading the settings validates them; an invalid build has already thrown on import.
  void buildSettings;
  applyThemeToDocument(resolveTheme(loadThemePreference()));
  trackFocusModality();
  pauseMotionWhileHidden();
  const cache = createServerDataCache();
  views.attachCache?.(cache);

  const root = document.documentElement;
  root.setAttribute('dir', 'rtl');
  root.setAttribute('lang', 'he');

  const label = readWindowLabel();
  const container = document.getElementById('root');
  if (container == null) throw new Error('Missing #root element');
  if (label === 'widget' || label === 'detection') root.setAttribute('data-window-role', label);

  createRoot(container).render(
    <StrictMode>
      <ThemeProvider>
        <QueryClientProvider client={cache}>
          {/* A window's root may arrive as a chunk of its own; until then the window stays blank. */}
          <Suspense fallback={null}>{viewFor(label, views)}</Suspense>
        </QueryClientProvider>
      </ThemeProvider>
    </StrictMode>,
  );
}
