import '../base/styles/global.css';
import '../base/kit/kit.css';
import { startWindowPage } from './window-start';

// The entry is small and the same for every window; each window's module is a chunk of its own.
startWindowPage({
  main: () => import('./main-window').then((module) => module.startMainWindow()),
  widget: () => import('./widget-window').then((module) => module.startWidgetWindow()),
  detection: () => import('./detection-window').then((module) => module.startDetectionWindow()),
}).catch((error: unknown) => console.error('window_start_failed', error));
