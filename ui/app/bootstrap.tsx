// Start-up of the page in the windows that show React views: theme, focus modality, and the
// window's view mounted under the theme.
import { type ReactNode, StrictMode, Suspense } from 'react';
import { createRoot } from 'react-dom/client';
import { ThemeProvider } from '../base/theme/theme-provider';
import { applyThemeToDocument, loadThemePreference, resolveTheme } from '../base/theme/theme';
import { trackFocusModality } from './focus-modality';
import { pauseMotionWhileHidden } from './hidden-page-motion';
import { pageRootElement } from './window-start';

/** Mounts a window's view in the page's root element. */
export function mountWindowView(view: ReactNode): void {
  const container = pageRootElement();
  applyThemeToDocument(resolveTheme(loadThemePreference()));
  trackFocusModality();
  pauseMotionWhileHidden();

  createRoot(container).render(
    <StrictMode>
      <ThemeProvider>
        {/* A window's root may arrive as a chunk of its own; until then the window stays blank. */}
        <Suspense fallback={null}>{view}</Suspense>
      </ThemeProvider>
    </StrictMode>,
  );
}
