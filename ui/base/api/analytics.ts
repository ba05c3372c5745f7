// Session analytics, started only for a signed-in user who allowed it: the analytics script is
// loaded once per page, with ad storage refused.
import { buildSettings } from '../bridge/build-settings';
import { hostOs } from '../diagnostics/host';

type Clarity = ((...args: unknown[]) => void) & { q?: unknown[][] };

interface AnalyticsState {
  loaded: boolean;
  identifiedUserId: string | null;
}

const state: AnalyticsState = { loaded: false, identifiedUserId: null };

function clarity(): Clarity {
  const page = window as unknown as { clarity?: Clarity };
  page.clarity ??= Object.assign((...args: unknown[]) => void (page.clarity!.q ??= []).push(args), { q: [] });
  return page.clarity;
}

/** The service's published loader: a queue function and the tag script after it. */
function loadScript(projectId: string): void {
  clarity();
  const script = document.createElement('script');
  script.async = true;
  script.src = `https://www.clarity.ms/tag/${encodeURIComponent(projectId)}`;
  document.head.appendChild(script);
}

export function startSessionAnalytics({ userId }: { userId?: string }): void {
  const projectId = buildSettings.CLARITY_PROJECT_ID?.trim();
  if (!projectId) return;
  if (!state.loaded) {
    try {
      loadScript(projectId);
      clarity()('consentv2', { ad_Storage: 'denied', analytics_Storage: 'granted' });
      state.loaded = true;
    } catch (error) {
      console.error('clarity_init_failed', error);
      return;
    }
  }
  try {
    clarity()('set', 'host_os', hostOs());
  } catch {
    // A missing tag only makes the recordings harder to filter.
  }
  if (userId && userId !== state.identifiedUserId) {
    try {
      clarity()('identify', userId);
      state.identifiedUserId = userId;
    } catch (error) {
      console.error('clarity_identify_failed', error);
    }
  }
}
