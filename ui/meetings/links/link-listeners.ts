// Where links reach the main window on the desktop: the deep-link plug-in (the links the
// application was opened with, and later ones) and the arguments of a second launch.
import { z } from 'zod';
import { listen } from '../../base/bridge/shell';
import { logAuthDiagnostic } from '../../base/api/auth-diagnostics';
import type { LinkSource } from './link-consent';

export const SECOND_INSTANCE_EVENT = 'mervalo://second-instance';

type Deliver = (texts: string[], source: LinkSource) => void;

/** Registers the listeners for the page's life; answers their removal. */
export function listenForLinks(deliver: Deliver): () => void {
  const removals: (() => void)[] = [];
  let stopped = false;
  const keep = (removal: () => void) => (stopped ? removal() : removals.push(removal));

  // Listening for second launches comes before the first ask for the links the application was
  // opened with: the shell keeps the second launches that came while the page loaded until that
  // ask and sends them right after it.
  void listen(SECOND_INSTANCE_EVENT, (payload) => {
    const args = z.array(z.string()).safeParse(payload ?? []);
    const texts = args.success ? args.data : [];
    logAuthDiagnostic(`deep_link_second_instance_event count=${texts.length}`);
    deliver(texts, 'second-instance');
  }).then(keep, () => {});

  void (async () => {
    try {
      const plugin = await import('../../base/bridge/plugins/deep-link');
      logAuthDiagnostic('deep_link_listeners_ready');
      keep(await plugin.onOpenUrl((urls) => deliver(urls, 'onOpenUrl')));
      // Removed meanwhile: the ask would release the kept launches to listeners that are gone.
      if (stopped) return;
      const current = (await plugin.getCurrent()) ?? [];
      logAuthDiagnostic(`deep_link_getCurrent count=${current.length}`);
      if (current.length > 0 && !stopped) deliver(current, 'getCurrent');
    } catch (error) {
      logAuthDiagnostic(`deep_link_listeners_failed ${error instanceof Error ? error.message : String(error)}`);
    }
  })();

  return () => {
    stopped = true;
    for (const removal of removals.splice(0)) removal();
  };
}
